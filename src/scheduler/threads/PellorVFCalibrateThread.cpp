#include "scheduler/threads/PellorVFCalibrateThread.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "appbase/log/LogFile.h"
#include "appbase/util/NumberText.h"
#include "appbase/util/PathUtil.h"
#include "appbase/util/TextFormat.h"
#include "cameras/base/ImageFiles.h"
#include "cameras/base/OutputNames.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalibrationJobs.h"
#include "photometry/calibration/CalibrationOutputs.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "photometry/counter/PhotometerData.h"
#include "platform/Event.h"
#include "platform/KnownFolders.h"
#include "scheduler/Scheduler.h"
#include "scheduler/acquisitions/AcquisitionRecords.h"

namespace {

constexpr const char* kProc = "ScheduleThread";
constexpr const char* kDirectPrefix = "CScheduler::PellorVFCalibrateThread() ";
constexpr const char* kResponseIdentifier = "_ppu";
constexpr const char* kDegree = "\xC2\xB0";
constexpr size_t kMaxDataPathChars = 260;

// A format made at run time from a record's digit count, then applied.
// Widths beyond what a name can hold are refused by the clamp.
template <typename... Args>
std::string Formatted(const char* maker, int digits, Args... args) {
  char format[64];
  char out[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(format, sizeof format, maker, std::clamp(digits, 0, 64));
  std::snprintf(out, sizeof out, format, args...);
#pragma GCC diagnostic pop
  return out;
}

bool IsResponse(const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT* record) {
  return record && record->StrIdentifier == kResponseIdentifier;
}

}  // namespace

std::string PhotometerCalibrationFileName(const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT& r,
                                          const std::string& date) {
  const bool dark = r.ShutterPos == 0;
  std::string name = date;
  name += "_" + r.SerialNumber;
  name += "_" + r.FilterLabel + (dark ? "DARK" : "");
  name += Formatted("%%s%%0%dd", r.PosFormat, r.PhotometerLocIdentifier.c_str(), r.Pos);
  name += Formatted("_%%0%dd%%s", r.ExposureFormat, r.ExpTime, r.ExposureIdentifier.c_str());
  name += Formatted("%%s%%0%dd", r.LbsFormat, r.LbsIdentifier.c_str(), r.LbsSetting);
  name += r.AddFilenameDescriptor;
  double fov = 0.0;
  if (r.FovUnits == "Deg") fov = r.Fov;
  if (r.FovUnits == "mDeg") fov = r.Fov * 1000.0;
  // No decimals, so the locale's decimal point never enters a name.
  name +=
      Formatted("%%s%%0%d.0f%%s", r.FovFormat, r.FovIdentifier.c_str(), fov, r.FovUnits.c_str());
  name += r.StrIdentifier;
  // One file name: the configuration's texts open no folders of their own.
  return SanitizeOutputNamePart(name);
}

struct CPellorVFCalibrateThread::Run {
  explicit Run(std::shared_ptr<CLogFile> log) : master(std::move(log)) {}
  std::shared_ptr<const SCHEDULER_PROJECT> project;
  std::shared_ptr<CInstrumentBase> instrument;
  std::shared_ptr<ISchedulerPhotometer> photometer;
  std::shared_ptr<ISchedulerAttenuator> attenuator;
  std::shared_ptr<IIntegratingSphere> sphere;
  SCHEDULER_CALIBRATION calibration;
  // Copies taken at the start: the document's list may change under a
  // running mode.
  std::vector<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT> records;
  std::string date;
  bool sphereBench = false;
  bool error = false;
  double responseAmmeter = 0.0;
  CPPUMasterReponseFile master;
  // Response runs opened so far per run file title; the second and later
  // runs of one run file write numbered files.
  std::map<std::string, int> responseRuns;
};

CPellorVFCalibrateThread::CPellorVFCalibrateThread(CScheduler& owner, SchedulerEventPtr abort)
    : CImagerModeThread(owner, std::move(abort), kClassName) {}

CPellorVFCalibrateThread::~CPellorVFCalibrateThread() {
  CScheduleThreadBase::EndThread();
}

BOOL CPellorVFCalibrateThread::StartThread() {
  return StartProcedure([this] { ScheduleThread(); }, "Error starting ScheduleThread.");
}

void CPellorVFCalibrateThread::LogDirect(bool error, const char* format, ...) {
  auto log = m_pOwner.Log();
  if (!log) return;
  va_list args;
  va_start(args, format);
  const std::string line = kDirectPrefix + text_format::FormatV(format, args);
  va_end(args);
  if (error) {
    log->LogError("%s", line.c_str());
    CalibrateModeFailure(line);
  } else {
    log->LogInfo("%s", line.c_str());
  }
}

void CPellorVFCalibrateThread::ScheduleThread() {
  Run run(m_pOwner.Log());
  if (!BeginCalibrationRun(run.date)) return;
  SendStatusText(kStatusOpen, "Starting calibration acquisition.\n");
  SendOverlayText("", kOverlayFadeOut);
  m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1), 0);
  run.project = m_pOwner.GetProject();
  run.instrument = m_pOwner.GetInstrument();
  run.calibration = m_pOwner.GetCalibrationSettings();
  // The bench the connect has set up: the sphere's light source in
  // calibration mode.
  run.sphereBench = m_pOwner.IsSphereInUse() != FALSE;
  run.photometer = m_pOwner.Host().GetPhotometer();
  run.attenuator = m_pOwner.Host().GetAttenuator();
  run.sphere = m_pOwner.Host().GetSphere();

  Outcome outcome = Outcome::Next;
  if (!run.project || !run.instrument || !run.photometer) {
    LogError(kProc, "No photometer to calibrate.");
    outcome = Outcome::Error;
  } else if (run.sphereBench && (!run.attenuator || !run.sphere)) {
    LogError(kProc, "The calibration bench has no variable attenuator or integrating sphere.");
    outcome = Outcome::Error;
  } else if (run.project->calibrationInfo) {
    for (const auto& record : *run.project->calibrationInfo) {
      const auto* photometer = AsPhotometerRecord(record.get());
      if (!photometer) {
        // A camera record has none of the photometer's settings: nothing
        // of the run is counted.
        LogError(kProc, "Calibration configuration %zu is not a photometer configuration.",
                 run.records.size() + 1);
        outcome = Outcome::Error;
        break;
      }
      run.records.push_back(*photometer);
    }
  }

  for (size_t n = 1; n <= run.records.size() && outcome == Outcome::Next; ++n)
    outcome = RunRecord(run, n);
  if (outcome == Outcome::Stopped) return;

  if (outcome == Outcome::Next) {
    m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1), 100);
    SendOverlayText("CALIBRATION\nACQUISITION\nCOMPLETE", kOverlayShow);
    SendStatusText(kStatusOpen, "Finished all calibration configurations.\n");
  } else {
    SendStatusText(kStatusOpen, "Errors occurred. See System Log for details.\n");
  }
  Close(run);
}

void CPellorVFCalibrateThread::Close(Run& run) {
  if (run.photometer) run.photometer->CloseDataFiles();
  run.master.Close();
  m_pOwner.Disconnect(m_pOwner.GetDisconnectAll());
  FinishRun();
}

CPellorVFCalibrateThread::Outcome CPellorVFCalibrateThread::OpenResponseRun(
    Run& run, const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record, double wavelength) {
  SendStatusText(kStatusOpen,
                 "Setting variable attenuator to full open for an ammeter reading ... ");
  if (!run.attenuator->MoveToZero()) {
    SendStatusText(kStatusClose, "Error.\n");
    LogError(kProc, "Error setting variable attenuator to full open position.");
    // A reading where the attenuator stands would be written as full open.
    return Outcome::Error;
  }
  SendStatusText(kStatusClose, "Done.\n");
  const double full = run.sphere->ReadAmmeter();

  const int sequence = ++run.responseRuns[GetPathTitle(record.RunFilePath)];
  const std::string crossReference = calibration_outputs::CrossReferencePath(
      run.calibration.AbsOutSubdirPath, record.RunFilePath, sequence);
  switch (calibration_outputs::WriteCrossReferenceFile(
      crossReference, full, run.sphere->CalculateRadiance(full, wavelength))) {
    case calibration_outputs::WriteResult::Written:
      break;
    case calibration_outputs::WriteResult::NoFolder:
      // The reading would be lost while the run reports success.
      LogError(kProc, "Error creating the folder of \"%s\".", crossReference.c_str());
      run.error = true;
      break;
    case calibration_outputs::WriteResult::NotOpened:
      LogError(kProc, "Error opening output file - \"%s\"", crossReference.c_str());
      run.error = true;
      break;
  }

  SendStatusText(kStatusOpen, "Setting variable attenuator to full close before continuing ... ");
  if (run.attenuator->MoveToMax()) {
    SendStatusText(kStatusClose, "Done.\n");
  } else {
    SendStatusText(kStatusClose, "Error.\n");
    run.error = true;
    LogError(kProc, "Error setting variable attenuator to full closed position.");
  }

  run.master.SetFileName(calibration_outputs::MasterResponsePath(run.calibration.AbsOutSubdirPath,
                                                                 record.RunFilePath, sequence));
  if (!run.master.OpenFile(TRUE)) {
    SendStatusText(kStatusOpen, "Error opening PPU Master Reponse file.\n");
    LogError(kProc, "Error creating PPU Master Response file. Filename = \"%s\")",
             run.master.GetFileName().c_str());
    m_pOwner.Disconnect(FALSE);
    SendSystemState(kStateStopped);
    SetRunning(false);
    m_pOwner.StartUnInitializeThread();
    return Outcome::Stopped;
  }
  if (!run.master.WriteHeader()) {
    LogError(kProc, "Error writing the PPU Master Response file \"%s\".",
             run.master.GetFileName().c_str());
    run.error = true;
  }
  return run.error ? Outcome::Error : Outcome::Next;
}

CPellorVFCalibrateThread::Outcome CPellorVFCalibrateThread::RunRecord(Run& run, size_t n) {
  const size_t N = run.records.size();
  const int ni = static_cast<int>(n), Ni = static_cast<int>(N);
  SendStatusText(kStatusOpen, "Starting calibration configuration %d of %d.\n", ni, Ni);
  const SYSTEMTIME start = GetUtcSystemTime();
  const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT record = run.records[n - 1];
  const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT* previous = n > 1 ? &run.records[n - 2] : nullptr;
  const SCHEDULER_PROJECT& project = *run.project;
  ISchedulerPhotometer& photometer = *run.photometer;

  // The filter, its header fields, the counter's display and the radiance
  // all need a filter that is in the list.
  const int filterIndex = project.filters.FindFilter(record.FilterLabel);
  if (filterIndex < 0) {
    LogError(kProc, "Filter \"%s\" is not in the filter list.", record.FilterLabel.c_str());
    return Outcome::Error;
  }
  const double wavelength = project.filters.GetFilterWavelength(filterIndex);
  const bool response = IsResponse(&record);
  const bool dark = record.ShutterPos == 0;

  if (run.sphereBench) {
    if (!response && IsResponse(previous)) {
      run.master.Close();
      run.master.SetFileName("");
      run.responseAmmeter = 0.0;
    }
    if (response && !IsResponse(previous)) {
      const Outcome opened = OpenResponseRun(run, record, wavelength);
      if (opened != Outcome::Next) return opened;
    }
  }

  auto moved = AutoEvent();
  auto moveFailed = AutoEvent();
  if (run.sphereBench) {
    SendStatusText(kStatusOpen, "Sending the variable attenuator to %d.\n", record.LbsSetting);
    if (!run.attenuator->MoveToAsync(record.LbsSetting, moved, moveFailed, m_hAbort)) {
      // Without a move nothing would ever end the wait for it.
      LogError(kProc, "Error setting the variable attenuator position.");
      return Outcome::Error;
    }
  }

  CInstrumentBase& instrument = *run.instrument;
  // Counts through another filter would be filed under this one: a failed
  // change ends the calibration.
  if (ChangeToFilter(instrument, filterIndex) != Step::Done) return Outcome::Error;

  if (run.sphereBench) {
    if (SetLamp(*run.sphere, run.calibration, record.LampPower) != Step::Done)
      return Outcome::Error;
    if (WaitForAttenuator(*moved, *moveFailed) != Step::Done) return Outcome::Error;
  }

  if (m_pOwner.GetInstrumentType() == MODEL_PELLOR_VF) {
    const std::string fov = number_text::FormatFixed(record.Fov, 1) + kDegree;
    SendStatusText(kStatusOpen, "Changing FoV to %s ... ", fov.c_str());
    if (!photometer.SetFov(record.Fov)) {
      LogError(kProc, "Error changing the FoV to %s.", fov.c_str());
      SendStatusText(kStatusClose, "ERROR!\n");
      return Outcome::Error;
    }
    SendStatusText(kStatusClose, "Done.\n");
  }

  ACQUISITION acquisition;
  acquisition.Label = record.Name;
  acquisition.Filter = record.FilterLabel;
  acquisition.NumGates = static_cast<unsigned int>(record.NumExp);
  acquisition.GateTime = record.GateIndex;
  acquisition.FoV = record.Fov;
  PHOTOMETER_FILE_HEADER header;
  RECORD_SOURCES sources;
  sources.site = &project.site;
  sources.filters = &project.filters;
  sources.instrument = &instrument;
  auto log = m_pOwner.Log();
  sources.log = log.get();
  FillPhotometerFileHeader(&header, acquisition, dark ? TRUE : FALSE, &start, sources);

  const std::string folder = CombineFolderPath(run.calibration.OutputRootPath, record.OutputSubdir);
  const std::string path =
      CombinePath(folder, PhotometerCalibrationFileName(record, run.date) + ".crvdat");
  if (Utf8Length(path) > kMaxDataPathChars) {
    LogError(kProc, "Path greater than %d characters - \"%s\"", static_cast<int>(kMaxDataPathChars),
             path.c_str());
    SendStatusText(kStatusOpen, "Error generating file path.\n");
    return Outcome::Error;
  }
  // As for images: the configuration's sub-folder, but none outside the root.
  if (!IsPathUnderRoot(path, run.calibration.OutputRootPath)) {
    LogError(kProc, "Data file path outside the calibration output folder - \"%s\"", path.c_str());
    SendStatusText(kStatusOpen, "Error generating file path.\n");
    return Outcome::Error;
  }
  if (!platform::CreateFolderWithParents(GetPathFolder(path))) {
    LogDirect(true, "Error creating directory: \"%s\"", GetPathFolder(path).c_str());
    SendStatusText(kStatusOpen, "Error generating file path.\n");
    return Outcome::Error;
  }
  if (!photometer.OpenDataFile(path, header)) {
    SendStatusText(kStatusOpen, "Error setting up data file.\n");
    CalibrateModeFailure("Error setting up data file.");
    return Outcome::Error;
  }

  m_pOwner.SetDark(dark ? TRUE : FALSE);
  SendStatusText(kStatusOpen, "Starting data acquisition.\n");
  if (!photometer.SetupAcquisition(record.GateIndex, record.NumExp, filterIndex, 0)) {
    SendStatusText(kStatusOpen, "Error configuring data acquisition.\n");
    LogError(kProc, "Error setting up C8855 acquisition.");
    return Outcome::Error;
  }
  if (run.sphereBench && response) run.responseAmmeter = run.sphere->ReadAmmeter();

  SendStatusText(kStatusOpen, "Capturing %d gates for calibration configuration %d of %d ... ",
                 record.NumExp, ni, Ni);
  auto done = AutoEvent();
  auto failed = AutoEvent();
  if (!photometer.StartAcquisition(m_hAbort, done, failed, m_pOwner.Messages().GetOwner())) {
    // Nothing would set either event.
    LogError(kProc, "Error starting the acquisition.");
    return Outcome::Error;
  }
  switch (WaitWithAbort({done.get(), failed.get()}, platform::Event::kInfinite)) {
    case 1:
      break;
    case 2:
      SendStatusText(kStatusOpen, "Error during data acquisition.");
      photometer.CloseDataFiles();
      return Outcome::Error;
    default:
      SendStatusText(kStatusOpen, "Aborting data acquisition.");
      photometer.WaitForAcquisition();
      photometer.CloseDataFiles();
      return Outcome::Error;
  }
  if (!photometer.CloseDataFiles()) {
    // Counts that did not reach the file (the photometer has logged why)
    // are a failed configuration, not a finished one.
    SendStatusText(kStatusOpen, "Error saving data file.\n");
    LogError(kProc, "The counts of calibration configuration %d of %d were not all saved.", ni, Ni);
    return Outcome::Error;
  }
  if (run.error) return Outcome::Error;
  if (run.sphereBench && response && !dark) {
    if (!run.master.WriteLine(record.Pos, record.LbsSetting, run.responseAmmeter,
                              run.sphere->CalculateRadiance(run.responseAmmeter, wavelength))) {
      LogError(kProc, "Error writing the PPU Master Response file \"%s\".",
               run.master.GetFileName().c_str());
      return Outcome::Error;
    }
  }

  m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1),
                           static_cast<intptr_t>(std::floor(n * 100.0 / N + 0.5)));
  LogDirect(false, "Finished calibration configuration %d of %d.", ni, Ni);
  return Outcome::Next;
}

void RegisterPellorVFCalibrateThread() {
  RegisterModeThread(kModePhotometerCalibrate, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CPellorVFCalibrateThread>(owner, std::move(abort));
  });
}
