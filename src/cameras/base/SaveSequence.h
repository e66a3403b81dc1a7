#pragma once
// The save sequence every driver's save thread runs for one frame, the
// check for existing files before a series, and the save threads a driver
// keeps track of and joins before it closes or goes.
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/base/CameraTypes.h"

class CLogFile;
class CameraContext;
namespace platform {
class Event;
class MessageTarget;
}  // namespace platform

// The frames of one acquisition that were not saved, counted by its saves
// (on their own threads) and read by whoever ran the acquisition once it
// is done: a frame that is not on disk must not be reported as acquired.
class CUnsavedFrames {
 public:
  void Add(const std::string& reason);
  int Count() const;
  // Why the last one was not saved ("No space left on device", ...).
  std::string LastReason() const;

 private:
  mutable std::mutex m_lock;
  int m_count = 0;
  std::string m_reason;
};

// Everything one frame's save needs, copied when the frame is handed over,
// so a save that outlives its series never reads the settings of the next
// acquisition.
struct IMAGE_SAVE_JOB {
  std::string strOutputTemplate;
  std::string strImageRoot;     // the path must stay under it; empty: no test
  int nAcquisitionNumber = -1;  // "a" of the template
  BOOL bSavePNG = FALSE;
  BOOL bSaveTIFF = FALSE;
  int nFilterIndex = 0;
  platform::MessageTarget* pTargetWnd = nullptr;
  std::shared_ptr<CLogFile> pLog;
  // Class and method of the saving thread, with a trailing space, or empty.
  std::string strPrefix;
  // Show the too-long path in a box as well as logging it.
  BOOL bPathLengthBox = TRUE;
  // Unattended runs log their problems and never wait on a box.
  BOOL bUnattended = FALSE;
  std::string strVersion;
  // Asks the questions; kept alive by the job.
  std::shared_ptr<CameraContext> pContext;
  // Asked after the path check with the path (without extension), before
  // anything is written; false leaves the frame unwritten (a driver's own
  // checks, such as free disk space) and says why in `reason`.
  std::function<bool(const std::string& path, std::string& reason)> fnBeforeWrite;
  // Counts the frame when it is not saved (null: not counted).
  std::shared_ptr<CUnsavedFrames> pUnsaved;
};

struct IMAGE_SAVE_RESULT {
  BOOL bPosted = FALSE;  // the frame went to the display
  std::string strPath;   // path without extension ("" when not expanded)
  BOOL bPathOk = FALSE;  // within the length limit and the image root
  BOOL bFolderOk = FALSE;
  BOOL bPngSaved = FALSE;
  BOOL bTiffSaved = FALSE;
};

// Steps 2 to 9 of the save sequence for a frame whose bitmap the driver
// has made: post a clone to the display, expand the path, check it, create
// its folder and write PNG and/or TIFF, with the saving messages around
// the writes. The bitmap is unloaded on return. Without a bitmap the frame
// is logged and nothing is posted or written.
IMAGE_SAVE_RESULT RunSaveSequence(const IMAGE_SAVE_JOB& job, BitmapPtr bitmap,
                                  const IMAGE_INFO& info);

// Logs an error of a save or of the check and, when someone is there to
// answer, shows it in a box with an OK button.
void ReportSaveProblem(const IMAGE_SAVE_JOB& job, const std::string& text, bool showBox);

enum class ExistingFilesCheck {
  Proceed,      // no file exists, or the user allows overwriting
  Refused,      // the user does not allow overwriting
  PathTooLong,  // a frame's path is too long (or outside the image root)
};

// The check for existing files before the first exposure of a series of
// `count` frames: only the ".png" names are tested. The caller ends the
// acquisition (abort and done) unless the answer is Proceed. An unattended
// run never asks: it logs the existing file and proceeds.
ExistingFilesCheck CheckExistingFiles(const IMAGE_SAVE_JOB& job, int count);

// The saves one series hands out, counted, with one event for all of them:
// a series of any length holds one descriptor for its saves, and each
// save's own resources go when it ends.
class CSeriesSaves {
 public:
  // The count of a new series; null when its event cannot be made (no
  // descriptor left), which "<prefix> Error creating the save event." logs:
  // the series must then fail.
  static std::shared_ptr<CSeriesSaves> Create(CLogFile* log, const char* prefix);
  explicit CSeriesSaves(std::unique_ptr<platform::Event> idle);
  ~CSeriesSaves();
  CSeriesSaves(const CSeriesSaves&) = delete;
  CSeriesSaves& operator=(const CSeriesSaves&) = delete;

  void Begin();
  void End();
  // Waits until every save begun has ended or `timeout` of the program's
  // clock has passed (a negative time-out waits without limit); true when
  // all have ended.
  bool WaitAll(std::chrono::milliseconds timeout);
  size_t Running();

 private:
  std::mutex m_lock;
  size_t m_running = 0;
  std::unique_ptr<platform::Event> m_idle;  // set while none runs
};

// The threads that save the frames of a driver, each save on a thread of
// its own; the driver joins them all before it closes the camera or goes.
class CSaveThreads {
 public:
  CSaveThreads() = default;
  ~CSaveThreads();
  CSaveThreads(const CSaveThreads&) = delete;
  CSaveThreads& operator=(const CSaveThreads&) = delete;

  // Saves that run at once at most. Each holds a file (and a descriptor)
  // while it writes: a series that exposes faster than it saves must not
  // pile them up.
  static constexpr size_t kMaxRunning = 16;

  // Runs `work` on a new thread, counted in `series` (when given) until it
  // returns. With kMaxRunning saves running, or when no thread can be
  // started, the work runs on the calling thread instead, so that no frame
  // is lost and the series slows to the pace of its saves: false then.
  // `work` must not throw.
  bool Start(std::function<void()> work, std::shared_ptr<CSeriesSaves> series = nullptr);
  // Waits for every running save and joins its thread.
  void JoinAll();
  // Saves started and not yet ended.
  size_t Running();

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> finished;
    std::thread thread;
  };
  void ReapFinished();  // under m_lock
  std::mutex m_lock;
  std::list<Entry> m_threads;
};
