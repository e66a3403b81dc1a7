#include "cameras/base/SaveSequence.h"

#include <algorithm>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "cameras/base/CameraContext.h"
#include "cameras/base/ImageFiles.h"
#include "cameras/base/OutputNames.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/KnownFolders.h"
#include "platform/MessageTarget.h"
#include "platform/Prompt.h"

namespace {

constexpr const char* kBoxCaption = "Corvane";

// The path check of steps 3 and 4; logs and reports a refused path, and
// says why in `reason`.
bool CheckOutputPath(const IMAGE_SAVE_JOB& job, const std::string& path, std::string& reason) {
  if (Utf8Length(path) > kMaxImagePathChars) {
    ReportSaveProblem(
        job, job.strPrefix + "Current image path greater than 260 characters - \"" + path + "\"",
        job.bPathLengthBox);
    reason = "path longer than 260 characters";
    return false;
  }
  if (!IsPathUnderRoot(path, job.strImageRoot)) {
    ReportSaveProblem(job, job.strPrefix + "Image path outside the image folder - \"" + path + "\"",
                      job.bPathLengthBox);
    reason = "path outside the image folder";
    return false;
  }
  return true;
}

void CountUnsaved(const IMAGE_SAVE_JOB& job, const std::string& reason) {
  if (job.pUnsaved) job.pUnsaved->Add(reason);
}

void PostSaving(const IMAGE_SAVE_JOB& job, intptr_t state) {
  if (job.pTargetWnd)
    job.pTargetWnd->Post(platform::WM_IMAGE_SAVING, static_cast<uintptr_t>(job.nFilterIndex),
                         state);
}

}  // namespace

void CUnsavedFrames::Add(const std::string& reason) {
  std::lock_guard guard(m_lock);
  ++m_count;
  m_reason = reason;
}

int CUnsavedFrames::Count() const {
  std::lock_guard guard(m_lock);
  return m_count;
}

std::string CUnsavedFrames::LastReason() const {
  std::lock_guard guard(m_lock);
  return m_reason;
}

void ReportSaveProblem(const IMAGE_SAVE_JOB& job, const std::string& text, bool showBox) {
  // The text is data (it holds a path), never a format.
  if (job.pLog) job.pLog->LogError("%s", text.c_str());
  if (!showBox || job.bUnattended) return;
  std::shared_ptr<CameraContext> context = job.pContext ? job.pContext : GetCameraContext();
  context->GetPrompt().Ask(text, kBoxCaption, platform::MB_OK | platform::MB_ICONERROR);
}

IMAGE_SAVE_RESULT RunSaveSequence(const IMAGE_SAVE_JOB& job, BitmapPtr bitmap,
                                  const IMAGE_INFO& info) {
  IMAGE_SAVE_RESULT result;
  if (!bitmap) {
    // A frame the driver could not convert: nothing to show, and saving it
    // would leave an empty file behind.
    if (job.pLog)
      job.pLog->LogError("%sNo image for frame %d; nothing saved.", job.strPrefix.c_str(),
                         info.FrameNumber);
    CountUnsaved(job, "no image");
    return result;
  }

  // The display gets every frame, also one that is not saved.
  if (job.pTargetWnd) {
    BitmapPtr clone(FreeImage_Clone(bitmap.get()));
    if (clone) {
      result.bPosted =
          job.pTargetWnd->Post(platform::WM_NEW_IMAGE, 0, 0,
                               platform::MakePayload<CAMERA_IMAGE>(std::move(clone), info));
    } else if (job.pLog) {
      job.pLog->LogError("%sError copying image for display.", job.strPrefix.c_str());
    }
  }

  result.strPath =
      ExpandOutputPath(job.strOutputTemplate, job.nAcquisitionNumber, info.FrameNumber);
  std::string reason;
  if (!CheckOutputPath(job, result.strPath, reason)) {
    CountUnsaved(job, reason);
    return result;
  }
  result.bPathOk = TRUE;
  if (job.fnBeforeWrite && !job.fnBeforeWrite(result.strPath, reason)) {
    CountUnsaved(job, reason);
    return result;
  }

  PostSaving(job, 1);
  std::string folder = OutputFolderOf(result.strPath);
  if (!folder.empty() && !platform::CreateFolderWithParents(folder, reason)) {
    ReportSaveProblem(
        job, job.strPrefix + "Error creating directory: \"" + folder + "\" (" + reason + ")", true);
    if (job.bSavePNG || job.bSaveTIFF) CountUnsaved(job, reason);
  } else {
    result.bFolderOk = TRUE;
    CLogFile* log = job.pLog.get();
    std::string unsaved;  // why a file of the frame was not written
    auto save = [&](const char* extension, int format, const char* name) {
      const std::string file = result.strPath + extension;
      std::string why;
      const BOOL saved = SaveImageFile(file, format, bitmap.get(), info, job.strVersion, log, &why);
      if (!saved) {
        if (log)
          log->LogError("%sError saving %s image - \"%s\" (%s)", job.strPrefix.c_str(), name,
                        file.c_str(), why.c_str());
        unsaved = why;
      }
      return saved;
    };
    if (job.bSavePNG) result.bPngSaved = save(".png", IMAGE_FORMAT_PNG, "PNG");
    if (job.bSaveTIFF) result.bTiffSaved = save(".tif", IMAGE_FORMAT_TIFF, "TIFF");
    if (!unsaved.empty()) CountUnsaved(job, unsaved);
  }
  PostSaving(job, 0);
  return result;
}

ExistingFilesCheck CheckExistingFiles(const IMAGE_SAVE_JOB& job, int count) {
  for (int frame = 0; frame < count; ++frame) {
    std::string path = ExpandOutputPath(job.strOutputTemplate, job.nAcquisitionNumber, frame);
    std::string reason;
    if (!CheckOutputPath(job, path, reason)) return ExistingFilesCheck::PathTooLong;
    std::string png = path + ".png";
    if (!FileExists(png)) continue;
    if (job.bUnattended) {
      if (job.pLog)
        job.pLog->LogWarning("%sFile already exists, overwriting - \"%s\"", job.strPrefix.c_str(),
                             png.c_str());
      return ExistingFilesCheck::Proceed;
    }
    std::shared_ptr<CameraContext> context = job.pContext ? job.pContext : GetCameraContext();
    int answer = context->GetPrompt().Ask("File already exists! Overwrite all files?", kBoxCaption,
                                          platform::MB_YESNO | platform::MB_ICONQUESTION);
    return answer == platform::IDYES ? ExistingFilesCheck::Proceed : ExistingFilesCheck::Refused;
  }
  return ExistingFilesCheck::Proceed;
}

std::shared_ptr<CSeriesSaves> CSeriesSaves::Create(CLogFile* log, const char* prefix) {
  try {
    return std::make_shared<CSeriesSaves>(
        std::make_unique<platform::Event>(platform::Event::Reset::Manual, true));
  } catch (const std::exception&) {
    if (log) log->LogError("%s Error creating the save event.", prefix);
    return nullptr;
  }
}

CSeriesSaves::CSeriesSaves(std::unique_ptr<platform::Event> idle) : m_idle(std::move(idle)) {}

CSeriesSaves::~CSeriesSaves() = default;

void CSeriesSaves::Begin() {
  std::lock_guard guard(m_lock);
  if (m_running++ == 0) m_idle->ResetEvent();
}

void CSeriesSaves::End() {
  std::lock_guard guard(m_lock);
  if (m_running > 0 && --m_running == 0) m_idle->Set();
}

bool CSeriesSaves::WaitAll(std::chrono::milliseconds timeout) {
  return m_idle->Wait(timeout < std::chrono::milliseconds::zero() ? platform::Event::kInfinite
                                                                  : timeout);
}

size_t CSeriesSaves::Running() {
  std::lock_guard guard(m_lock);
  return m_running;
}

CSaveThreads::~CSaveThreads() {
  JoinAll();
}

bool CSaveThreads::Start(std::function<void()> work, std::shared_ptr<CSeriesSaves> series) {
  if (series) series->Begin();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto run = [work = std::move(work), series, finished] {
    work();
    if (series) series->End();
    finished->store(true);
  };
  {
    std::lock_guard guard(m_lock);
    ReapFinished();
    if (m_threads.size() < kMaxRunning) {
      try {
        std::thread thread(run);
        m_threads.push_back(Entry{finished, std::move(thread)});
        return true;
      } catch (const std::system_error&) {
        // No thread to be had (the process is at its limit): save here.
      }
    }
  }
  run();
  return false;
}

void CSaveThreads::JoinAll() {
  std::list<Entry> threads;
  {
    std::lock_guard guard(m_lock);
    threads.swap(m_threads);
  }
  for (auto& entry : threads)
    if (entry.thread.joinable()) entry.thread.join();
}

size_t CSaveThreads::Running() {
  std::lock_guard guard(m_lock);
  ReapFinished();
  return m_threads.size();
}

void CSaveThreads::ReapFinished() {
  for (auto it = m_threads.begin(); it != m_threads.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = m_threads.erase(it);
    } else {
      ++it;
    }
  }
}
