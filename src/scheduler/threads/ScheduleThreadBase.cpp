/*
 * Runs a scheduler mode on a worker thread and carries its reports to the message queue and the
 * log. StartProcedure launches the worker; RunModeLife connects, calls the mode's work,
 * disconnects and hands over to FinishRun, which returns the scheduler to idle. EndThread ends a
 * run from outside through the abort event, which the waits and IsAborted watch. The queue helpers
 * move a schedule from its pre-schedule queue to the main one and on to the post-schedule queue,
 * with the caller holding the current queue and the flags.
 */
#include "scheduler/threads/ScheduleThreadBase.h"

#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/base/CameraBase.h"
#include "platform/Event.h"
#include "scheduler/Scheduler.h"
#include "scheduler/acquisitions/AcquisitionRecords.h"

namespace {

enum { kError, kWarning, kInfo, kDebug };

}  // namespace

CScheduleThreadBase::CScheduleThreadBase(CScheduler& owner, SchedulerEventPtr abort,
                                         std::string className)
    : m_pOwner(owner), m_hAbort(std::move(abort)), m_strClassName(std::move(className)) {
  // Manual reset keeps the event set once an abort is requested, so every later IsAborted or
  // WaitWithAbort sees it too; an auto-reset event would be used up by the first wait.
  if (!m_hAbort) m_hAbort = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
}

CScheduleThreadBase::~CScheduleThreadBase() {
  // The derived part is already destroyed here, so this join comes too late for a worker that uses
  // derived members. A derived class has to end its thread in its own destructor.
  CScheduleThreadBase::EndThread();
}

BOOL CScheduleThreadBase::EndThread() {
  // Not joinable means never started or already joined, so calling this again does nothing.
  if (m_worker.joinable()) {
    if (m_worker.get_id() == std::this_thread::get_id()) {
      m_worker.detach();  // never from the worker itself; kept safe all the same
    } else {
      if (m_bRunning) m_hAbort->Set();
      m_worker.join();
    }
  }
  return TRUE;
}

bool CScheduleThreadBase::BeginWorker(std::function<void()> procedure) {
  // A worker that has returned stays joinable until EndThread joins it, so a finished run also
  // blocks a new start. Without this test the assignment below would join the old thread and block
  // the caller.
  if (m_worker.joinable()) return false;
  try {
    m_worker = std::jthread([procedure = std::move(procedure)] { procedure(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool CScheduleThreadBase::EvaluateEphemeris(const CSiteParameters& site, bool verbose,
                                            std::string& condition) {
  static constexpr const char* kProc = "ScheduleThread";
  const SCHEDULER_SKY sky = m_pOwner.Host().GetSky(site);
  // The comparisons are strict: a value equal to its limit is out of range.
  const bool sunGood = sky.sunElevation < site.GetMaxSolarElevation();
  const bool moonGood = sky.moonElevation < site.GetMaxLunarElevation();
  const bool phaseGood = sky.moonPhase < site.GetMaxLunarPhase();
  if (verbose) {
    LogDebug(kProc, "Current ephemeris: Sun Angle = %.1f, Moon Angle = %.1f, Moon Phase = %.1f",
             sky.sunElevation, sky.moonElevation, sky.moonPhase);
    LogDebug(kProc,
             "Ephemeris status: Sun Angle = %s, Moon Angle = %s, Moon Phase = %s, Ignoring Moon = "
             "%s",
             sunGood ? "GOOD" : "BAD", moonGood ? "GOOD" : "BAD", phaseGood ? "GOOD" : "BAD",
             site.GetIgnoreLunar() ? "TRUE" : "FALSE");
  }
  bool inRange;
  char text[256];
  if (site.GetIgnoreLunar()) {
    inRange = sunGood;
    std::snprintf(text, sizeof text, "%.2f < %.2f", sky.sunElevation, site.GetMaxSolarElevation());
  } else {
    // The moon blocks the run only when it is both too high and too full. With limits of -12, 0
    // and 0.5, a sun at -15 and a moon at 20 pass with phase 0.3 but fail with phase 0.8.
    inRange = sunGood && (moonGood || phaseGood);
    std::snprintf(text, sizeof text, "(%.2f < %.2f) && ( (%.2f < %.2f) || (%.2f < %.2f) )",
                  sky.sunElevation, site.GetMaxSolarElevation(), sky.moonElevation,
                  site.GetMaxLunarElevation(), sky.moonPhase, site.GetMaxLunarPhase());
  }
  condition = text;
  // The override replaces only the result. The condition text still shows the measured values, so
  // the two may disagree while it is active.
  if (m_pOwner.Host().IsEphemerisOverridden())
    inRange = m_pOwner.Host().GetEphemerisOverrideState() != 0;
  return inRange;
}

bool CScheduleThreadBase::OutOfRangeGoesToStandby(bool firstPass, bool& postRunning,
                                                  CScheduleQueue*& current) {
  CScheduleQueue& post = m_pOwner.m_PostScheduleQueue;
  // With no item run yet, or nothing queued for afterwards, there is nothing to finish before
  // standby.
  if (firstPass || post.GetCount() == 0) return true;
  // The first call out of range switches queues and lets the pass go on; postRunning keeps later
  // calls from resetting the queue and starting it over.
  if (!postRunning) {
    current = &post;
    post.Reset();
    postRunning = true;
    LogDebug("ScheduleThread", "Starting post-schedule queue.");
    return false;
  }
  // Once started, the post-schedule queue holds off standby until it stands at its last item. If
  // another queue is current by then, standby follows at once.
  return current == &post ? post.IsAtLastItem() != FALSE : true;
}

void CScheduleThreadBase::LeavePreScheduleAtItsEnd(bool& preRunning, bool& postRunning,
                                                   CScheduleQueue*& current) {
  // Acts only while the pre-schedule queue is both flagged as running and current, so it can be
  // called after an item of any queue.
  if (!preRunning || current != &m_pOwner.m_PreScheduleQueue || !current->IsAtLastItem()) return;
  current = &m_pOwner.m_ScheduleQueue;
  current->Reset();
  preRunning = false;
  // Cleared so that the next time the sky goes out of range the post-schedule queue is started
  // afresh.
  postRunning = false;
  LogDebug("ScheduleThread", "Starting schedule queue.");
}

bool CScheduleThreadBase::MainQueueCanRun(
    const std::function<bool(const SCHEDULE_ITEM&)>& runnable) {
  const CScheduleQueue& queue = m_pOwner.m_ScheduleQueue;
  // One accepted item is enough. An empty queue skips the loop and gets its own wording below.
  for (const SCHEDULE_ITEM& item : queue.Items())
    if (runnable(item)) return true;
  const char* why = queue.GetCount() == 0 ? "The schedule queue is empty"
                                          : "The schedule queue has no item that can be acquired";
  LogError("ScheduleThread", "%s; the run ends.", why);
  SendStatusText(kStatusOpen, "%s; the run ends.\n", why);
  return false;
}

void CScheduleThreadBase::DumpSettings(const SCHEDULER_PROJECT& project,
                                       CInstrumentBase* instrument) {
  auto log = m_pOwner.Log();
  if (!log) return;
  SETTINGS_DUMP dump;
  dump.TakeInstrument(instrument);
  dump.imageRootPath = project.imageRootPath;
  dump.png = project.png;
  dump.tiff = project.tiff;
  dump.fits = project.fits;
  // The dump points into the project and the owner's queues instead of copying them, so it must
  // not outlive this call.
  dump.site = &project.site;
  dump.filters = &project.filters;
  dump.acquisitions = &project.acquisitions;
  dump.queues[0] = &m_pOwner.m_PreScheduleQueue;
  dump.queues[1] = &m_pOwner.m_ScheduleQueue;
  dump.queues[2] = &m_pOwner.m_PostScheduleQueue;
  dump.modes[0] = project.preScheduleMode;
  dump.modes[1] = project.scheduleMode;
  dump.modes[2] = project.postScheduleMode;
  DumpSettingsToLog(dump, *log);
}

BOOL CScheduleThreadBase::StartProcedure(std::function<void()> procedure, const char* startError,
                                         const char* runningError) {
  if (IsRunning()) {
    LogError("StartThread", "%s", runningError);
    return FALSE;
  }
  // IsRunning turns false at the end of a run, but the worker still has to be joined. A start in
  // between passes the first check and fails here with startError.
  if (!BeginWorker(std::move(procedure))) {
    LogError("StartThread", "%s", startError);
    return FALSE;
  }
  return TRUE;
}

bool CScheduleThreadBase::IsAborted() const {
  return m_hAbort->IsSet();
}

int CScheduleThreadBase::WaitWithAbort(std::initializer_list<platform::Event*> others,
                                       std::chrono::milliseconds timeout) {
  // The abort event goes first, so the entries of others count from 1 in the result.
  std::vector<platform::Event*> events{m_hAbort.get()};
  events.insert(events.end(), others.begin(), others.end());
  return platform::WaitAny(std::span<platform::Event* const>(events.data(), events.size()),
                           timeout);
}

bool CScheduleThreadBase::WaitForDoneAfterAbort(platform::Event& done, const char* function) {
  // Waits on the done event alone: the abort event is already set at this point and would end a
  // WaitWithAbort immediately.
  if (done.Wait(kDoneAfterAbortWait)) return true;
  LogError(function, "Timed out waiting %lld ms for the camera to end its acquisition.",
           static_cast<long long>(kDoneAfterAbortWait.count()));
  return false;
}

bool CScheduleThreadBase::CloseAcquisitionStatus(const char* function, const CCameraBase& camera,
                                                 const char* doneText) {
  const auto unsaved = camera.GetUnsavedFrames();
  // No record of unsaved frames counts as zero. A count above zero therefore also proves the
  // pointer valid for LastReason below.
  const int count = unsaved ? unsaved->Count() : 0;
  if (count == 0) {
    SendStatusText(kStatusClose, "%s", doneText);
    return true;
  }
  const std::string reason = unsaved->LastReason();
  const char* frames = count == 1 ? "frame" : "frames";
  SendStatusText(kStatusClose, "Error: %d %s not saved (%s).\n", count, frames, reason.c_str());
  LogError(function, "%d %s not saved (%s).", count, frames, reason.c_str());
  return false;
}

void CScheduleThreadBase::SendStatusText(int lParam, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = text_format::FormatV(format, args);
  va_end(args);
  m_pOwner.Messages().StatusText(text, lParam);
}

void CScheduleThreadBase::PostSystemState(int state) {
  m_pOwner.Messages().SystemState(state);
}

void CScheduleThreadBase::SendOverlayText(const char* text, int command) {
  m_pOwner.Messages().OverlayText(text ? text : "", command);
}

void CScheduleThreadBase::CalibrateModeFailure(const std::string& text) {
  // Outside the two calibrate modes the text is dropped here, so callers need not check the mode.
  const int mode = m_pOwner.GetMode();
  if (mode == kModeImagerCalibrate || mode == kModePhotometerCalibrate)
    m_pOwner.CalibrationLine(text);
}

void CScheduleThreadBase::Log(int level, const char* function, const char* format, va_list args) {
  auto log = m_pOwner.Log();
  if (!log) return;
  // The finished line is passed on through "%s", so a percent sign in a path or reason is not read
  // as a format again.
  std::string line = m_strClassName + "::" + function + "() " + text_format::FormatV(format, args);
  switch (level) {
    case kError:
      log->LogError("%s", line.c_str());
      CalibrateModeFailure(line);
      break;
    case kWarning:
      log->LogWarning("%s", line.c_str());
      break;
    case kInfo:
      log->LogInfo("%s", line.c_str());
      break;
    default:
      log->LogDebug("%s", line.c_str());
      break;
  }
}

// A macro because va_start must run in the variadic function itself. It relies on the parameters
// there being called function and format.
#define FORWARD_LOG(level)            \
  va_list args;                       \
  va_start(args, format);             \
  Log(level, function, format, args); \
  va_end(args)

void CScheduleThreadBase::LogInfo(const char* function, const char* format, ...) {
  FORWARD_LOG(kInfo);
}
void CScheduleThreadBase::LogDebug(const char* function, const char* format, ...) {
  FORWARD_LOG(kDebug);
}
void CScheduleThreadBase::LogError(const char* function, const char* format, ...) {
  FORWARD_LOG(kError);
}
void CScheduleThreadBase::LogWarning(const char* function, const char* format, ...) {
  FORWARD_LOG(kWarning);
}
#undef FORWARD_LOG

// Pass false when the stopped state has already been posted, so that it is not sent twice. The
// running flag is cleared before the scheduler is told to go idle, so that step finds the mode no
// longer running.
void CScheduleThreadBase::FinishRun(bool postStopped) {
  if (postStopped) SendSystemState(kStateStopped);
  LogInfo("ScheduleThread", "Thread is exiting.");
  m_bRunning = false;
  m_pOwner.StartUnInitializeThread();
}

void CScheduleThreadBase::RunModeLife(const std::function<void()>& work, BOOL disconnectAll) {
  LogDebug("ScheduleThread", "Thread has started.");
  m_bRunning = true;
  // A failed connect still disconnects, to release whatever was connected before the failure, and
  // the work is never called.
  if (!m_pOwner.Connect()) {
    m_pOwner.Disconnect(FALSE);
    SendSystemState(kStateStopped);
    m_bRunning = false;
    m_pOwner.StartUnInitializeThread();
    return;
  }
  work();
  // Disconnecting comes before FinishRun, so the stopped state is posted only after the
  // instruments have been let go.
  m_pOwner.Disconnect(disconnectAll);
  FinishRun();
}
