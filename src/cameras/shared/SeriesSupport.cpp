#include "cameras/shared/SeriesSupport.h"

#include "app/util/PathUtil.h"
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

void SendProgress(platform::MessageTarget* target, int which, int percent) {
  if (target)
    target->Send(platform::WM_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(which)),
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
  check.strOutputTemplate = CombinePath(manual.RootPath, manual.FilenameTemplate);
  check.nAcquisitionNumber = manual.AcquisitionNumber;
  return CheckExistingFiles(check, count) == ExistingFilesCheck::Proceed;
}
