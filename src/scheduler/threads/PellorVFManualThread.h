#pragma once
// The two hand-started modes of the photometers (Pellor-VF and Pellor):
// mode 8 takes one gated acquisition with the Manual Acquisition settings
// into one ".crvdat" file and ends by itself; mode 7 counts continuously,
// for focusing, shown by the view and saved nowhere, until the operator
// stops it. Both prepare the instrument alike: the PMT powered, the
// attenuator and the sphere lamp set when the sphere is the light source,
// the filter, the zoom lens's field of view (Pellor-VF) and the shutter.
#include <string>

#include "scheduler/threads/ImagerModeThread.h"

// The longest data-file path the acquire mode accepts, in characters.
inline constexpr size_t kMaxDataFilePath = 260;

// The characters of a UTF-8 path (a byte that does not continue a sequence
// starts a character).
size_t PathCharacterCount(const std::string& path);

class CPellorVFManualThread : public CImagerModeThread {
 public:
  BOOL StartThread() override;

 protected:
  CPellorVFManualThread(CScheduler& owner, SchedulerEventPtr abort, const char* className,
                        bool focus);

 private:
  struct Run;
  void ScheduleThread() override;
  // The shared preparation; false when the run goes to its ending.
  bool Prepare(Run& run);
  void Acquire(Run& run);
  void Count(Run& run);
  // The data file's path from the settings; empty (reported) when it is
  // too long or its folder cannot be made.
  std::string MakeDataFilePath(const Run& run);
  bool m_bFocus;
};

class CPellorVFAcquireThread : public CPellorVFManualThread {
 public:
  static constexpr const char* kClassName = "CPellorVFAcquireThread";
  CPellorVFAcquireThread(CScheduler& owner, SchedulerEventPtr abort)
      : CPellorVFManualThread(owner, std::move(abort), kClassName, false) {}
  ~CPellorVFAcquireThread() override { EndThread(); }
  BOOL EndThread() override { return CScheduleThreadBase::EndThread(); }
};

class CPellorVFFocusThread : public CPellorVFManualThread {
 public:
  static constexpr const char* kClassName = "CPellorVFFocusThread";
  CPellorVFFocusThread(CScheduler& owner, SchedulerEventPtr abort)
      : CPellorVFManualThread(owner, std::move(abort), kClassName, true) {}
  ~CPellorVFFocusThread() override { EndThread(); }
  BOOL EndThread() override { return CScheduleThreadBase::EndThread(); }
};

// Registers modes 7 and 8.
void RegisterPellorVFManualThreads();
