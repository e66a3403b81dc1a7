#pragma once
// The two jobs of the calibration workflow that run beside the user
// interface: the check of run files an operator adds to a calibration run,
// and the start of a calibration run, which reads every run file and every
// configuration it lists into the records the calibrate mode works through.
//
// A job never touches a window. It reports through a sink that must only
// queue (the owner's thread may be waiting to join the job), stops writing
// once it is cancelled, and leaves its result in its own object, which the
// owner reads after the join. Values a job needs from the program are
// copied before it starts.
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "appbase/util/Types.h"
#include "photometry/calibration/CalFile.h"
#include "photometry/calibration/CalibrationOutputs.h"
#include "photometry/calibration/CalibrationStruct.h"

class CLogFile;

// Where a job's report goes. Called on the job's thread; must not block.
class ICalibrationJobSink {
 public:
  virtual ~ICalibrationJobSink() = default;
  // A text for the log box, followed by a line break when `lineBreak`.
  virtual void AppendText(const std::string& text, bool lineBreak) = 0;
  virtual void SetProgress(int percent) = 0;
  // The job's last report.
  virtual void Done(bool success) = 0;
};

// One job thread, cancelled and joined by its owner.
class CCalibrationJobThread {
 public:
  CCalibrationJobThread() = default;
  ~CCalibrationJobThread() { CancelAndJoin(); }
  CCalibrationJobThread(const CCalibrationJobThread&) = delete;
  CCalibrationJobThread& operator=(const CCalibrationJobThread&) = delete;

  // False when a job runs already or the thread cannot be started.
  bool Start(std::function<void(std::stop_token)> job);
  void Cancel() { m_thread.request_stop(); }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  void CancelAndJoin() {
    Cancel();
    Join();
  }
  bool IsStarted() const { return m_thread.joinable(); }
  // The running job's cancellation, for code the job calls into (also from
  // the job's own thread while Start is still storing the thread).
  std::stop_token StopToken() const {
    std::lock_guard guard(m_lock);
    return m_thread.get_stop_token();
  }

 private:
  mutable std::mutex m_lock;  // Start's store against StopToken
  std::jthread m_thread;
};

// The configurations of one run file, read to check them.
class CRunFileChecker {
 public:
  CRunFileChecker(std::vector<std::string> runFiles, std::shared_ptr<ICalFileContext> context,
                  std::shared_ptr<CLogFile> log = nullptr);

  // One pass over every run file; ends with sink.Done(every run file
  // passed). Nothing is written once `stop` is requested.
  void Run(ICalibrationJobSink& sink, std::stop_token stop);

  // The run files that passed, in the order of the check; read after the
  // job has been joined.
  const std::vector<std::string>& Accepted() const { return m_accepted; }

 private:
  std::vector<std::string> m_runFiles;
  std::shared_ptr<ICalFileContext> m_context;
  std::shared_ptr<CLogFile> m_log;
  std::vector<std::string> m_accepted;
};

// The run files of a calibration run, as "InputFilePath" holds them:
// separated by ";".
std::vector<std::string> SplitInputFilePath(const std::string& text);
std::string JoinInputFilePath(const std::vector<std::string>& paths);

// The record family of a model: 1 cameras (models 1, 4, 5), 2 photometers
// (models 2, 3), 0 none.
int CalibrationFamily(int model);
// The scheduler's calibrate mode of a configured model (1 or 6); -1 none.
int CalibrateModeForModel(int model);

// The records of one started calibration run and what goes with them.
struct CalibrationStartResult {
  bool Success = false;
  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> Records;
  std::vector<calibration_outputs::CalibrationPair> Pairs;
  BOOL PowerDown = FALSE;  // any run file's "powerdown_postcalib"
  int RunModel = 0;        // the run files' device type
  // Set when a mapping log was to be written.
  bool MappingLogWritten = false;
  calibration_outputs::MappingLogResult MappingLog;
};

// Reads the run files of a calibration run and every configuration they
// list. The records are checked against the instrument that is configured
// (`configuredModel`, copied before the start), so a calibrate mode never
// reads records of the other family.
class CCalibrationStarter {
 public:
  CCalibrationStarter(std::string inputFilePath, int configuredModel,
                      std::shared_ptr<ICalFileContext> context,
                      std::shared_ptr<CLogFile> log = nullptr);

  // One pass; on success ends with sink.Done(true) and the records in
  // Result(). A cancelled pass writes nothing more, keeps no records and
  // writes no mapping log.
  void Run(ICalibrationJobSink& sink, std::stop_token stop);

  // Read after the job has been joined; the owner takes the records.
  CalibrationStartResult& Result() { return m_result; }

 private:
  bool Phase1(ICalibrationJobSink& sink, std::stop_token& stop);
  bool Phase2(ICalibrationJobSink& sink, std::stop_token& stop);

  std::string m_inputFilePath;
  int m_configuredModel;
  std::shared_ptr<ICalFileContext> m_context;
  std::shared_ptr<CLogFile> m_log;
  double m_progress = 0.0;
  CalibrationStartResult m_result;
};

// What the calibrate mode reads and how it is started: the project takes
// the records, the scheduler runs the mode on them. The program's window
// layer implements it; tests record it.
class ICalibrationHandover {
 public:
  virtual ~ICalibrationHandover() = default;
  // The model of the configured instrument; -1 without one.
  virtual int GetInstrumentModel() = 0;
  // Takes over the records; the list is left empty.
  virtual void SetCalibrationStructs(
      std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>>& records) = 0;
  // Starts the calibrate mode (1 or 6) with the power-down choice.
  virtual bool StartCalibrateMode(int mode, BOOL disconnectAll) = 0;
};

// The records as the calibrate modes read them: null when a record is of
// the other family.
const _CRVCAL_HALDEN_STRUCT* AsCameraRecord(const _CRVCAL_BASE_STRUCT* record);
const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT* AsPhotometerRecord(const _CRVCAL_BASE_STRUCT* record);

// Hands a successful start's records over and starts the mode that the
// configured instrument runs (a model without one is logged). False, and
// nothing handed over, when the start did not succeed.
bool CompleteCalibrationStart(CalibrationStartResult& result, ICalibrationHandover& handover,
                              CLogFile* log);
