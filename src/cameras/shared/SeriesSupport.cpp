#include "cameras/shared/SeriesSupport.h"

#include <chrono>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "cameras/base/CameraContext.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"

std::vector<platform::Event*> WaitedEvents(platform::Event* abortEvent,
                                           platform::Event* stopEvent) {
  std::vector<platform::Event*> events;
  for (platform::Event* e : {abortEvent, stopEvent})
    if (e) events.push_back(e);
  return events;
}

void SetIfGiven(platform::Event* event) {
  if (event) event->Set();
}

void PostProgress(platform::MessageTarget* target, int which, int percent) {
  if (target)
    target->Post(platform::WM_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(which)),
                 percent);
}

int SeriesPercent(int done, int count) {
  return count > 0 ? static_cast<int>(done * 100.0 / count + 0.5) : 100;
}

bool PassesOverwritePreCheck(const IMAGE_SAVE_JOB& job, CameraContext& context, int count) {
  if (!context.IsAcquireMode()) return true;
  const CAMERA_ACQUIRE_SETTINGS manual = context.GetAcquireSettings();
  if (!manual.OverwritePrompt) return true;
  IMAGE_SAVE_JOB check = job;
  // The acquisition thread asks, not a save thread: its lines carry no
  // save thread's name.
  check.strPrefix.clear();
  check.strOutputTemplate = CombinePath(manual.RootPath, manual.FilenameTemplate);
  check.nAcquisitionNumber = manual.AcquisitionNumber;
  return CheckExistingFiles(check, count) == ExistingFilesCheck::Proceed;
}

BOOL ChooseImageArea(const IMAGE_AREA* requested, const IMAGE_AREA& readout, IMAGE_AREA& chosen,
                     CLogFile* log, const char* prefix, const char* readoutName) {
  if (!requested) {
    chosen = readout;
    return TRUE;
  }
  if (requested->HStart != readout.HStart || requested->HEnd != readout.HEnd ||
      requested->VStart != readout.VStart || requested->VEnd != readout.VEnd) {
    if (log)
      log->LogError("%s Image area (%d,%d,%d,%d) differs from the %s (%d,%d,%d,%d).", prefix,
                    requested->HStart, requested->HEnd, requested->VStart, requested->VEnd,
                    readoutName, readout.HStart, readout.HEnd, readout.VStart, readout.VEnd);
    return FALSE;
  }
  chosen = *requested;
  return TRUE;
}

void PostLiveImage(platform::MessageTarget* target, BitmapPtr bitmap, const IMAGE_INFO& info) {
  if (bitmap && target)
    target->Post(platform::WM_NEW_IMAGE, 0, 0,
                 platform::MakePayload<CAMERA_IMAGE>(std::move(bitmap), info));
}

void WaitForSeriesSaves(CSeriesSaves& saves, std::chrono::milliseconds wait, CLogFile* log,
                        const char* prefix, CUnsavedFrames* unsaved) {
  if (saves.WaitAll(wait)) return;
  if (log) log->LogError("%s Timeout waiting for all save threads to complete.", prefix);
  if (unsaved)
    for (size_t n = saves.Running(); n > 0; --n) unsaved->Add("the save did not end in time");
}

void LogNamedError(CLogFile* log, const std::string& text, const std::string& name) {
  if (!log) return;
  if (text.empty())
    log->LogError("%s", name.c_str());
  else
    log->LogError("%s %s", text.c_str(), name.c_str());
}
