/*
 * Runs a camera calibration: each configuration of the project is set up, exposed and saved in
 * turn. ScheduleThread collects the records and passes them one by one to RunRecord, with Run
 * carrying the state they share. RunRecord starts the slow steps (attenuator, cooling) early, sets
 * filter and lamp meanwhile, and waits for the slow ones before the exposure. With the sphere as
 * light source, absolute records get a radiance reading on each side of the exposure, which
 * WriteSummary puts into a text file. The Outcome of a record decides whether the next one starts
 * and how the run closes.
 */
#include "scheduler/threads/HaldenCalibrateThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "appbase/util/TextFormat.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraVendor.h"
#include "cameras/base/OutputNames.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/CalibrationJobs.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"
#include "scheduler/Scheduler.h"
#include "scheduler/acquisitions/AcquisitionRecords.h"
#include "scheduler/acquisitions/ManualSettings.h"

namespace {

constexpr const char* kProc = "ScheduleThread";

// A format made at run time from a record's digit count.
std::string Formatted(const std::string& format, const std::string& text, int value) {
  char out[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(out, sizeof out, format.c_str(), text.c_str(), value);
#pragma GCC diagnostic pop
  return out;
}

// The result is itself a format: doubled percent signs come out as single ones, so the maker
// "%%0%dd" with 3 digits gives "%03d". The clamp turns a negative count into 0 and limits the
// padding a record can ask for.
std::string DigitsFormat(const char* maker, int digits) {
  // Widths beyond what a name can hold are refused by the format itself.
  return text_format::Format(maker, std::clamp(digits, 0, 64));
}

// Null counts as not absolute, which is what the first record needs, as it has no predecessor.
bool IsAbsolute(const _CRVCAL_HALDEN_STRUCT* record) {
  return record && record->StrIdentifier == "_abs";
}

}  // namespace

// Exposure time plus readout. Ten exposures of 500 ms give 5000 ms; with 1048576 pixels, binning 2
// and a ReadoutSpeed of 1000, 262144 x 10 / 1000 adds about 2621 ms. A speed of 0 or less leaves
// the readout out. Binning below 1 counts as 1 so that the estimate cannot divide by zero;
// RunRecord refuses such a record later.
double CalibrationCollectionMs(const _CRVCAL_HALDEN_STRUCT& record, int pixels) {
  const int binning = std::max(record.BinningFactor, 1);
  double ms = static_cast<double>(record.NumExp) * record.ExposureMs;
  if (record.ReadoutSpeed > 0)
    ms += static_cast<double>(pixels / (binning * binning)) * record.NumExp / record.ReadoutSpeed;
  return ms;
}

std::string FormatCollectionTime(const char* prefix, double ms) {
  if (ms > 86400000.0) return text_format::Format("%s %.1f days.\n", prefix, ms / 86400000.0);
  if (ms > 3600000.0) return text_format::Format("%s %.1f hours.\n", prefix, ms / 3600000.0);
  if (ms > 60000.0) return text_format::Format("%s %.1f minutes.\n", prefix, ms / 60000.0);
  return text_format::Format("%s %.1f seconds.\n", prefix, ms / 1000.0);
}

// Joins the parts of the name in a fixed order. With PosFormat 3, an AsiLocIdentifier of "P" and
// Pos 7 give "P007". The frame part stays an unfilled pattern, "%04f" for a FrameFormat of 4,
// since one template serves all frames of the record.
std::string CalibrationFileTemplate(const _CRVCAL_HALDEN_STRUCT& r, const std::string& date) {
  const bool dark = r.ShutterPos == 0;
  std::string t = date;
  t += "_" + r.SerialNumber;
  t += "_" + r.FilterLabel + (dark ? "DARK" : "");
  t += Formatted(DigitsFormat("%%s%%0%dd", r.PosFormat), r.AsiLocIdentifier, r.Pos);
  t += r.FrameIdentifier + DigitsFormat("%%0%df", r.FrameFormat);
  {
    // "_%0Nd%s": the exposure number first, then its identifier.
    char out[512];
    const std::string format = DigitsFormat("_%%0%dd%%s", r.ExposureFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(out, sizeof out, format.c_str(), r.ExpTime, r.ExposureIdentifier.c_str());
#pragma GCC diagnostic pop
    t += out;
  }
  // The first character of the gain identifier is dropped. The empty test is needed because
  // substr(1) throws on an empty string.
  t += (r.GainIdentifier.empty() ? std::string() : r.GainIdentifier.substr(1)) +
       std::to_string(r.GainSetting);
  t += "_" + r.LbsIdentifier + std::to_string(r.LbsSetting);
  t += r.AddFilenameDescriptor;
  t += r.FovIdentifier + r.Fov;
  t += r.StrIdentifier;
  return t;
}

// The reading is the mean of the two values around the exposure: 2.0 and 4.0 give 3.000000e+00.
std::string RadianceSummaryText(double start, double end, double full) {
  return text_format::Format("IS Reading = %.6e\t\t; Average Value\r\n", (start + end) * 0.5) +
         text_format::Format("IS Full = %.6e\r\n", full) + "\r\n; Values\r\n" +
         text_format::Format("Start = %.6e\r\n", start) +
         text_format::Format("End = %.6e\r\n", end);
}

// State of one calibration run, local to ScheduleThread. The entries of records point into the
// project's calibrationInfo, so project must be held as long as they are used. The start and end
// radiance belong to the current record, the ammeter reading to a whole series of absolute ones.
struct CHaldenCalibrateThread::Run {
  std::shared_ptr<const SCHEDULER_PROJECT> project;
  std::shared_ptr<CInstrumentBase> instrument;
  std::shared_ptr<CCameraBase> camera;
  SCHEDULER_CALIBRATION calibration;
  std::vector<const _CRVCAL_HALDEN_STRUCT*> records;
  std::string date;
  int pixels = 0;
  bool sphere = false;
  double fullOpenAmmeter = 0.0;
  double startRadiance = 0.0;
  double endRadiance = 0.0;
  bool summaryFailed = false;
};

CHaldenCalibrateThread::CHaldenCalibrateThread(CScheduler& owner, SchedulerEventPtr abort)
    : CImagerModeThread(owner, std::move(abort), kClassName) {}

// The thread is ended here, while this class's part of the object still exists; in the base
// destructor it would already be gone under a running ScheduleThread.
CHaldenCalibrateThread::~CHaldenCalibrateThread() {
  CScheduleThreadBase::EndThread();
}

// Project, devices and settings are fetched once, so that all records work with the same ones. A
// run that has begun closes in one of three ways: without a closing text after a late abort, with
// the completion messages, or with the error text. Each disconnects before FinishRun.
void CHaldenCalibrateThread::ScheduleThread() {
  Run run;
  if (!BeginCalibrationRun(run.date)) return;
  run.project = m_pOwner.GetProject();
  run.instrument = m_pOwner.GetInstrument();
  run.camera = m_pOwner.GetCamera();
  run.calibration = m_pOwner.GetCalibrationSettings();
  run.sphere = run.calibration.LightSource == kSchedulerLightSourceSphere;
  m_pOwner.m_ScheduleQueue.Reset();
  SendStatusText(kStatusOpen, "Starting calibration acquisition.\n");

  Outcome outcome = Outcome::Next;
  if (!run.project || !run.camera || !run.instrument) {
    LogError(kProc, "No camera to calibrate.");
    outcome = Outcome::Error;
  } else if (run.project->calibrationInfo) {
    for (const auto& record : *run.project->calibrationInfo) {
      const auto* camera = AsCameraRecord(record.get());
      // The loop goes on after a wrong record, so each one is logged. Its null is stored too,
      // which keeps size() + 1 equal to the record's place in the project; Outcome::Error keeps
      // the code below from using the null.
      if (!camera) {
        // A photometer record cannot be run here; nothing is captured.
        LogError(kProc, "Calibration configuration %zu is not a camera configuration.",
                 run.records.size() + 1);
        outcome = Outcome::Error;
      }
      run.records.push_back(camera);
    }
  }
  if (outcome == Outcome::Next) {
    run.pixels = run.camera->GetNumberPixels();
    double total = 0.0;
    for (const auto* r : run.records) total += CalibrationCollectionMs(*r, run.pixels);
    SendStatusText(kStatusOpen, "%s",
                   FormatCollectionTime("Estimated total collection time:", total).c_str());
    SendOverlayText("", kOverlayFadeOut);
    m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1), 0);
    for (size_t n = 1; n <= run.records.size() && outcome == Outcome::Next; ++n)
      outcome = RunRecord(run, n);
  }

  // Quiet comes from an abort seen after a record was completed. Disconnect then gets FALSE,
  // whatever GetDisconnectAll says.
  if (outcome == Outcome::Quiet) {
    m_pOwner.Disconnect(FALSE);
    FinishRun();
    return;
  }
  if (outcome == Outcome::Next && !run.summaryFailed) {
    m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1), 100);
    SendOverlayText("CALIBRATION\nACQUISITION\nCOMPLETE", kOverlayShow);
    SendStatusText(kStatusOpen, "Finished all calibration configurations.\n");
  } else {
    // A lost summary is an error of the run, not a finished calibration.
    SendStatusText(kStatusOpen, "Errors encountered. See logfile for details.");
  }
  m_pOwner.Disconnect(m_pOwner.GetDisconnectAll());
  FinishRun();
}

// Takes record n, counted from 1. A step that fails returns Error, which keeps ScheduleThread from
// starting the records after it.
CHaldenCalibrateThread::Outcome CHaldenCalibrateThread::RunRecord(Run& run, size_t n) {
  const size_t N = run.records.size();
  const int ni = static_cast<int>(n), Ni = static_cast<int>(N);
  SendStatusText(kStatusOpen, "Starting calibration configuration %d of %d.\n", ni, Ni);
  const SYSTEMTIME start = GetUtcSystemTime();
  const _CRVCAL_HALDEN_STRUCT record = *run.records[n - 1];
  const _CRVCAL_HALDEN_STRUCT* previous = n > 1 ? run.records[n - 2] : nullptr;
  SendStatusText(kStatusOpen, "%s",
                 FormatCollectionTime("Estimated collection time:",
                                      CalibrationCollectionMs(record, run.pixels))
                     .c_str());
  if (IsAborted()) return Outcome::Error;

  CCameraBase& camera = *run.camera;
  CInstrumentBase& instrument = *run.instrument;
  const SCHEDULER_PROJECT& project = *run.project;
  auto attenuator = m_pOwner.Host().GetAttenuator();
  auto sphere = m_pOwner.Host().GetSphere();
  const bool absolute = IsAbsolute(&record);
  if (run.sphere && (!attenuator || !sphere)) {
    LogError(kProc, "The calibration bench has no variable attenuator or integrating sphere.");
    return Outcome::Error;
  }

  // The ammeter is read once at the start of each series of absolute records: for absolute,
  // absolute, plain, absolute that is before the first and the fourth. The attenuator is opened
  // fully for the reading and closed again before the record's own position is sent.
  if (run.sphere && absolute && !IsAbsolute(previous)) {
    SendStatusText(kStatusOpen,
                   "Setting variable attenuator to full open for an ammeter reading ... ");
    if (!attenuator->MoveToZero()) {
      SendStatusText(kStatusClose, "Error.\n");
      return Outcome::Error;
    }
    SendStatusText(kStatusClose, "Done.\n");
    run.fullOpenAmmeter = sphere->ReadAmmeter();
    SendStatusText(kStatusOpen, "Setting variable attenuator to full close before continuing ... ");
    if (!attenuator->MoveToMax()) {
      SendStatusText(kStatusClose, "Error.\n");
      LogError(kProc, "Error setting variable attenuator to full closed after an ammeter reading.");
      return Outcome::Error;
    }
    SendStatusText(kStatusClose, "Done.\n");
  }

  // The move is only started here. Camera, filter and lamp are set while it runs, and
  // WaitForAttenuator later learns the result through these two events.
  auto moved = AutoEvent();
  auto moveFailed = AutoEvent();
  if (run.sphere) {
    SendStatusText(kStatusOpen, "Sending the variable attenuator to %d.\n", record.LbsSetting);
    if (!attenuator->MoveToAsync(record.LbsSetting, moved, moveFailed, m_hAbort)) {
      LogError(kProc, "Error setting the variable attenuator position.");
      return Outcome::Error;
    }
  }

  if (!ApplyCameraSettings(run, record)) return Outcome::Error;

  SendStatusText(kStatusOpen, "Setting new camera parameters ... ");
  if (!camera.ConfigureCamera()) {
    SendStatusText(kStatusClose, "Error.\n");
    LogError(kProc, "Error configuring camera.");
    return Outcome::Error;
  }
  SendStatusText(kStatusClose, "Done.\n");

  auto locked = AutoEvent();
  auto lockFailed = AutoEvent();
  const bool cooling = camera.IsCoolerEnabled() != FALSE;
  // Split like the attenuator move: watching starts here, and WaitForCooling further down holds
  // the exposure back until it has succeeded.
  if (cooling) WatchCooling(run.camera, locked, lockFailed);

  // A dark record may name a filter of its own for the wheel; with DarkFilterLabel empty it uses
  // FilterLabel like the others.
  const bool dark = record.ShutterPos == 0;
  const std::string& label =
      dark && !record.DarkFilterLabel.empty() ? record.DarkFilterLabel : record.FilterLabel;
  const int filterIndex = project.filters.FindFilter(label);
  if (filterIndex < 0) {
    // Neither the wheel, the image nor the radiance may use a filter that
    // is not there.
    LogError(kProc, "Filter \"%s\" is not in the filter list.", label.c_str());
    return Outcome::Error;
  }
  const double wavelength = project.filters.GetFilterWavelength(filterIndex);
  if (ChangeToFilter(instrument, filterIndex) != Step::Done) return Outcome::Error;

  if (run.sphere) {
    if (SetLamp(*sphere, run.calibration, record.LampPower) != Step::Done) return Outcome::Error;
    if (WaitForAttenuator(*moved, *moveFailed) != Step::Done) return Outcome::Error;
  }

  if (cooling && WaitForCooling(*locked, *lockFailed) != Step::Done) return Outcome::Error;

  const std::string folder = CombineFolderPath(run.calibration.OutputRootPath, record.OutputSubdir);
  camera.SetOutputFile(CombinePath(folder, CalibrationFileTemplate(record, run.date)), TRUE, FALSE,
                       FALSE, FALSE, run.calibration.OutputRootPath);
  m_pOwner.SetDark(dark ? TRUE : FALSE);

  if (record.BinningFactor < 1) {
    LogError(kProc, "A binning of %d is not valid.", record.BinningFactor);
    return Outcome::Error;
  }
  const std::string gain = camera.GetPreampGainName(record.PreampGainIndex);
  if (!camera.SetupExposureCont(record.ExposureMs, record.BinningFactor, gain, record.EmGainIndex,
                                record.NumExp, nullptr)) {
    LogError(kProc, "Error setting up the exposure.");
    return Outcome::Error;
  }
  camera.SetFilterIndex(filterIndex);

  // This acquisition is not run itself; it only hands values to FillImageInfo. The shutter and the
  // CCD temperature are set after that call, so that the record's and the camera's own values
  // stand.
  ACQUISITION acquisition;
  acquisition.Filter = record.FilterLabel;
  acquisition.DarkFrame = 0;
  acquisition.Exposure = record.ExposureMs;
  acquisition.NumExposures = 1;
  acquisition.Binning = record.BinningFactor;
  acquisition.EMGain = -1;
  acquisition.GateTime = 12;
  acquisition.NumGates = 1;
  acquisition.FoV = -1.0;
  IMAGE_INFO info;
  RECORD_SOURCES sources;
  sources.site = &project.site;
  sources.filters = &project.filters;
  sources.instrument = &instrument;
  auto log = m_pOwner.Log();
  sources.log = log.get();
  FillImageInfo(&info, acquisition, dark ? TRUE : FALSE, &start, sources);
  info.ShutterOpen = record.ShutterPos;
  camera.GetTemp(info.CCDTemperature);

  // Dark records are read as well, but the summary below is written only for those that are not
  // dark.
  const bool bracket = run.sphere && absolute;
  if (bracket) run.startRadiance = sphere->ReadRadiance(wavelength);

  SendStatusText(kStatusOpen, "Capturing %d frames for calibration configuration %d of %d ... ",
                 record.NumExp, ni, Ni);
  auto done = AutoEvent();
  if (!camera.StartAcquisition(m_hAbort.get(), done.get(), info, m_pOwner.Messages().GetOwner())) {
    SendStatusText(kStatusClose, "Error.\n");
    LogError(kProc, "Error starting the acquisition.");
    return Outcome::Error;
  }
  bool aborted = false;
  bool saved = true;
  // A result of 0 means the abort; anything else is taken as the end of the acquisition. The wait
  // has no time limit, so a long exposure series cannot run into one.
  if (WaitWithAbort({done.get()}, platform::Event::kInfinite) != 0) {
    saved = CloseAcquisitionStatus(kProc, camera, " Done.");
  } else {
    aborted = true;
    SendStatusText(kStatusClose, "Aborting.");
    EndAfterAbort(run.camera, done, "Error waiting for camera threads to end.");
  }
  if (bracket) run.endRadiance = sphere->ReadRadiance(wavelength);
  if (aborted) return Outcome::Error;
  // Frames that are not on disk calibrate nothing: no summary for them,
  // and the run is not complete.
  if (!saved) return Outcome::Error;

  if (bracket && !dark) {
    // A failed summary does not stop the run, since the frames are saved. The flag makes
    // ScheduleThread close with the error text after the remaining records.
    if (!WriteSummary(run, record, wavelength)) run.summaryFailed = true;
    run.startRadiance = run.endRadiance = 0.0;
  }
  // Rounded to whole percent: three records give 33, 67 and 100.
  m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1),
                           static_cast<intptr_t>(std::floor(n * 100.0 / N + 0.5)));
  // The record is complete here, so an abort ends the run without the error text. An abort during
  // the capture has already returned Error.
  if (IsAborted()) return Outcome::Quiet;
  LogInfo(kProc, "Finished calibration configuration %d of %d.", ni, Ni);
  return Outcome::Next;
}

// The vendor's calibrate function changes a copy of the current settings, and only SetSettings
// gives that copy to the camera. False makes RunRecord give up before the camera is configured.
bool CHaldenCalibrateThread::ApplyCameraSettings(Run& run, const _CRVCAL_HALDEN_STRUCT& r) {
  CCameraBase& camera = *run.camera;
  auto current = camera.GetSettings();
  std::shared_ptr<_CAMERA_SETTINGS> copy =
      current ? std::shared_ptr<_CAMERA_SETTINGS>(CopyCameraRecord(*current)) : nullptr;
  const int type = camera.GetCameraType();
  auto vendor = FindCameraVendor(type);
  if (!vendor || !vendor->calibrate) {
    LogError(kProc, "Camera not supported by calibration mode.");
    return false;
  }
  bool ok = false;
  if (copy) {
    CAMERA_CALIBRATION_SETUP setup;
    setup.ReadoutMode = r.ReadoutMode;
    setup.ReadoutPort = r.ReadoutPort;
    setup.ReadoutSpeed = r.ReadoutSpeed;
    setup.CcdTemperature = r.CcdTemperature;
    setup.PbcSetting = r.PbcSetting;
    setup.EmGainIndex = r.EmGainIndex;
    const CalibrationApply applied =
        vendor->calibrate(camera, *copy, setup, [this](const char* message) {
          SendStatusText(kStatusClose, "Error.\n");
          LogError(kProc, "%s", message);
        });
    // Refused returns before SetSettings, so the changed copy is dropped. A result that is neither
    // Refused nor Applied still hands over a copy of the right type, but the function returns
    // false.
    if (applied == CalibrationApply::Refused) return false;
    ok = applied == CalibrationApply::Applied;
  }
  if (!copy || copy->CameraType != type) {
    LogError(kProc, "The camera's settings do not match its type %d.", type);
    return false;
  }
  camera.SetSettings(copy);
  return ok;
}

std::string RadianceSummaryFileName(const _CRVCAL_HALDEN_STRUCT& record) {
  // The record's name from the configuration file, cleaned as for images.
  return SanitizeOutputNamePart(record.Name) + ".out";
}

bool CHaldenCalibrateThread::WriteSummary(Run& run, const _CRVCAL_HALDEN_STRUCT& record,
                                          double wavelength) {
  std::string folder = run.calibration.AbsOutSubdirPath;
  if (folder.empty()) {
    // A relative folder would land wherever the program was started.
    folder = (platform::CommonAppDataFolder() / "Velmar Verizireda" / "Corvane" / "Calibration")
                 .string();
    LogWarning(kProc, "No folder for the radiance summaries is set; writing into \"%s\".",
               folder.c_str());
  }
  const std::string path = CombinePath(folder, RadianceSummaryFileName(record));
  // The file name comes from a record, so the finished path must lie below the folder before
  // anything is created.
  if (!IsPathUnderRoot(path, folder)) {
    LogError(kProc, "Summary path outside its folder - \"%s\"", path.c_str());
    return false;
  }
  if (!platform::CreateFolderWithParents(GetPathFolder(path))) {
    LogError(kProc, "Error creating the folder of \"%s\".", path.c_str());
    return false;
  }
  // Calculated for each record anew: the ammeter reading may stem from an earlier record of the
  // series, while the wavelength is that of this record's filter.
  auto sphere = m_pOwner.Host().GetSphere();
  const double full = sphere ? sphere->CalculateRadiance(run.fullOpenAmmeter, wavelength) : 0.0;
  if (!platform::WriteFileAtomically(
          path, RadianceSummaryText(run.startRadiance, run.endRadiance, full))) {
    LogError(kProc, "Error opening output file for writing - \"%s\"", path.c_str());
    return false;
  }
  return true;
}

// Registers a factory, not a thread: an object is made only when the factory is called, and it
// takes over the abort event passed in.
void RegisterHaldenCalibrateThread() {
  RegisterModeThread(kModeImagerCalibrate, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CHaldenCalibrateThread>(owner, std::move(abort));
  });
}
