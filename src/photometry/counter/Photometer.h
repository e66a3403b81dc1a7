#pragma once
// The photometer instruments (models 2 "pellor-vf" and 3 "pellor"): one
// photon counting unit, the photomultiplier's cooler power and high voltage
// on its output port, the Pellor-VF's zoom lens controller and the open data
// files of a run. Long operations run on workers of their own and report
// through events and through messages sent to an owner window.
//
// Threads: the connect, reset, acquisition, continuous acquisition, cooling
// wait and stabilisation wait workers, each joined by this object (at the
// latest when it goes). Events shared with the caller are held by shared
// pointers, so a worker that outlives its caller's wait never sets an event
// that is gone. Calls come from the scheduler's mode threads, one mode at a
// time; the user-interface thread must never wait for a done event here,
// since the workers send their messages synchronously to it.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "appbase/util/SystemTime.h"
#include "appbase/util/Types.h"
#include "hardware/instrument/InstrumentSettings.h"
#include "photometry/counter/C8855Counter.h"
#include "photometry/counter/PhotometerData.h"
#include "photometry/counter/PhotometerDataFile.h"
#include "photometry/counter/ZoomLens.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"

class CLogFile;

using EventPtr = std::shared_ptr<platform::Event>;

class CPhotometer {
 public:
  static constexpr std::chrono::milliseconds kConnectTimeout{120000};
  static constexpr std::chrono::milliseconds kResetTimeout{300000};
  static constexpr std::chrono::milliseconds kCoolingPoll{250};
  // Pause after a failed read of a continuous run, doubled up to the limit.
  static constexpr std::chrono::milliseconds kFirstReadBackoff{250};
  static constexpr std::chrono::milliseconds kMaxReadBackoff{8000};

  // Where the instrument settings come from (model and zoom-lens block).
  using InstrumentSource = std::function<_INSTRUMENT_SETTINGS()>;
  struct Parts {
    std::shared_ptr<ITallyport> library;  // null: the program's Tallyport
    std::unique_ptr<IZoomLens> zoomLens;  // null: the serial controller
    std::shared_ptr<CLogFile> log;        // null: the application's log
    InstrumentSource instrument;          // empty: theInstrument's settings
  };

  CPhotometer();
  explicit CPhotometer(Parts parts);
  virtual ~CPhotometer();
  CPhotometer(const CPhotometer&) = delete;
  CPhotometer& operator=(const CPhotometer&) = delete;

  // With wait the photometer waits for the outcome on its own events (at
  // most kConnectTimeout); without, the caller's events receive it.
  BOOL Connect(BOOL wait, EventPtr ok = nullptr, EventPtr failed = nullptr);
  // Ends any run, then closes the counter and (Pellor-VF) the zoom lens.
  // Afterwards the photometer is not connected whatever the closes said;
  // TRUE when both closes succeeded.
  BOOL Disconnect();
  // Not once the counter stopped answering during a run (unplugged): the
  // next Connect closes what is open and opens the unit afresh.
  BOOL IsConnected() const { return m_bConnected.load() && !m_bCounterLost.load(); }
  // The force flag of the zoom lens initialisation at connect.
  void SetHasZoomLens(BOOL force) { m_bZoomInit = force; }
  BOOL Reset(BOOL wait, EventPtr ok = nullptr, EventPtr failed = nullptr);

  BOOL EnablePmt(BOOL on);
  BOOL EnablePmtCooler(BOOL on);
  BOOL IsPmtCooled();
  SYSTEMTIME GetCoolerReadyTime();
  // FALSE when the worker cannot be started.
  BOOL WaitForPmtCooling(EventPtr done, EventPtr failed, EventPtr abort);
  BOOL WaitForPmtStabilize(EventPtr done, EventPtr failed, EventPtr abort);

  int GetGateTimeUs(int gateIndex);
  double GetFov();
  BOOL SetFov(double degrees);
  BOOL MoveFocus(int position);
  BOOL MoveZoom(int position);
  BOOL IsValidFoV(double degrees);

  BOOL SetupAcquisition(int gateIndex, int numGates, int displayIndex, int dataFileIndex);
  BOOL SetupContinuousAcquisition(int gateIndex, int displayIndex);

  BOOL OpenDataFile(const std::string& path, const PHOTOMETER_FILE_HEADER& header);
  BOOL OpenDataFiles(int count, const std::vector<std::string>& paths,
                     const std::vector<PHOTOMETER_FILE_HEADER>& headers);
  // Writes what is pending, closes and (when empty) removes every file;
  // FALSE when a file's last values could not be written or closed.
  BOOL CloseDataFiles();
  int GetDataFileCount();
  BOOL SaveValue(int dataFileIndex, SYSTEMTIME stamp, uint32_t count);
  BOOL SaveValues(int dataFileIndex, const std::vector<SYSTEMTIME>& stamps,
                  const std::vector<uint32_t>& counts);

  // The owner receives the messages; it must outlive the run. Any event but
  // the abort may be null.
  BOOL StartAcquisition(EventPtr abort, EventPtr done, EventPtr error,
                        platform::MessageTarget* owner);
  BOOL WaitForAcquisition();
  BOOL StartContinuousAcquisition(EventPtr abort, EventPtr error, platform::MessageTarget* owner);
  BOOL WaitForContinuousAcquisition();
  // A run is going: its done event is not set.
  BOOL IsAcquisitionRunning() const { return m_acqDone.IsSet() ? FALSE : TRUE; }
  BOOL IsContinuousAcquisitionRunning() const { return m_contDone.IsSet() ? FALSE : TRUE; }

  CC8855Counter& GetCounter() { return m_counter; }

  // Tests: every worker start fails as if no thread could be made.
  void SetThreadStartFailsForTesting(bool fail) { m_bFailThreadStarts = fail; }

 private:
  struct ConnectJob;
  struct RunSettings {
    int gateIndex = 0;
    int displayIndex = 0;
    int dataFileIndex = 0;
    EventPtr abort, done, error;
    platform::MessageTarget* owner = nullptr;
  };

  bool StartThread(std::jthread& slot, std::atomic<bool>& running, std::function<void()> body);
  bool StartWaitWorker(std::function<void()> body);
  void ConnectThread(ConnectJob& job);
  void ResetThread(EventPtr ok, EventPtr failed, EventPtr own);
  void AcquisitionThread(RunSettings run);
  void ContinuousAcquisitionThread(RunSettings run);
  // After a failed read: a unit that takes no command any more counts as
  // lost (see IsConnected).
  void NoteWhetherTheUnitAnswers();
  // `result` of a counter operation, after that check when it failed.
  BOOL Checked(BOOL result);
  // Ends and joins the finite and the continuous run.
  void StopRuns();
  BOOL SwitchCoolerOn();
  bool IsPellorVF();
  bool Aborted(const RunSettings& run, const platform::Event& stop) const;
  std::shared_ptr<CLogFile> Log() const;
  void LogError(const char* text);

  std::shared_ptr<CLogFile> m_log;
  InstrumentSource m_instrument;
  CC8855Counter m_counter;
  std::unique_ptr<IZoomLens> m_zoom;
  std::atomic<BOOL> m_bConnected{FALSE};
  std::atomic<bool> m_bCounterLost{false};
  std::atomic<BOOL> m_bZoomInit{FALSE};
  std::atomic<bool> m_bFailThreadStarts{false};

  std::mutex m_filesLock;
  std::vector<std::unique_ptr<CPhotometerDataFile>> m_dataFiles;  // under m_filesLock

  std::mutex m_coolerLock;
  SYSTEMTIME m_coolerReadyTime;  // under m_coolerLock; all zero until first switched on

  std::atomic<bool> m_bConnectRunning{false};
  std::atomic<bool> m_bResetRunning{false};
  std::atomic<BOOL> m_bResetResult{FALSE};

  // Set up by SetupAcquisition and SetupContinuousAcquisition.
  int m_nGateIndex = 0;
  int m_nNumGates = 0;
  int m_nDisplayIndex = 0;
  int m_nDataFileIndex = 0;
  int m_nContGateIndex = 0;
  int m_nContDisplayIndex = 0;

  std::atomic<bool> m_bAcqRunning{false};
  platform::Event m_acqDone{platform::Event::Reset::Manual, true};
  platform::Event m_acqStop{platform::Event::Reset::Manual};
  std::atomic<bool> m_bContRunning{false};
  platform::Event m_contDone{platform::Event::Reset::Manual, true};
  platform::Event m_contStop{platform::Event::Reset::Manual};
  // Set when the photometer goes: the waits of every worker end.
  platform::Event m_shutdown{platform::Event::Reset::Manual};

  struct WaitWorker {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };
  std::mutex m_waitLock;
  std::list<WaitWorker> m_waitWorkers;  // under m_waitLock

  // Declared last: joined first when the photometer goes.
  std::jthread m_connectThread;
  std::jthread m_resetThread;
  std::jthread m_acqThread;
  std::jthread m_contThread;
};
