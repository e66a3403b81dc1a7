/*
 * Runs the two background jobs around a calibration run and hands the result over. CRunFileChecker
 * tries each run file with its calibration files and collects those that pass. CCalibrationStarter
 * turns the chosen run files into pairs, parses them into records in a second phase, and sets
 * Success at the end. CompleteCalibrationStart then passes those records on and starts the
 * calibrate mode. Both jobs report through a sink that is muted once a stop is requested.
 */
#include "photometry/calibration/CalibrationJobs.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalConfigFile.h"
#include "photometry/calibration/CalibrationPaths.h"

namespace {

// Writes to the sink only while the job has not been cancelled.
class GuardedSink {
 public:
  // Both references must outlive this object; it is made on the stack of the method that holds
  // them. Done is not wrapped, so callers test Stopped before they call it.
  GuardedSink(ICalibrationJobSink& sink, std::stop_token& stop) : m_sink(sink), m_stop(stop) {}
  void Text(const std::string& text) { Put(text, false); }
  void Line(const std::string& text) { Put(text, true); }
  void Progress(double value) {
    // Progress is kept as a fraction and rounded only for display, so small steps do not lose
    // their remainder.
    if (!m_stop.stop_requested()) m_sink.SetProgress(static_cast<int>(std::lround(value)));
  }
  bool Stopped() const { return m_stop.stop_requested(); }

 private:
  void Put(const std::string& text, bool line) {
    if (!m_stop.stop_requested()) m_sink.AppendText(text, line);
  }
  ICalibrationJobSink& m_sink;
  std::stop_token& m_stop;
};

std::string ModelKey(int model) {
  std::string key;
  if (!InstrumentModelIndexToKey(model, key)) key = "unknown";
  return key;
}

// Parses one configuration into a record of the run's model; null for a
// model without records.
std::unique_ptr<_CRVCAL_BASE_STRUCT> NewRecord(int model) {
  switch (model) {
    case MODEL_HALDEN:
    case MODEL_KESTLE:
    case MODEL_ORRIN: {
      auto r = std::make_unique<_CRVCAL_HALDEN_STRUCT>();
      r->InstrumentType = kCalRecordCamera;
      return r;
    }
    case MODEL_PELLOR_VF:
    case MODEL_PELLOR: {
      auto r = std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>();
      // The two photometer models share one record type but keep separate tags. CalibrationFamily
      // treats them as one.
      r->InstrumentType = model == MODEL_PELLOR_VF ? kCalRecordPellorVF : kCalRecordPellor;
      return r;
    }
    default:
      return nullptr;
  }
}

// The record must come from NewRecord for the same model: its type selects the imager parser, and
// the static_cast below relies on anything else being a photometer record. The model then chooses
// between the zoom and the plain parser.
BOOL ParseRecord(CCalFile& file, int model, _CRVCAL_BASE_STRUCT& record,
                 std::vector<std::string>* messages) {
  if (auto* imager = dynamic_cast<_CRVCAL_HALDEN_STRUCT*>(&record))
    return file.ParseImager(*imager, messages);
  auto& photometer = static_cast<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT&>(record);
  return model == MODEL_PELLOR_VF ? file.ParseZoomPhotometer(photometer, messages)
                                  : file.ParsePhotometer(photometer, messages);
}

}  // namespace

bool CCalibrationJobThread::Start(std::function<void(std::stop_token)> job) {
  // A thread whose job has ended is still joinable until it is joined, so this refuses a new job
  // until then, not merely while one runs.
  if (m_thread.joinable()) return false;
  std::lock_guard guard(m_lock);
  try {
    // The jthread passes its own stop token to the job, which is how a stop request reaches the
    // Run methods.
    m_thread = std::jthread(std::move(job));
  } catch (const std::system_error&) {
    // The system could not create a thread; the caller gets the same false as for a busy one.
    return false;
  }
  return true;
}

std::vector<std::string> SplitInputFilePath(const std::string& text) {
  std::vector<std::string> paths;
  std::string rest = text;
  while (!rest.empty()) {
    size_t at = rest.find(';');
    // A rest without ";" is the last path. A rest that starts with ";" is also taken whole, so
    // "a;;b" gives "a" and ";b". A single ";" at the end adds nothing: "a;" gives just "a".
    if (at == std::string::npos || at == 0) {
      paths.push_back(rest);
      break;
    }
    paths.push_back(rest.substr(0, at));
    rest = rest.substr(at + 1);
  }
  return paths;
}

std::string JoinInputFilePath(const std::vector<std::string>& paths) {
  std::string text;
  // The separator goes before every path but the first and is not escaped, so a path that itself
  // contains ";" does not survive SplitInputFilePath.
  for (size_t i = 0; i < paths.size(); ++i) text += (i ? ";" : "") + paths[i];
  return text;
}

int CalibrationFamily(int model) {
  switch (model) {
    case MODEL_HALDEN:
    case MODEL_KESTLE:
    case MODEL_ORRIN:
      return kCalRecordCamera;
    case MODEL_PELLOR_VF:
    case MODEL_PELLOR:
      // Both photometer models answer the same family, so they compare as equal when a run is
      // matched with the configured instrument.
      return kCalRecordPellorVF;
    default:
      return 0;
  }
}

int CalibrateModeForModel(int model) {
  switch (CalibrationFamily(model)) {
    case kCalRecordCamera:
      return 1;
    case kCalRecordPellorVF:
      return 6;
    default:
      return -1;
  }
}

// ---- the check ------------------------------------------------------------

CRunFileChecker::CRunFileChecker(std::vector<std::string> runFiles,
                                 std::shared_ptr<ICalFileContext> context,
                                 std::shared_ptr<CLogFile> log)
    : m_runFiles(std::move(runFiles)), m_context(std::move(context)), m_log(std::move(log)) {}

// Goes on after a failed file so that the operator sees the errors of all run files in one pass.
// m_accepted receives the paths as given, not their native form, in list order.
void CRunFileChecker::Run(ICalibrationJobSink& sink, std::stop_token stop) {
  GuardedSink out(sink, stop);
  const size_t n = m_runFiles.size();
  bool allPassed = true;
  for (size_t i = 0; i < n && !out.Stopped(); ++i) {
    const std::string& runFile = m_runFiles[i];
    out.Line("Opening calibration configuration file:");
    out.Line("\t" + runFile);
    CCalConfigFile config;
    if (!config.Open(calibration_paths::NativePath(runFile))) {
      out.Line("ERROR: Error opening calibration configuration file!");
      allPassed = false;
      continue;
    }
    _CALIBRATION_RUN_INFO info;
    std::vector<std::string> messages;
    if (!config.Parse(info, &messages)) {
      for (const auto& m : messages) out.Line("ERROR: " + m);
      allPassed = false;
      continue;
    }
    out.Line("INFO: Root path defined as:");
    out.Line("\t" + info.Root);
    // The record in `info` holds everything needed from here on, so the run file can be closed
    // before its calibration files are opened.
    config.Close();
    const size_t m = info.CalFiles.size();
    out.Line("INFO: " + std::to_string(m) + " calibration files specified");
    bool passed = true;
    for (size_t j = 0; j < m && !out.Stopped(); ++j) {
      const std::string path =
          calibration_paths::ResolveCalFile(runFile, info.Root, info.CalFiles[j]);
      out.Line("PARSING: " + path);
      CCalFile file(*m_context);
      if (!file.Open(path)) {
        out.Line("\tERROR: Error opening calibration file");
        passed = false;
      } else if (auto record = NewRecord(info.DeviceType)) {
        // The list is shared with the run file's parse and with earlier calibration files; without
        // this their messages would be repeated.
        messages.clear();
        if (ParseRecord(file, info.DeviceType, *record, &messages)) {
          out.Line("\tSUCCESS.");
        } else {
          for (const auto& msg : messages) out.Line("\tERROR: " + msg);
          passed = false;
        }
      } else {
        // No calibrate mode reads such a run: it fails here rather than at
        // the start of the run.
        if (m_log)
          m_log->LogError(
              "CParseCalibrationConfigDlg::ParseThread() No case for current instrument type.");
        out.Line("\tERROR: No case for current instrument type.");
        passed = false;
      }
      file.Close();
      // Each run file owns an equal share, divided among its calibration files. For the second of
      // 2 run files and the third of 4 files, i = 1 and j = 2: 50 + 200 / 8 = 75. Inside this loop
      // n and m are at least 1, so the division is defined.
      out.Progress(100.0 * static_cast<double>(i) / static_cast<double>(n) +
                   static_cast<double>(j) * 100.0 / static_cast<double>(n * m));
    }
    // Must come before the acceptance: a run file cut short by a stop may still have `passed` true
    // although its remaining files were not tried.
    if (out.Stopped()) break;
    if (passed)
      m_accepted.push_back(runFile);
    else
      allPassed = false;
  }
  // A cancelled check ends without Done, so the sink must not wait for it after a stop.
  if (!out.Stopped()) sink.Done(allPassed);
}

// ---- the start ------------------------------------------------------------

CCalibrationStarter::CCalibrationStarter(std::string inputFilePath, int configuredModel,
                                         std::shared_ptr<ICalFileContext> context,
                                         std::shared_ptr<CLogFile> log)
    : m_inputFilePath(std::move(inputFilePath)),
      m_configuredModel(configuredModel),
      m_context(std::move(context)),
      m_log(std::move(log)) {}

// Reads the run files into m_result.Pairs and moves the bar from 5 to 20. An error does not end
// the loop, so that all run files are reported. The pairs are added to m_result without clearing
// it, so a second Run on the same object would add to the first.
bool CCalibrationStarter::Phase1(ICalibrationJobSink& sink, std::stop_token& stop) {
  GuardedSink out(sink, stop);
  const std::vector<std::string> runFiles = SplitInputFilePath(m_inputFilePath);
  m_progress = 5.0;
  out.Progress(m_progress);
  const size_t n = runFiles.size();
  // With 3 run files each step is 5, so the bar shows 10, 15 and 20. The test keeps an empty list
  // from dividing by zero.
  const double step = n ? 15.0 / static_cast<double>(n) : 0.0;
  bool ok = true;
  for (size_t i = 0; i < n && !out.Stopped(); ++i) {
    const std::string& runFile = runFiles[i];
    out.Text("Opening calibration config file " + std::to_string(i + 1) + " of " +
             std::to_string(n) + " ... ");
    CCalConfigFile config;
    if (!config.Open(calibration_paths::NativePath(runFile))) {
      out.Line("Error.");
      out.Line("    Failed to open \"" + runFile);
      ok = false;
    } else {
      out.Line("Success.");
      out.Text("Parsing calibration config file ... ");
      _CALIBRATION_RUN_INFO info;
      std::vector<std::string> messages;
      if (!config.Parse(info, &messages)) {
        out.Line("Error.");
        for (const auto& m : messages) out.Line("    " + m);
        ok = false;
      } else {
        // Zero means no model yet: the first run file that parses sets it, and the later ones must
        // match it exactly.
        if (m_result.RunModel == 0) m_result.RunModel = info.DeviceType;
        if (info.DeviceType != m_result.RunModel) {
          out.Line("Error.");
          out.Line("    INST_MODEL specified (" + ModelKey(info.DeviceType) +
                   ") does not match INST_MODEL in other config files (" +
                   ModelKey(m_result.RunModel) + ").");
          ok = false;
        } else {
          out.Line("Success.");
          out.Line("    " + std::to_string(info.CalFiles.size()) +
                   " calibration config files specified:\n");
          for (const auto& entry : info.CalFiles) {
            std::string path = calibration_paths::ResolveCalFile(runFile, info.Root, entry);
            out.Line("        " + path);
            // Each calibration file keeps the run file that named it; Phase2 and the mapping log
            // need both.
            m_result.Pairs.push_back({path, runFile});
          }
          // One run file asking for power-down is enough; a later one without it does not clear
          // the flag.
          if (info.PowerdownPostCalib) m_result.PowerDown = TRUE;
        }
      }
      config.Close();
    }
    m_progress += step;
    out.Progress(m_progress);
  }
  // The calibrate mode follows the configured instrument: records of the
  // other family would be read as the wrong kind.
  if (ok && m_result.RunModel != 0 &&
      CalibrationFamily(m_result.RunModel) != CalibrationFamily(m_configuredModel)) {
    out.Line("    INST_MODEL specified (" + ModelKey(m_result.RunModel) +
             ") does not match the instrument configured (" + ModelKey(m_configuredModel) + ").");
    ok = false;
  }
  // A stopped pass can still return true; Run checks the token before it trusts the result.
  return ok;
}

// Parses each pair into a record of the run's model. It relies on Phase1 having passed, since one
// RunModel is used for all pairs. Files after a failed one are still tried, to report all errors.
bool CCalibrationStarter::Phase2(ICalibrationJobSink& sink, std::stop_token& stop) {
  GuardedSink out(sink, stop);
  if (m_result.Pairs.empty()) return true;
  // The bar goes on from 20 to 95: with 4 pairs each adds 18.75. The return above keeps the
  // divisor from being zero.
  const double step = 75.0 / static_cast<double>(m_result.Pairs.size());
  bool ok = true;
  for (const auto& pair : m_result.Pairs) {
    if (out.Stopped()) return false;
    out.Text("Opening \"" + pair.CalFilePath + "\" ... ");
    CCalFile file(*m_context);
    if (!file.Open(pair.CalFilePath)) {
      out.Line("Error.");
      ok = false;
    } else {
      out.Line("Success.");
      auto record = NewRecord(m_result.RunModel);
      if (!record) {
        if (m_log)
          m_log->LogError(
              "CStartingCalibrationDlg::StartingCalibrationThread() No case for current "
              "instrument type.");
        out.Line("Error.");
        ok = false;
      } else {
        // Only photometer records get the path of their run file; for a camera record the cast
        // gives null.
        if (auto* p = dynamic_cast<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT*>(record.get()))
          p->RunFilePath = pair.RunFilePath;
        out.Text("    Parsing ... ");
        std::vector<std::string> messages;
        if (ParseRecord(file, m_result.RunModel, *record, &messages)) {
          out.Line("Success.");
          // Records follow the order of Pairs. After a failure the two no longer match up, but Run
          // then discards the records.
          m_result.Records.push_back(std::move(record));
        } else {
          out.Line("Error.");
          for (const auto& m : messages) out.Line("        " + m);
          ok = false;
        }
      }
      file.Close();
    }
    m_progress += step;
    out.Progress(m_progress);
  }
  return ok;
}

// Success is the only end that calls Done. A stop ends silently, and an error ends with a closing
// line in the text; both drop the records, so no partial set can be handed over.
void CCalibrationStarter::Run(ICalibrationJobSink& sink, std::stop_token stop) {
  GuardedSink out(sink, stop);
  out.Progress(0);
  bool ok = Phase1(sink, stop);
  if (ok) ok = Phase2(sink, stop);
  // Tested before `ok`, because a stop makes Phase2 return false and would otherwise be taken for
  // an error.
  if (out.Stopped()) {
    m_result.Records.clear();
    return;
  }
  if (!ok) {
    m_result.Records.clear();
    out.Line("One or more errors encountered. See above for details.");
    return;
  }
  out.Line("Success.");
  if (!m_result.Pairs.empty()) {
    // The log goes beside the first run file, even when the run files lie in several folders.
    const std::string folder =
        GetPathFolder(calibration_paths::NativePath(m_result.Pairs.front().RunFilePath));
    m_result.MappingLog = calibration_outputs::WriteMappingLog(folder, m_result.Pairs);
    m_result.MappingLogWritten = true;
  }
  out.Text("No errors detected. Starting scheduler ...");
  out.Progress(100);
  // A stop may have arrived while the log was being written; this is the last point where it still
  // prevents the start.
  if (out.Stopped()) {
    m_result.Records.clear();
    return;
  }
  // Set before Done, so that whoever reacts to Done finds the result complete;
  // CompleteCalibrationStart refuses a result without it.
  m_result.Success = true;
  sink.Done(true);
}

const _CRVCAL_HALDEN_STRUCT* AsCameraRecord(const _CRVCAL_BASE_STRUCT* record) {
  // The tag is tested first and the cast then confirms the real type, so a null, foreign or
  // wrongly tagged record gives null rather than a bad pointer.
  if (!record || record->InstrumentType != kCalRecordCamera) return nullptr;
  return dynamic_cast<const _CRVCAL_HALDEN_STRUCT*>(record);
}

const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT* AsPhotometerRecord(const _CRVCAL_BASE_STRUCT* record) {
  if (!record ||
      (record->InstrumentType != kCalRecordPellorVF && record->InstrumentType != kCalRecordPellor))
    return nullptr;
  return dynamic_cast<const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT*>(record);
}

// True means that the records were handed over, not that a mode was started: it is also the answer
// when the handover has no model or the model has no mode. False leaves the handover untouched.
bool CompleteCalibrationStart(CalibrationStartResult& result, ICalibrationHandover& handover,
                              CLogFile* log) {
  if (!result.Success) return false;
  handover.SetCalibrationStructs(result.Records);
  const int model = handover.GetInstrumentModel();
  if (model < 0) return true;
  // The mode follows the instrument that the handover reports now, not the model of the run files.
  const int mode = CalibrateModeForModel(model);
  if (mode < 0) {
    if (log)
      log->LogError(
          "CStartingCalibrationDlg::OnStartingcalibrationthreadDone() No case for current "
          "instrument type.");
    return true;
  }
  handover.StartCalibrateMode(mode, result.PowerDown);
  return true;
}
