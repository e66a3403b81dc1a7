#include "ui/frame/FrameCommands.h"

#include <QApplication>
#include <QDialog>

#include "app/CalibrationChoice.h"
#include "app/CalibrationHandover.h"
#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "app/project/ProjectEdits.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/GlobalFunctions.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/dialogs/CameraTabDlg.h"
#include "cameras/picam/PicamSettings.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "hardware/dialogs/InstrumentSettingsDlg.h"
#include "hardware/filters/FilterSetup.h"
#include "hardware/filters/dialogs/FilterDialogs.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/serial/ComPortDiscovery.h"
#include "photometry/calibration/CalFile.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "photometry/calibration/dialogs/CalibrationCollectionDlg.h"
#include "photometry/calibration/dialogs/CalibrationHardwareDlg.h"
#include "photometry/calibration/dialogs/CalibrationJobDlgs.h"
#include "photometry/counter/C8855Counter.h"
#include "photometry/counter/Photometer.h"
#include "platform/Prompt.h"
#include "scheduler/dialogs/AcquisitionDlgs.h"
#include "scheduler/dialogs/ManualAcquisitionDlg.h"
#include "scheduler/dialogs/ScheduleDlg.h"
#include "scheduler/dialogs/SiteParametersDlg.h"
#include "ui/CameraSettingsPages.h"
#include "ui/dialogs/AppSettingsDlg.h"
#include "ui/dialogs/OutputSettingsDlgs.h"
#include "ui/frame/FrameRules.h"
#include "ui/view/CorvaneView.h"

namespace {

// The operator sees that the window is busy for the length of a command.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

bool Accepted(QDialog& dialog) {
  return RunDialogModal(dialog) == QDialog::Accepted;
}

// The four lines a settings command writes at debug level.
struct SettingsLog {
  std::shared_ptr<CLogFile> log;
  const char *editing, *okay, *cancel, *finished;
  void Line(const char* text) const {
    if (log && text) log->LogDebug("%s", text);
  }
};

std::string PicamName(const std::shared_ptr<_CAMERA_SETTINGS>& record) {
  auto* picam = dynamic_cast<const _PICAM_SETTINGS*>(record.get());
  return picam ? picam->CameraName : std::string();
}

}  // namespace

std::function<CC8855Counter*()> CFrameCommands::ProgramCounter() {
  auto photometer = m_host.scheduler.Host().GetPhotometerDevice();
  return [photometer]() -> CC8855Counter* { return &photometer->GetCounter(); };
}

void CFrameCommands::OnHomeStart() {
  CCorvaneAppCore& app = m_host.app;
  if (app.IsCalibrationMode()) {
    // The dialog starts the calibrate mode itself. It opens without a
    // project too: the parsed records then go to a scratch one.
    CCorvaneDoc* doc = m_host.document();
    std::unique_ptr<CCorvaneDoc> scratch;
    if (!doc) {
      scratch = std::make_unique<CCorvaneDoc>(app);
      doc = scratch.get();
    }
    auto context =
        std::make_shared<CInstrumentCalFileContext>(theInstrument.Get(), doc->m_filterList);
    CAppCalibrationHandover handover(*doc, [this](int mode, bool calibration, bool all) {
      return m_host.scheduler.StartSchedule(mode, calibration, all);
    });
    CStartingCalibrationDlg dlg(app.Settings().InputFilePath, context, handover, app.GetLog());
    RunDialogModal(dlg);
    return;
  }
  WaitCursor wait;
  if (!m_host.document()) return;
  auto log = app.GetLog();
  if (log) log->LogInfo("CMainFrame::OnHomeStart() User has started a schedule mode acquisition.");
  auto instrument = theInstrument.Get();
  if (!instrument) return;
  const auto mode = frame::RunModeFor(frame::RunCommand::Run, instrument->GetModel());
  if (!mode) {
    if (log) log->LogError("%s", frame::NoCaseError(frame::RunCommand::Run).c_str());
    return;
  }
  m_host.scheduler.StartSchedule(*mode, false, false);
}

bool CFrameCommands::RunManualDialog(CCorvaneDoc& doc, bool continuous, bool keepCameraSettings) {
  CCorvaneAppCore& app = m_host.app;
  const APP_SETTINGS& settings = app.Settings();
  auto instrument = theInstrument.Get();
  auto camera = instrument ? instrument->GetCamera() : nullptr;
  const bool wasOpen = camera && camera->IsCameraOpen();
  std::shared_ptr<_CAMERA_SETTINGS> saved;
  if (keepCameraSettings && camera && camera->GetCameraType() != 0) saved = camera->GetSettings();
  camera.reset();

  MANUAL_DIALOG_CONTEXT ctx;
  ctx.Acquisition =
      ReadAcquisitionDialogContext(doc.m_filterList.GetFilterLabels(), settings.CalibrationMode);
  ctx.SphereLightSource = settings.LightSource == kLightSourceSphereOptics;
  ctx.VAMaxSteps = settings.VAMaxSteps;
  ctx.StoredAcquisitionNumber = doc.GetAcquireSettings().AcquisitionNumber;
  auto log = app.GetLog();
  CManualAcquisitionDlg dlg(continuous ? doc.GetContinuousSettings() : doc.GetAcquireSettings(),
                            continuous, ctx, log.get(), nullptr,
                            StandardCameraPages(ProgramCounter()));
  const bool ok = Accepted(dlg);
  if (ok) {
    ApplyManualSettingsEdit(doc, dlg.GetSettings());
    (continuous ? m_bContinuousConfigured : m_bAcquireConfigured) = true;
  } else if (instrument && !wasOpen) {
    // The dialog may have opened the camera to show its page.
    if (auto now = instrument->GetCamera()) now->CloseCamera();
  }
  // The dialog may have applied its values to the live camera; only the
  // manual settings keep them.
  if (saved && instrument)
    if (auto now = instrument->GetCamera()) now->SetSettings(saved);
  return ok;
}

void CFrameCommands::StartManual(bool continuous) {
  const bool configured = continuous ? m_bContinuousConfigured : m_bAcquireConfigured;
  if (!configured) {
    CCorvaneDoc* doc = m_host.document();
    if (!doc || !RunManualDialog(*doc, continuous, false)) return;
  }
  auto instrument = theInstrument.Get();
  if (!instrument) return;
  auto log = m_host.app.GetLog();
  if (log)
    log->LogInfo(continuous ? "CMainFrame::OnHomeStartfocus() User has started a focus mode "
                              "acquisition."
                            : "CMainFrame::OnHomeStartacquire() User has started an acquire mode "
                              "acquisition.");
  const auto command =
      continuous ? frame::RunCommand::RunContinuous : frame::RunCommand::RunAcquire;
  const auto mode = frame::RunModeFor(command, instrument->GetModel());
  if (!mode) {
    if (log) log->LogError("%s", frame::NoCaseError(command).c_str());
    return;
  }
  m_host.scheduler.StartSchedule(*mode, m_host.app.IsCalibrationMode(), false);
}

void CFrameCommands::EditManual(bool continuous) {
  if (CCorvaneDoc* doc = m_host.document()) RunManualDialog(*doc, continuous, true);
}

void CFrameCommands::OnHomeStop() {
  WaitCursor wait;
  if (auto log = m_host.app.GetLog())
    log->LogInfo("CMainFrame::OnHomeStop() User has stopped a schedule mode acquisition.");
  m_host.scheduler.Stop();
}

void CFrameCommands::OnHomeDisconnect() {
  WaitCursor wait;
  if (m_host.scheduler.GetConnectionState() == 2) m_host.scheduler.OnHomeDisconnect();
}

void CFrameCommands::OnIsCharacterization() {
  auto instrument = theInstrument.Get();
  if (!instrument) return;
  const auto mode =
      frame::RunModeFor(frame::RunCommand::IsCharacterization, instrument->GetModel());
  if (!mode) return;
  if (auto log = m_host.app.GetLog())
    log->LogInfo(
        "CMainFrame::OnIsCharacterization() User has started an integrating sphere "
        "characterization.");
  m_host.scheduler.StartSchedule(*mode, m_host.app.IsCalibrationMode(), false);
}

void CFrameCommands::OnEphemOverride() {
  m_host.app.SetEphemerisOverride(!m_host.app.IsEphemerisOverridden());
}

void CFrameCommands::OnEphemGood() {
  m_host.app.SetEphemerisOverrideState(1);
}

void CFrameCommands::OnEphemBad() {
  m_host.app.SetEphemerisOverrideState(0);
}

void CFrameCommands::OnHomeTest() {
  // The test writes its findings to the log; leaving the scope stops the
  // counting and closes the unit.
  CC8855Counter counter;
  for (BOOL reset : {TRUE, FALSE, FALSE, TRUE}) counter.Test(reset);
}

void CFrameCommands::OnAppSettings() {
  const AppSettingsOutcome outcome = RunAppSettings(nullptr, m_host.app);
  if (!outcome.Accepted) return;
  if (outcome.CalibrationModeChanged) m_host.view.OnCalibrationModeChanged();
  m_host.showSetupCategory();
}

void CFrameCommands::OnSettingsDataOutput() {
  if (CCorvaneDoc* doc = m_host.document())
    RunDataOutputSettings(nullptr, *doc, m_host.view.GetDisplayMode(), m_host.app.GetLog().get());
}

void CFrameCommands::OnSiteconfig() {
  const SettingsLog lines{m_host.app.GetLog(),
                          "CMainFrame::OnSiteconfig() User editing site configuration",
                          "CMainFrame::OnSiteconfig() User pressed okay from site configuration",
                          "CMainFrame::OnSiteconfig() User pressed cancel from site configuration",
                          "CMainFrame::OnSiteconfig() Finished editing site parameters"};
  CCorvaneDoc* doc = m_host.document();
  if (!doc) return;
  lines.Line(lines.editing);
  CSiteParametersDlg dlg;
  dlg.SetSite(doc->m_siteParameters);
  if (Accepted(dlg)) {
    lines.Line(lines.okay);
    CSiteParameters site = doc->m_siteParameters;
    dlg.ApplyTo(site);
    ApplySiteEdit(*doc, site);
    m_host.invalidate();
  } else {
    lines.Line(lines.cancel);
  }
  lines.Line(lines.finished);
}

void CFrameCommands::OnSettingsInstrument() {
  const SettingsLog lines{
      m_host.app.GetLog(), "CMainFrame::OnSettingsInstrument() User editing instrument settings.",
      "CMainFrame::OnSettingsInstrument() User pressed okay from instrument settings.",
      "CMainFrame::OnSettingsInstrument() User pressed cancel from instrument settings.",
      "CMainFrame::OnSettingsInstrument() Finished editing instrument settings."};
  auto* pages = new CCameraSettingsTabCtrl(StandardCameraPages(ProgramCounter()));
  CInstrumentSettingsDlg dlg(nullptr, pages);
  // The dialog may switch the instrument's camera while it is open: what it
  // had is kept for Cancel.
  int typeBefore = 0;
  std::shared_ptr<_CAMERA_SETTINGS> settingsBefore;
  std::string nameBefore;
  if (auto instrument = theInstrument.Get()) {
    dlg.SetInstrumentSettings(instrument->GetInstrumentSettings());
    typeBefore = instrument->GetCameraType();
    if (auto camera = instrument->GetCamera(); camera && typeBefore != 0)
      settingsBefore = camera->GetSettings();
    if (typeBefore == 4) nameBefore = PicamName(settingsBefore);
  }
  lines.Line(lines.editing);
  if (Accepted(dlg)) {
    lines.Line(lines.okay);
    WaitCursor wait;
    const _INSTRUMENT_SETTINGS chosen = dlg.GetInstrumentSettings();
    int type = 0;
    std::shared_ptr<_CAMERA_SETTINGS> cameraSettings;
    if (auto instrument = theInstrument.Get()) {
      type = instrument->GetCameraType();
      if (auto camera = instrument->GetCamera()) cameraSettings = camera->GetSettings();
    }
    m_host.app.CreateInstrument(chosen.Type, chosen.FilterWheelVersion);
    if (auto instrument = theInstrument.Get()) {
      instrument->SetInstrumentSettings(chosen);
      instrument->SetCameraType(type);
      if (cameraSettings)
        if (auto camera = instrument->GetCamera()) camera->SetSettings(cameraSettings);
    }
    auto log = m_host.app.GetLog();
    CCorvaneDoc* doc = m_host.document();
    const auto update =
        frame::DecideManualCameraUpdate(type, typeBefore, nameBefore, PicamName(cameraSettings));
    if (update.clearConfigured) m_bContinuousConfigured = m_bAcquireConfigured = false;
    if (update.copy && doc) {
      CManualSettings acquire = doc->GetAcquireSettings();
      CManualSettings continuous = doc->GetContinuousSettings();
      const bool copied = frame::CopyCameraIntoManual(acquire, type, cameraSettings.get());
      frame::CopyCameraIntoManual(continuous, type, cameraSettings.get());
      if (!copied && log)
        log->LogError("CMainFrame::OnSettingsInstrument() Missing handler for camera type.");
      doc->SetAcquireSettings(acquire);
      doc->SetContinuousSettings(continuous);
    }
    if (const auto mode = frame::DisplayModeForModel(chosen.Model))
      m_host.view.SetDisplayMode(*mode);
    else if (log)
      log->LogError("CMainFrame::OnSettingsInstrument() No case for current instrument type.");
    m_host.updateRibbonCategories();
    if (doc) doc->SetModifiedFlag();
  } else {
    lines.Line(lines.cancel);
    if (auto instrument = theInstrument.Get()) {
      instrument->SetCameraType(typeBefore);
      if (typeBefore != 0 && settingsBefore)
        if (auto camera = instrument->GetCamera()) camera->SetSettings(settingsBefore);
    }
  }
  lines.Line(lines.finished);
}

void CFrameCommands::OnSettingsFilter() {
  const SettingsLog lines{
      m_host.app.GetLog(), "CMainFrame::OnSettingsFilter() User editing filter configuration",
      "CMainFrame::OnSettingsFilter() User pressed okay from filter configuration",
      "CMainFrame::OnSettingsFilter() User pressed cancel from filter configuration",
      "CMainFrame::OnSettingsFilter() User finished editing filter configuration"};
  CCorvaneDoc* doc = m_host.document();
  if (!doc) return;
  lines.Line(lines.editing);
  auto instrument = theInstrument.Get();
  const int positions =
      instrument ? instrument->GetInstrumentSettings().NumberOfFilters : kNoInstrument;
  instrument.reset();
  CFilterSetupDlg dlg(doc->m_filterList, positions);
  if (Accepted(dlg)) {
    lines.Line(lines.okay);
    const CFilterList edited = dlg.GetFilterList();
    // A declined warning leaves the project as it was: nothing replaced,
    // nothing rebuilt, nothing marked.
    if (RemovedFilterLabels(doc->m_filterList, edited).empty() ||
        platform::GetPrompt().Ask("Acquisition and schedule configuration may be affected by "
                                  "these changes. Do you wish to continue?",
                                  "Corvane", platform::MB_OKCANCEL) == platform::IDOK) {
      ApplyFilterEdit(*doc, edited);
      m_host.view.SetFilterCount(doc->m_filterList.GetCount());
      m_host.view.CreateDisplayControls();
      m_host.invalidate();
      doc->SetModifiedFlag();
    }
  } else {
    lines.Line(lines.cancel);
  }
  lines.Line(lines.finished);
}

void CFrameCommands::OnAcquisitionConfig() {
  const SettingsLog lines{
      m_host.app.GetLog(),
      "CMainFrame::OnAcquisitionConfig() User editing acquisition configuration",
      "CMainFrame::OnAcquisitionConfig() User pressed okay from acquisition configuration",
      "CMainFrame::OnAcquisitionConfig() User pressed cancel from acquisition configuration",
      "CMainFrame::OnAcquisitionConfig() User finished editing acquisition configuration"};
  CCorvaneDoc* doc = m_host.document();
  if (!doc) return;
  lines.Line(lines.editing);
  auto log = m_host.app.GetLog();
  auto ctx = ReadAcquisitionDialogContext(doc->m_filterList.GetFilterLabels(),
                                          m_host.app.IsCalibrationMode());
  CAcquisitionSetupDlg dlg(ctx, log.get());
  dlg.SetList(CAcquisitionList::CopyForModel(doc->m_acquisitionList, ctx.Model, log.get()));
  if (Accepted(dlg)) {
    lines.Line(lines.okay);
    // As with the filters, a declined warning changes nothing.
    if (RemovedLabels(doc->m_acquisitionList, dlg.GetList()).empty() ||
        platform::GetPrompt().Ask(
            "Schedule configuration may be affected by these changes. Do you wish to continue?",
            "Corvane", platform::MB_OKCANCEL) == platform::IDOK)
      ApplyAcquisitionEdit(*doc, dlg.GetList());
  } else {
    lines.Line(lines.cancel);
  }
  lines.Line(lines.finished);
}

void CFrameCommands::OnSettingsSchedule() {
  EditSchedule(static_cast<int>(ScheduleKind::Main));
}

void CFrameCommands::OnSettingsPreSchedule() {
  EditSchedule(static_cast<int>(ScheduleKind::Pre));
}

void CFrameCommands::OnSettingsPostSchedule() {
  EditSchedule(static_cast<int>(ScheduleKind::Post));
}

void CFrameCommands::EditSchedule(int which) {
  const auto kind = static_cast<ScheduleKind>(which);
  auto log = m_host.app.GetLog();
  const SettingsLog lines =
      kind == ScheduleKind::Pre
          ? SettingsLog{log,
                        "CMainFrame::OnSettingsPreSchedule() User editing pre-schedule settings.",
                        "CMainFrame::OnSettingsPreSchedule() User pressed okay from pre-schedule "
                        "settings.",
                        "CMainFrame::OnSettingsPreSchedule() User pressed cancel from "
                        "pre-schedule settings.",
                        "CMainFrame::OnSettingsPreSchedule() Finished editing pre-schedule "
                        "settings."}
      : kind == ScheduleKind::Post
          ? SettingsLog{log,
                        "CMainFrame::OnSettingsPostSchedule() User editing post-schedule settings.",
                        "CMainFrame::OnSettingsPostSchedule() User pressed okay from "
                        "post-schedule settings.",
                        "CMainFrame::OnSettingsPostSchedule() User pressed cancel from "
                        "post-schedule settings.",
                        "CMainFrame::OnSettingsPostSchedule() Finished editing post-schedule "
                        "settings."}
          : SettingsLog{log, "CMainFrame::OnSettingsSchedule() User editing schedule settings.",
                        "CMainFrame::OnSettingsSchedule() User pressed okay from schedule "
                        "settings.",
                        "CMainFrame::OnSettingsSchedule() User pressed cancel from schedule "
                        "settings.",
                        "CMainFrame::OnSettingsSchedule() Finished editing schedule settings."};
  CCorvaneDoc* doc = m_host.document();
  if (!doc) return;
  lines.Line(lines.editing);
  auto instrument = theInstrument.Get();
  const auto settings = instrument ? instrument->GetInstrumentSettings() : _INSTRUMENT_SETTINGS{};
  instrument.reset();
  CScheduleDlg dlg(doc->m_acquisitionList, settings.Model, settings.Type, log.get());
  dlg.SetScheduleQueue(ProjectQueue(*doc, kind), ProjectQueueMode(*doc, kind));
  if (Accepted(dlg)) {
    lines.Line(lines.okay);
    ApplyScheduleEdit(*doc, kind, dlg.GetScheduleQueue(), dlg.GetScheduleMode());
  } else {
    lines.Line(lines.cancel);
  }
  lines.Line(lines.finished);
}

void CFrameCommands::OnCalibrationHardware() {
  CCorvaneAppCore& app = m_host.app;
  CAppSchedulerHost& bench = m_host.scheduler.Host();
  std::shared_ptr<IIntegratingSphere> rig = bench.GetSphere();
  std::shared_ptr<CVariableAttenuator> attenuator = bench.GetAttenuatorDevice();
  std::vector<int> ports;
  EnumerateComPorts(ports);
  std::map<short, std::string> gpib;
  CGlobalFunctions::GetGpibDevices(dynamic_cast<CIntegratingSphere*>(rig.get()), 0, gpib);
  CCalibrationHardwareDlg dlg(CalibrationChoiceFromSettings(app.Settings()), *rig, *attenuator,
                              ports, gpib);
  if (!Accepted(dlg)) return;
  ApplyCalibrationChoice(app.Settings(), dlg.Choice());
  app.SaveCalibrationSettings();
}

void CFrameCommands::OnCalibrationSoftware() {
  CCorvaneAppCore& app = m_host.app;
  CCorvaneDoc* doc = m_host.document();
  auto log = app.GetLog();
  auto context = std::make_shared<CInstrumentCalFileContext>(
      theInstrument.Get(), doc ? doc->m_filterList : CFilterList());
  APP_SETTINGS& s = app.Settings();
  CCalibrationCollectionDlg dlg(s.InputFilePath, s.OutputRootPath, s.ErrorLogPath,
                                [context, log](const std::vector<std::string>& files) {
                                  return RunCheckDialog(files, context, log, nullptr);
                                });
  if (!Accepted(dlg)) return;
  const CalibrationCollectionChoice& c = dlg.Choice();
  s.InputFilePath = c.InputFilePath;
  s.OutputRootPath = c.OutputRootPath;
  s.ErrorLogPath = c.ErrorLogPath;
  if (c.AbsOutSubdirPath) s.AbsOutSubdirPath = *c.AbsOutSubdirPath;
  app.SaveCalibrationSettings();
}
