/*
 * Drives the photon counter and the zoom lens through worker threads for connecting, resetting,
 * cooling and stabilization waits, and finite or continuous counting runs. A set-up call stores
 * the run's parameters and programs the counter; the start call copies them into a RunSettings for
 * its worker. The worker reads blocks of counts, stamps each gate from the start time, and sends
 * the result to the owner as messages; finite runs also save to the open data files. Running flags
 * refuse a second worker of the same kind, and events tell callers the outcome. A failed counter
 * command leads to a check whether the unit still answers, and a lost unit is closed and opened
 * afresh by the next connect.
 */
#include "photometry/counter/Photometer.h"

#include <algorithm>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/Settings.h"

namespace {

constexpr const char kSection[] = "Photometer";

int ProfileInt(const char* key, int def) {
  return platform::Settings::Instance().GetInt(kSection, key, def);
}

// Clears a running flag however the worker ends.
class RunningGuard {
 public:
  explicit RunningGuard(std::atomic<bool>& flag) : m_flag(flag) {}
  ~RunningGuard() { m_flag = false; }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  std::atomic<bool>& m_flag;
};

// Callers may pass null for an event they do not need.
void SetIf(const EventPtr& e) {
  if (e) e->Set();
}

// Waits for the first of the events that exist; the index is that of the
// argument list, WAIT_TIMEOUT on time-out.
int WaitFirst(std::initializer_list<platform::Event*> events, std::chrono::milliseconds timeout) {
  // With a null abort event and m_shutdown as arguments, present holds one event, WaitAny answers
  // 0, and index[0] turns that back into 1, the place in the argument list. Each caller passes at
  // least one member event, so the list is not empty.
  std::vector<platform::Event*> present;
  std::vector<int> index;
  int i = 0;
  for (platform::Event* e : events) {
    if (e) {
      present.push_back(e);
      index.push_back(i);
    }
    ++i;
  }
  const int r = platform::WaitAny(std::span<platform::Event* const>(present), timeout);
  return r == platform::WAIT_TIMEOUT ? r : index[static_cast<size_t>(r)];
}

uintptr_t WParam(int value) {
  // Widened as a signed value, so that -1, which stands for no particular display index, is still
  // -1 when the receiver casts it back.
  return static_cast<uintptr_t>(static_cast<intptr_t>(value));
}

void Send(platform::MessageTarget* owner, unsigned id, int wParam, intptr_t lParam,
          std::unique_ptr<platform::MessagePayload> payload = nullptr) {
  // Without an owner the payload is simply freed when this returns.
  if (owner) owner->Send(id, WParam(wParam), lParam, std::move(payload));
}

// Tells each step twice, once under -1 and once under the display index. A percent of -1 reports
// an aborted run.
void SendProgress(platform::MessageTarget* owner, int displayIndex, int percent) {
  Send(owner, platform::WM_PROGRESS, -1, percent);
  Send(owner, platform::WM_PROGRESS, displayIndex, percent);
}

std::unique_ptr<platform::MessagePayload> DataPayload(const std::vector<SYSTEMTIME>& stamps,
                                                      const std::vector<uint32_t>& counts, size_t n,
                                                      int displayIndex) {
  // The first n values are copied, so the worker may go on filling its own buffers while the owner
  // handles the message. Neither vector may be shorter than n.
  PHOTOMETER_DATA data;
  data.Stamps.assign(stamps.begin(), stamps.begin() + static_cast<ptrdiff_t>(n));
  data.Counts.assign(counts.begin(), counts.begin() + static_cast<ptrdiff_t>(n));
  data.FilterNumber = displayIndex;
  return platform::MakePayload<PHOTOMETER_DATA>(std::move(data));
}

// The end of gate number n (from 0) of a run that started at t0: 64-bit
// arithmetic, so runs of any length are stamped right.
SYSTEMTIME GateEnd(uint64_t t0, uint64_t gate, int gateUs) {
  // With 500 ms gates, gate 0 is stamped t0 + 0.5 s and gate 3 is stamped t0 + 2 s.
  return FileTime64ToSystemTime(t0 + (gate + 1) * static_cast<uint64_t>(gateUs) *
                                         kFileTimePerMicrosecond);
}

std::string JoinCounts(const uint32_t* counts, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += std::to_string(static_cast<int>(counts[i]));
    if (i + 1 < n) text += ",";
  }
  return text;
}

}  // namespace

// Held by shared pointer from both the caller and the worker, so it outlives a caller that has
// timed out.
struct CPhotometer::ConnectJob {
  EventPtr ok, failed;
  std::mutex lock;
  bool abandoned = false;  // under lock: the waiting caller gave up
};

CPhotometer::CPhotometer() : CPhotometer(Parts{}) {}

CPhotometer::CPhotometer(Parts parts)
    : m_log(parts.log),
      m_instrument(std::move(parts.instrument)),
      m_counter(parts.library, parts.log),
      m_zoom(parts.zoomLens ? std::move(parts.zoomLens) : MakeZoomLens(parts.log)) {
  // The default asks for the current instrument at each call, so a later change of instrument is
  // seen; with none present it yields default settings.
  if (!m_instrument) {
    m_instrument = [] {
      auto instrument = theInstrument.Get();
      return instrument ? instrument->GetInstrumentSettings() : _INSTRUMENT_SETTINGS{};
    };
  }
}

CPhotometer::~CPhotometer() {
  // The stop events are set before the first join, so that the runs wind down together. The
  // workers use members of this object and must have ended before those are destroyed. A connect
  // or reset under way is not interrupted; its join waits until it finishes.
  m_shutdown.Set();
  m_acqStop.Set();
  m_contStop.Set();
  for (std::jthread* t : {&m_connectThread, &m_resetThread, &m_acqThread, &m_contThread})
    if (t->joinable()) t->join();
  {
    std::lock_guard lock(m_waitLock);
    // Destroying the list entries joins their threads; m_shutdown, set above, is what ends their
    // waits.
    m_waitWorkers.clear();
  }
  // Comes after the joins, as an acquisition still running would save into these files.
  CloseDataFiles();
}

std::shared_ptr<CLogFile> CPhotometer::Log() const {
  return m_log ? m_log : CLogFile::GetMainLog();
}

void CPhotometer::LogError(const char* text) {
  if (auto log = Log()) log->LogError("%s", text);
}

// The caller must have found the running flag clear, since the join here would otherwise wait for
// the whole of the earlier worker. A false return leaves the flag clear.
bool CPhotometer::StartThread(std::jthread& slot, std::atomic<bool>& running,
                              std::function<void()> body) {
  if (m_bFailThreadStarts) return false;
  // The previous worker of this kind has ended (its running flag is clear);
  // joined before the flag is set, so that nothing of it clears the flag of
  // the new one.
  if (slot.joinable()) slot.join();
  // Set before the thread exists. Set afterwards, it could overwrite the clearing done by a very
  // short worker and block this kind of operation for good.
  running = true;
  try {
    slot = std::jthread(std::move(body));
  } catch (const std::system_error&) {
    running = false;
    return false;
  }
  return true;
}

// Several waits may run side by side, so they are kept in a list rather than in one slot. Each new
// start clears out those that have ended.
bool CPhotometer::StartWaitWorker(std::function<void()> body) {
  if (m_bFailThreadStarts) return false;
  std::lock_guard lock(m_waitLock);
  // Removing an entry joins its thread, which takes hardly any time because setting the finished
  // flag is the last thing the thread does.
  m_waitWorkers.remove_if([](const WaitWorker& w) { return w.finished->load(); });
  // Owned by both the thread and its list entry, so that neither depends on the other's lifetime.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread t([finished, body = std::move(body)] {
      body();
      *finished = true;
    });
    m_waitWorkers.push_back({finished, std::move(t)});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool CPhotometer::IsPellorVF() {
  return m_instrument().Model == MODEL_PELLOR_VF;
}

// ---------------------------------------------------------------- connect

BOOL CPhotometer::Connect(BOOL wait, EventPtr ok, EventPtr failed) {
  if (IsConnected()) return TRUE;
  // A counter that failed a run holds a handle that answers no more.
  if (m_bConnected) Disconnect();
  if (wait) {
    // A waiting call puts its own events in place of the caller's, which are then not set; the
    // return value carries the outcome.
    ok = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
    failed = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
  }
  if (m_bConnectRunning) {
    LogError("CPhotometer::Connect() Connect thread already running.");
    return FALSE;
  }
  auto job = std::make_shared<ConnectJob>();
  job->ok = ok;
  job->failed = failed;
  if (!StartThread(m_connectThread, m_bConnectRunning, [this, job] { ConnectThread(*job); })) {
    LogError("CPhotometer::Connect() Error creating connect thread.");
    return FALSE;
  }
  if (!wait) return TRUE;

  BOOL result = FALSE;
  const int r = platform::WaitAny({ok.get(), failed.get()}, kConnectTimeout);
  if (r == 0) {
    result = TRUE;
  } else if (r == platform::WAIT_TIMEOUT) {
    // The worker tells its outcome under this same lock. Either the success is already there to
    // consume, or the abandoned mark is in place before the worker looks at it; no connect can
    // succeed unnoticed in between.
    std::lock_guard lock(job->lock);
    // The outcome may have come just now.
    if (ok->TryConsume()) {
      result = TRUE;
    } else {
      // The worker goes on after this, and a new connect is refused until it ends. If it then
      // succeeds, it closes the devices and reports failure.
      job->abandoned = true;
      LogError("CPhotometer::Connect() Timeout waiting for connect.");
    }
  }
  m_bConnected = result;
  if (result) m_bCounterLost = false;
  return result;
}

// Opens the counter first, then starts cooling and disables the photomultiplier, and last brings
// up the zoom lens on the one model that uses it here. Each failing step leaves through finish,
// which closes what has been opened.
void CPhotometer::ConnectThread(ConnectJob& job) {
  RunningGuard running(m_bConnectRunning);
  const bool pellorVF = IsPellorVF();
  // The running flag is clear before the outcome is told, so that the
  // caller may connect again at once; both under the job's lock, so that a
  // caller that stops waiting meanwhile is never left with open devices.
  auto finish = [&](bool success, const char* text, bool closeZoom) {
    std::lock_guard lock(job.lock);
    if (success && job.abandoned) {
      success = false;
      text =
          "CPhotometer::ConnectThread() The connect finished after its caller stopped waiting; "
          "the devices are closed again.";
      // A connect that succeeded has the zoom lens open on this model alone, so there is nothing
      // else to close on others.
      closeZoom = pellorVF;
    }
    if (!success) {
      if (text) LogError(text);
      if (closeZoom) m_zoom->CloseDevice();
      m_counter.Close();
    }
    m_bConnectRunning = false;
    SetIf(success ? job.ok : job.failed);
  };
  if (!m_counter.Open())
    return finish(false, "CPhotometer::ConnectThread() Error connecting to C8855 counter.", false);
  // Switched on before the zoom lens steps, so that the cooling time already runs during them. A
  // failure here does not fail the connect.
  SwitchCoolerOn();
  if (auto log = Log()) log->LogInfo("CPhotometer::EnablePmt() PMT has been %s.", "disabled");
  m_counter.SetPmtEnable(FALSE);

  if (pellorVF) {
    // One copy serves the whole sequence, so the settings given to the lens and the focus position
    // belong together.
    const _ZLC_SETTINGS zlc = m_instrument().ZLCSettings;
    m_zoom->SetSettings(zlc);
    if (!m_zoom->OpenDevice())
      return finish(false, "CPhotometer::ConnectThread() Error connecting to zoom lens controller.",
                    false);
    if (!m_zoom->Configure(true))
      return finish(false, "CPhotometer::ConnectThread() Error configuring zoom lens controller.",
                    true);
    if (!m_zoom->Initialize(m_bZoomInit.load() != FALSE))
      return finish(false, "CPhotometer::ConnectThread() Error initializing zoom lens controller.",
                    true);
    if (!m_zoom->MoveFocus(zlc.FocusPosition))
      return finish(false,
                    "CPhotometer::ConnectThread() Error setting zoom lens controller to infinity.",
                    true);
  }
  finish(true, nullptr, false);
}

BOOL CPhotometer::Disconnect() {
  // Nothing to close counts as success, so a repeated disconnect does no harm.
  if (!m_bConnected) return TRUE;
  // The run workers read from the counter, so they have to be stopped and joined before it is
  // closed.
  StopRuns();
  const BOOL counterClosed = m_counter.Close();
  if (!counterClosed) LogError("CPhotometer::Disconnect() Error closing C8855 counter.");
  BOOL zoomClosed = TRUE;
  // The lens is closed even when the counter's close failed; the result is TRUE only if both
  // worked.
  if (IsPellorVF()) {
    zoomClosed = m_zoom->CloseDevice() ? TRUE : FALSE;
    if (!zoomClosed) LogError("CPhotometer::Disconnect() Error closing zoom lens controller.");
  }
  // The counter's handle is gone whatever its close answered; staying
  // "connected" would only make the next connect skip the open.
  m_bConnected = FALSE;
  m_bCounterLost = false;
  return counterClosed && zoomClosed;
}

// ------------------------------------------------------------------ reset

BOOL CPhotometer::Reset(BOOL wait, EventPtr ok, EventPtr failed) {
  // Cleared first, so that a wait that times out answers FALSE unless the worker has stored its
  // success by then.
  m_bResetResult = FALSE;
  EventPtr own;
  // A waiting call drops the caller's events and uses its own, which is set on success and failure
  // alike; m_bResetResult then tells the two apart.
  if (wait) {
    own = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
    ok.reset();
    failed.reset();
  }
  if (m_bResetRunning) {
    LogError("CPhotometer::Reset() Reset thread already running.");
    return FALSE;
  }
  // The worker holds its own references to the events, so they stay valid after a caller has timed
  // out and returned.
  if (!StartThread(m_resetThread, m_bResetRunning,
                   [this, ok, failed, own] { ResetThread(ok, failed, own); })) {
    LogError("CPhotometer::Reset() Error creating reset thread.");
    return FALSE;
  }
  if (!wait) return TRUE;
  const int r = platform::WaitAny({own.get()}, kResetTimeout);
  if (r == platform::WAIT_TIMEOUT)
    LogError("CPhotometer::Reset() Timed out waiting for photometer to reset.");
  else if (r != 0)
    LogError(
        "CPhotometer::Reset() Entered default case statement while waiting for photometer "
        "reset.");
  return m_bResetResult.load();
}

void CPhotometer::ResetThread(EventPtr ok, EventPtr failed, EventPtr own) {
  RunningGuard running(m_bResetRunning);
  // Both devices are tried whatever the other answers, so that one call logs every failure.
  const bool zoomOk = m_zoom->Initialize(false);
  if (!zoomOk) LogError("CPhotometer::ResetThread() Error initializing zoom lens controller.");
  const bool counterOk = m_counter.Reset() != FALSE;
  if (!counterOk) LogError("CPhotometer::ResetThread() Error resetting C8855 counter.");
  const BOOL result = zoomOk && counterOk ? TRUE : FALSE;
  // Stored before the waiting event is set, because Reset reads it as soon as it wakes.
  m_bResetResult = result;
  m_bResetRunning = false;  // before the outcome, so that a new reset may start at once
  SetIf(result ? ok : failed);
  SetIf(own);
}

// ----------------------------------------------------------- cooler, PMT

BOOL CPhotometer::EnablePmt(BOOL on) {
  if (auto log = Log())
    log->LogInfo("CPhotometer::EnablePmt() PMT has been %s.", on ? "enabled" : "disabled");
  // Goes through Checked, so that a refused command also finds out whether the unit has gone.
  return Checked(m_counter.SetPmtEnable(on));
}

BOOL CPhotometer::SwitchCoolerOn() {
  const int coolingSeconds = ProfileInt("Cooling Time", 30000);
  // Read before the switch, because only a change from off to on starts a new cooling time.
  // Switching on a cooler that already runs keeps the earlier ready time.
  const BOOL wasOn = m_counter.IsCoolerOn();
  const BOOL ok = m_counter.SetCoolerPower(TRUE);
  if (ok && !wasOn) {
    std::lock_guard lock(m_coolerLock);
    m_coolerReadyTime = AddSeconds(GetUtcSystemTime(), static_cast<uint32_t>(coolingSeconds));
  }
  return ok;
}

BOOL CPhotometer::EnablePmtCooler(BOOL on) {
  // Switching off leaves the old ready time in place; IsPmtCooled looks at the cooler bit first,
  // so that time does not count while the cooler is off.
  return Checked(on ? SwitchCoolerOn() : m_counter.SetCoolerPower(FALSE));
}

SYSTEMTIME CPhotometer::GetCoolerReadyTime() {
  std::lock_guard lock(m_coolerLock);
  return m_coolerReadyTime;
}

BOOL CPhotometer::IsPmtCooled() {
  if (!m_counter.IsCoolerOn()) return FALSE;
  return IsSystemTimeBefore(GetCoolerReadyTime(), GetUtcSystemTime());
}

BOOL CPhotometer::WaitForPmtCooling(EventPtr done, EventPtr failed, EventPtr abort) {
  const bool started = StartWaitWorker([this, done, abort] {
    // Polls instead of sleeping until the ready time, because the cooler may be switched off and
    // on again meanwhile, which moves that time. An abort or the shutdown ends the wait with done
    // left unset.
    for (;;) {
      if (IsPmtCooled()) {
        SetIf(done);
        return;
      }
      if (WaitFirst({abort.get(), &m_shutdown}, kCoolingPoll) != platform::WAIT_TIMEOUT) return;
    }
  });
  if (!started) LogError("CPhotometer::WaitForPmtCooling() Error creating cooling wait thread.");
  return started ? TRUE : FALSE;
}

BOOL CPhotometer::WaitForPmtStabilize(EventPtr done, EventPtr failed, EventPtr abort) {
  const int ms = ProfileInt("Stabilize Time", 60000);
  const bool started = StartWaitWorker([this, done, failed, abort, ms] {
    // Here the time-out is the good outcome: the full time has passed undisturbed. An abort or the
    // shutdown wakes the wait early and sets failed.
    const int r = WaitFirst({abort.get(), &m_shutdown}, std::chrono::milliseconds(ms));
    SetIf(r == platform::WAIT_TIMEOUT ? done : failed);
  });
  if (!started)
    LogError("CPhotometer::WaitForPmtStabilize() Error creating stabilization wait thread.");
  return started ? TRUE : FALSE;
}

// ------------------------------------------------------------- zoom lens

int CPhotometer::GetGateTimeUs(int gateIndex) {
  // Stays 0 for an index outside the table, since the lookup then leaves its output alone.
  int us = 0;
  CC8855Counter::GateMicrosecondsFromIndex(gateIndex, us);
  return us;
}

double CPhotometer::GetFov() {
  return m_zoom->GetCurrentFoV();
}

BOOL CPhotometer::SetFov(double degrees) {
  // The conditional applies to the whole expression, and without a connection the lens gets no
  // command.
  return m_bConnected && m_zoom->MoveToFoV(degrees) ? TRUE : FALSE;
}

BOOL CPhotometer::MoveFocus(int position) {
  return m_bConnected && m_zoom->MoveFocus(position) ? TRUE : FALSE;
}

BOOL CPhotometer::MoveZoom(int position) {
  return m_bConnected && m_zoom->MoveZoom(position) ? TRUE : FALSE;
}

BOOL CPhotometer::IsValidFoV(double degrees) {
  return m_zoom->IsValidFoV(degrees) ? TRUE : FALSE;
}

// ------------------------------------------------------------ data files

BOOL CPhotometer::OpenDataFile(const std::string& path, const PHOTOMETER_FILE_HEADER& header) {
  CloseDataFiles();
  auto file = std::make_unique<CPhotometerDataFile>(path, header, m_log);
  // The file joins the list only once it has been created, so a failure leaves no data file open;
  // the earlier ones are closed by then.
  if (!file->Create()) return FALSE;
  std::lock_guard lock(m_filesLock);
  m_dataFiles.push_back(std::move(file));
  return TRUE;
}

BOOL CPhotometer::OpenDataFiles(int count, const std::vector<std::string>& paths,
                                const std::vector<PHOTOMETER_FILE_HEADER>& headers) {
  // Checked before anything is closed, so a mismatched call leaves the open files alone. A
  // negative count is caught before the cast could turn it into a huge size.
  if (count < 0 || paths.size() != static_cast<size_t>(count) ||
      headers.size() != static_cast<size_t>(count))
    return FALSE;
  CloseDataFiles();
  for (size_t i = 0; i < paths.size(); ++i) {
    auto file = std::make_unique<CPhotometerDataFile>(paths[i], headers[i], m_log);
    if (!file->Create()) {
      // All or nothing: when one file cannot be created, those opened before it are closed as
      // well.
      file.reset();
      CloseDataFiles();
      return FALSE;
    }
    // Held for the insertion alone, because CloseDataFiles takes this lock itself.
    std::lock_guard lock(m_filesLock);
    m_dataFiles.push_back(std::move(file));
  }
  return TRUE;
}

BOOL CPhotometer::CloseDataFiles() {
  std::vector<std::unique_ptr<CPhotometerDataFile>> files;
  {
    std::lock_guard lock(m_filesLock);
    // The list is emptied under the lock and the files are finished outside it, so slow writing
    // does not hold up other callers. A save that comes after this finds no file and answers
    // FALSE.
    files.swap(m_dataFiles);
  }
  // Values that the last write could not keep are an error of the run, not
  // a closed file.
  BOOL ok = TRUE;
  for (auto& file : files) {
    // A failure is remembered and the remaining files are still finished.
    if (!file->Finish()) ok = FALSE;
    file.reset();
  }
  return ok;
}

int CPhotometer::GetDataFileCount() {
  std::lock_guard lock(m_filesLock);
  return static_cast<int>(m_dataFiles.size());
}

BOOL CPhotometer::SaveValue(int dataFileIndex, SYSTEMTIME stamp, uint32_t count) {
  std::lock_guard lock(m_filesLock);
  if (dataFileIndex < 0 || dataFileIndex >= static_cast<int>(m_dataFiles.size())) return FALSE;
  return m_dataFiles[static_cast<size_t>(dataFileIndex)]->AddValue(stamp, count);
}

BOOL CPhotometer::SaveValues(int dataFileIndex, const std::vector<SYSTEMTIME>& stamps,
                             const std::vector<uint32_t>& counts) {
  // Held for the whole block, so that no other value gets in between. If a value fails, those
  // before it have already been added.
  std::lock_guard lock(m_filesLock);
  if (dataFileIndex < 0 || dataFileIndex >= static_cast<int>(m_dataFiles.size()) ||
      stamps.size() != counts.size())
    return FALSE;
  CPhotometerDataFile& file = *m_dataFiles[static_cast<size_t>(dataFileIndex)];
  for (size_t i = 0; i < stamps.size(); ++i)
    if (!file.AddValue(stamps[i], counts[i])) return FALSE;
  return TRUE;
}

// ------------------------------------------------------------------ runs

BOOL CPhotometer::SetupAcquisition(int gateIndex, int numGates, int displayIndex,
                                   int dataFileIndex) {
  // Stored even when the counter refuses the set-up, so callers have to check the answer before
  // starting a run.
  m_nGateIndex = gateIndex;
  m_nNumGates = numGates;
  m_nDisplayIndex = displayIndex;
  m_nDataFileIndex = dataFileIndex;
  return Checked(m_counter.Setup(gateIndex, numGates));
}

BOOL CPhotometer::SetupContinuousAcquisition(int gateIndex, int displayIndex) {
  // Kept apart from the finite run's parameters, but the counter holds a single set-up, which the
  // worker reads back. The last set-up made must therefore be the one for the run started next.
  m_nContGateIndex = gateIndex;
  m_nContDisplayIndex = displayIndex;
  return Checked(m_counter.SetupContinuous(gateIndex));
}

bool CPhotometer::Aborted(const RunSettings& run, const platform::Event& stop) const {
  return (run.abort && run.abort->IsSet()) || stop.IsSet();
}

BOOL CPhotometer::StartAcquisition(EventPtr abort, EventPtr done, EventPtr error,
                                   platform::MessageTarget* owner) {
  if (!m_bConnected) return FALSE;
  if (m_bAcqRunning) {
    LogError("CPhotometer::StartAcquisition() Acquisition thread already running.");
    return FALSE;
  }
  // A copy for the worker: later set-up calls do not change the display or file index of a run
  // under way.
  RunSettings run{m_nGateIndex, m_nDisplayIndex, m_nDataFileIndex, abort, done, error, owner};
  // The last run's thread has ended before its done event is reset.
  if (m_acqThread.joinable()) m_acqThread.join();
  // Reset before the worker starts, so that a wait right after the start does not return on the
  // previous run's end. If the start fails the event is set again, or such a wait would not
  // return.
  m_acqDone.ResetEvent();
  m_acqStop.ResetEvent();
  if (!StartThread(m_acqThread, m_bAcqRunning, [this, run] { AcquisitionThread(run); })) {
    LogError("CPhotometer::StartAcquisition() Error creating acquisition thread.");
    m_acqDone.Set();
    return FALSE;
  }
  return TRUE;
}

BOOL CPhotometer::WaitForAcquisition() {
  // Has no time-out; it returns once the worker's End object has set the event, whichever way the
  // run ended.
  m_acqDone.Wait();
  return TRUE;
}

// Reads the set number of blocks, saves and shows each one, and tells the end through the End
// object. The outcome stays null on an abort, so then neither the done nor the error event is set.
void CPhotometer::AcquisitionThread(RunSettings run) {
  // On every way out the run is marked ended before the caller hears of its
  // end, so that the caller may start the next run at once.
  struct End {
    CPhotometer& p;
    EventPtr outcome;
    ~End() {
      p.m_bAcqRunning = false;
      p.m_acqDone.Set();
      SetIf(outcome);
    }
  } end{*this, nullptr};
  auto log = Log();
  const bool superDebug = log && log->IsSuperDebugEnabled();
  // The gate stamps are reckoned from this one moment, not from when each read returns, so delays
  // in reading do not shift them.
  const uint64_t t0 = SystemTimeToFileTime64(GetUtcSystemTime());
  const int gateUs = GetGateTimeUs(run.gateIndex);
  const C8855_SETUP s = m_counter.GetSetup();

  const SYSTEMTIME started = GetUtcSystemTime();
  if (!Checked(m_counter.CountStart(0))) {
    end.outcome = run.error;
    return;
  }
  if (superDebug) log->LogSuperDebug("Start \t@ %s", SystemTimeToIsoString(started).c_str());
  if (Aborted(run, m_acqStop)) {
    m_counter.CountStop();
    return;
  }

  // An endless set-up has -1 gates, which must not become a huge unsigned size.
  const size_t numGates = static_cast<size_t>(std::max(s.NumGates, 0));
  const size_t perRead = std::max<size_t>(s.GatesPerRead, 1);
  Send(run.owner, platform::WM_CLEAR_DATA_DISPLAY, -1, 0);
  std::vector<uint32_t> allCounts(numGates, 0);
  std::vector<SYSTEMTIME> allStamps(numGates);
  std::vector<uint32_t> block(perRead, 0);
  std::vector<SYSTEMTIME> blockStamps(perRead);
  SendProgress(run.owner, run.displayIndex, 0);

  for (int r = 0; r < s.NumReads; ++r) {
    BYTE endFlag = 0;
    // A read fills a whole block, so the buffer needs its full size even when fewer counts are
    // kept afterwards.
    block.resize(perRead);
    if (!m_counter.ReadData(block.data(), &endFlag)) {
      // The counts read so far are in the file; the unit may have gone.
      LogError("CPhotometer::AcquisitionThread() Error reading the C8855 counter.");
      m_counter.CountStop();
      NoteWhetherTheUnitAnswers();
      end.outcome = run.error;
      return;
    }
    if (superDebug) {
      log->LogSuperDebug("Read %d \t@ %s = %s", r + 1,
                         SystemTimeToIsoString(GetUtcSystemTime()).c_str(),
                         JoinCounts(block.data(), block.size()).c_str());
    }
    const size_t first = static_cast<size_t>(r) * perRead;
    // With 25 gates and 10 per read, the third block starts at 20 and keeps min(10, 5) = 5 counts.
    // The subtraction is unsigned, so first must not pass numGates.
    const size_t n = std::min(perRead, numGates - first);  // the last block may be partial
    block.resize(n);
    blockStamps.resize(n);
    for (size_t i = 0; i < n; ++i) blockStamps[i] = GateEnd(t0, first + i, gateUs);
    // Saved before the owner is told, so that counts on display are already with the data file.
    if (!SaveValues(run.dataFileIndex, blockStamps, block)) {
      LogError("CPhotometer::AcquisitionThread() Error saving value to data file.");
      m_counter.CountStop();
      end.outcome = run.error;
      return;
    }
    std::copy(block.begin(), block.end(), allCounts.begin() + static_cast<ptrdiff_t>(first));
    std::copy(blockStamps.begin(), blockStamps.end(),
              allStamps.begin() + static_cast<ptrdiff_t>(first));
    // Carries all counts since the start, not just this block. An lParam of 0 marks an interim
    // state and 1 the finished run.
    Send(run.owner, platform::WM_PHOTOMETER_DATA, 0, 0,
         DataPayload(allStamps, allCounts, first + n, run.displayIndex));
    // Adding 0.5 rounds to the nearest whole: three reads give 33, 67 and 100.
    const int percent = static_cast<int>((r + 1) * 100.0 / s.NumReads + 0.5);
    SendProgress(run.owner, run.displayIndex, percent);
    // Looked at between blocks, so an abort takes effect after the read under way. One that comes
    // during the last block still ends the run as aborted, without the done event.
    if (Aborted(run, m_acqStop)) {
      m_counter.CountStop();
      SendProgress(run.owner, run.displayIndex, -1);
      return;
    }
  }

  m_counter.CountStop();
  if (superDebug)
    log->LogSuperDebug("Stop \t@ %s", SystemTimeToIsoString(GetUtcSystemTime()).c_str());
  SendProgress(run.owner, run.displayIndex, 100);
  Send(run.owner, platform::WM_PHOTOMETER_DATA, 0, 1,
       DataPayload(allStamps, allCounts, numGates, run.displayIndex));
  end.outcome = run.done;
}

BOOL CPhotometer::StartContinuousAcquisition(EventPtr abort, EventPtr error,
                                             platform::MessageTarget* owner) {
  if (!m_bConnected) return FALSE;
  if (m_bContRunning) {
    LogError(
        "CPhotometer::StartContinuousAcquisition() Continuous acquisition thread already "
        "running.");
    return FALSE;
  }
  // A continuous run has no done event, and its file index goes unused because nothing is saved.
  RunSettings run{m_nContGateIndex, m_nContDisplayIndex, 0, abort, nullptr, error, owner};
  if (m_contThread.joinable()) m_contThread.join();
  m_contDone.ResetEvent();
  m_contStop.ResetEvent();
  if (!StartThread(m_contThread, m_bContRunning,
                   [this, run] { ContinuousAcquisitionThread(run); })) {
    LogError(
        "CPhotometer::StartContinuousAcquisition() Error creating continuous acquisition "
        "thread.");
    m_contDone.Set();
    return FALSE;
  }
  return TRUE;
}

BOOL CPhotometer::WaitForContinuousAcquisition() {
  m_contDone.Wait();
  return TRUE;
}

// Reads until it is aborted or stopped, and rides out failed reads instead of ending. The outcome
// event is set at the end only if counting could not start; a failed read sets the error event
// from within the loop.
void CPhotometer::ContinuousAcquisitionThread(RunSettings run) {
  struct End {
    CPhotometer& p;
    EventPtr outcome;
    ~End() {
      p.m_bContRunning = false;
      p.m_contDone.Set();
      SetIf(outcome);
    }
  } end{*this, nullptr};
  const int gateUs = GetGateTimeUs(run.gateIndex);
  const C8855_SETUP s = m_counter.GetSetup();
  const uint64_t t0 = SystemTimeToFileTime64(GetUtcSystemTime());
  if (!Checked(m_counter.CountStart(0))) {
    end.outcome = run.error;
    return;
  }
  Send(run.owner, platform::WM_CLEAR_DATA_DISPLAY, -1, 0);
  Send(run.owner, platform::WM_CLEAR_DATA_DISPLAY, run.displayIndex, 0);
  const size_t perRead = std::max<size_t>(s.GatesPerRead, 1);
  std::vector<uint32_t> block(perRead, 0);
  std::vector<SYSTEMTIME> stamps(perRead);
  uint64_t blocks = 0;
  bool told = false;
  std::chrono::milliseconds backoff = kFirstReadBackoff;
  while (!Aborted(run, m_contStop)) {
    BYTE endFlag = 0;
    if (!m_counter.ReadData(block.data(), &endFlag)) {
      // A failed read leaves the buffer as it was: nothing is sent, the
      // owner hears of it once, and the next try waits a while.
      if (!told) {
        // Not cleared by a later good read, so the error is told once in the whole run.
        told = true;
        LogError("CPhotometer::ContinuousAcquisitionThread() Error reading the C8855 counter.");
        NoteWhetherTheUnitAnswers();
        SetIf(run.error);
      }
      // Waits on the stop events rather than sleeping, so that an abort ends the pause at once.
      if (WaitFirst({run.abort.get(), &m_contStop}, backoff) != platform::WAIT_TIMEOUT) break;
      // The pause doubles with each failure in a row up to the maximum; a good read puts it back
      // to the first value.
      backoff = std::min(backoff * 2, kMaxReadBackoff);
      continue;
    }
    backoff = kFirstReadBackoff;
    // With 10 gates per read, the third block has blocks = 2, so its first gate is number 20 and
    // ends 21 gate times after t0.
    for (size_t i = 0; i < perRead; ++i) stamps[i] = GateEnd(t0, blocks * perRead + i, gateUs);
    ++blocks;
    // Sends this block alone, unlike the finite run: an endless run could not keep all its counts.
    Send(run.owner, platform::WM_PHOTOMETER_DATA_CONT, 0, 0,
         DataPayload(stamps, block, perRead, run.displayIndex));
  }
  m_counter.CountStop();
}

// Passes the answer through unchanged, so it can wrap a counter command inside a return or a
// condition.
BOOL CPhotometer::Checked(BOOL result) {
  if (!result) NoteWhetherTheUnitAnswers();
  return result;
}

// Tells a refused command from a unit that has gone. If the port write succeeds, the failure stays
// an ordinary one and the connection is kept.
void CPhotometer::NoteWhetherTheUnitAnswers() {
  // The output port written again as it stands changes nothing on a unit
  // that is there; one that is gone (unplugged) takes no command.
  if (!m_counter.IsOpen() || m_bCounterLost || m_counter.WritePort(m_counter.GetPort())) return;
  // Once set, it also stops further probing and logging, until a disconnect or a successful
  // waiting connect clears it.
  m_bCounterLost = true;
  LogError(
      "CPhotometer::NoteWhetherTheUnitAnswers() The C8855 counter does not answer (unplugged?); "
      "the next connect opens it afresh.");
}

void CPhotometer::StopRuns() {
  // A run that ended by itself still leaves a thread to join, hence the second test. Must not be
  // called from a run's worker, which would then wait for itself.
  if (m_bAcqRunning || m_acqThread.joinable()) {
    m_acqStop.Set();
    if (m_acqThread.joinable()) m_acqThread.join();
  }
  if (m_bContRunning || m_contThread.joinable()) {
    m_contStop.Set();
    if (m_contThread.joinable()) m_contThread.join();
  }
}
