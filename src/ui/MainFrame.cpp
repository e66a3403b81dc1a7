#include "ui/MainFrame.h"

#include <atomic>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/DeviceManagerDlg.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Prompt.h"
#include "scheduler/ephemeris/Ephemeris.h"
#include "scheduler/schedule/SiteParameters.h"
#include "ui/AboutDlg.h"
#include "ui/SetupCommands.h"
#include "ui/frame/FrameCloseSteps.h"
#include "ui/frame/FrameMessages.h"
#include "ui/frame/FrameNotices.h"

CCaptionBar::CCaptionBar(QWidget* parent) : QFrame(parent) {
  setObjectName("captionBar");
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet("#captionBar { background: #fff4c2; }");
  m_text = new QLabel(kCaptionBarText, this);
  m_button = new QPushButton("Open Log Folder", this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->addWidget(m_text, 1);
  layout->addWidget(m_button);
  connect(m_button, &QPushButton::clicked, this, &CCaptionBar::openLogFolder);
  hide();
}

namespace {

// The view's window onto the program and the open project.
class CFrameViewContext final : public IViewContext {
 public:
  CFrameViewContext(CCorvaneAppCore& app, CCorvaneDoc* const& doc) : m_app(app), m_doc(doc) {}
  bool HasDocument() override { return m_doc != nullptr; }
  int FilterCount() override { return m_doc ? m_doc->m_filterList.GetCount() : 0; }
  std::string FilterLabel(int i) override {
    return m_doc ? m_doc->m_filterList.GetFilterLabel(i) : std::string();
  }
  double FilterWavelength(int i) override {
    return m_doc ? m_doc->m_filterList.GetFilterWavelength(i) : 0.0;
  }
  int SystemState() override { return m_app.GetSystemState(); }
  bool CalibrationMode() override { return m_app.IsCalibrationMode(); }
  Site SiteInfo() override {
    if (!m_doc) return {};
    const CSiteParameters& p = m_doc->m_siteParameters;
    return {p.GetSiteID(),    p.GetLatitude(), p.GetLongitude(),
            p.GetElevation(), p.GetPressure(), p.GetTemperature()};
  }
  SunMoon Ephemeris() override {
    if (!m_doc) return {};
    CEphemeris ephemeris(&m_doc->m_siteParameters);
    return {ephemeris.GetSunElevation(), ephemeris.GetMoonElevation(), ephemeris.GetMoonPhase()};
  }
  std::shared_ptr<CLogFile> Log() override { return m_app.GetLog(); }

 private:
  CCorvaneAppCore& m_app;
  CCorvaneDoc* const& m_doc;
};

// The devices the view's polls read: the program's instrument. The
// calibration bench's rig and attenuator are not part of the program yet.
class CProgramViewDevices final : public IViewDevices {
 public:
  std::shared_ptr<CInstrumentBase> Instrument() override { return theInstrument.Get(); }
  IIntegratingSphere* Sphere() override { return nullptr; }
  bool AttenuatorInitialized() override { return false; }
  bool AttenuatorBusy() override { return false; }
  bool AttenuatorPosition(int&) override { return false; }
};

}  // namespace

// What the frame does with each worker message (UI thread).
class CMainFrame::CMessageHandler final : public IFrameMessageHandler {
 public:
  explicit CMessageHandler(CMainFrame& frame) : m_frame(frame) {}
  void NewImage(std::unique_ptr<CAMERA_IMAGE> image) override {
    m_frame.m_view->OnNewImage(std::move(image));
  }
  void PhotometerDataCont(std::unique_ptr<PHOTOMETER_DATA> data) override {
    m_frame.m_view->OnPhotometerDataCont(std::move(data));
  }
  void PhotometerData(std::unique_ptr<PHOTOMETER_DATA> data, bool final) override {
    m_frame.m_view->OnPhotometerData(std::move(data), final);
  }
  void ClearData(int index) override { m_frame.m_view->OnClearData(index); }
  void ClearAllData() override { m_frame.m_view->OnClearAllData(); }
  void Progress(int index, int percent) override { m_frame.m_view->OnProgress(index, percent); }
  void ExposureStarted(int index, const SYSTEMTIME& end) override {
    m_frame.m_view->OnExposureStarted(index, end);
  }
  void PostToView(platform::Message message) override {
    m_frame.m_view->MessageTarget().Post(std::move(message));
  }
  void SystemState(int state) override {
    m_frame.m_app.SetSystemState(state);
    m_frame.m_view->OnSystemState();
  }
  void StatusText(const std::string& text, bool newLine) override {
    // The log first: it keeps every text even where the list merges lines.
    if (auto log = m_frame.m_app.GetLog()) log->LogStatus("%s", text.c_str());
    m_frame.m_view->AddStatusLine(text, newLine);
  }
  void SchedulerReleased() override {
    m_frame.m_scheduler->CloseAnswered();
    if (m_frame.m_close->OnSchedulerReleased()) m_frame.PostClose();
  }
  void CloseDisconnected() override {
    if (m_frame.m_close->OnDisconnectDone()) m_frame.PostClose();
  }
  void MotorFatal() override { StatusText(kMotorFatalStatus, true); }
  void ShowErrorBar(bool show) override { m_frame.ShowCaptionBar(show); }

 private:
  CMainFrame& m_frame;
};

CMainFrame::CMainFrame(CCorvaneAppCore& app, IProjectFileDialogs& dialogs)
    : m_app(app),
      m_dialogs(dialogs),
      m_scheduler(std::make_unique<CFrameScheduler>(app, m_target)),
      m_closeSteps(std::make_unique<CFrameCloseSteps>(
          *m_scheduler, m_target, [this] { return !m_doc || m_doc->SaveModified(&m_dialogs); })),
      m_close(std::make_unique<CCloseSequence>(*m_closeSteps)),
      m_messageHandler(std::make_unique<CMessageHandler>(*this)) {
  setWindowTitle("Corvane");
  auto* central = new QWidget(this);
  m_captionBar = new CCaptionBar(central);
  m_viewContext = std::make_unique<CFrameViewContext>(m_app, m_doc);
  m_viewDevices = std::make_unique<CProgramViewDevices>();
  m_view = new CCorvaneView(*m_viewContext, *m_viewDevices, central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_captionBar);
  layout->addWidget(m_view, 1);
  setCentralWidget(central);
  connect(m_captionBar, &CCaptionBar::openLogFolder, this, &CMainFrame::OpenLogFolder);
  BuildMenus();
  statusBar();
  resize(1024, 700);
  SetSmartMotorFatalTarget(&m_target);
}

CMainFrame::~CMainFrame() {
  if (GetSmartMotorFatalTarget() == &m_target) SetSmartMotorFatalTarget(nullptr);
  // Its workers end here, while everything they report to still exists.
  m_scheduler.reset();
}

void CMainFrame::PostClose() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainFrame::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&New", QKeySequence::New, this, &CMainFrame::OnFileNew);
  file->addAction("&Open...", QKeySequence::Open, this, &CMainFrame::OnFileOpen);
  file->addAction("&Save", QKeySequence::Save, this, &CMainFrame::OnFileSave);
  file->addAction("Save &As...", this, &CMainFrame::OnFileSaveAs);
  m_recentMenu = file->addMenu("Recent Projects");
  file->addSeparator();
  file->addAction("E&xit", this, &QWidget::close);
  auto* report = new QAction(this);
  report->setShortcut(QKeySequence("Ctrl+Alt+D"));
  report->setShortcutContext(Qt::ApplicationShortcut);
  connect(report, &QAction::triggered, this, [this] { m_app.OnGenerateCrashReport(); });
  addAction(report);
  BuildSetupMenu();
  QMenu* settings = menuBar()->addMenu("&Settings");
  QAction* devices =
      settings->addAction("&Device Manager...", this, &CMainFrame::OnSettingsDeviceManager);
  connect(settings, &QMenu::aboutToShow, this, [this, devices] {
    devices->setEnabled(
        DeviceManagerDialogs::CanEditDeviceManager(m_app.GetSystemState(), GetConnectionState()));
  });
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&About Corvane...", this, &CMainFrame::OnAppAbout);
  RefreshRecentFiles();
}

void CMainFrame::BuildSetupMenu() {
  QMenu* setup = menuBar()->addMenu("Se&tup");
  // The project's setup is edited only while no run uses it.
  auto add = [this, setup](const char* text, std::function<void(CCorvaneDoc&)> run) {
    QAction* a = setup->addAction(text, this, [this, run] {
      if (m_doc && m_app.GetSystemState() != STATE_RUNNING &&
          m_app.GetSystemState() != STATE_STANDBY)
        run(*m_doc);
    });
    connect(setup, &QMenu::aboutToShow, a, [this, a] {
      a->setEnabled(m_doc && m_app.GetSystemState() != STATE_RUNNING &&
                    m_app.GetSystemState() != STATE_STANDBY);
    });
  };
  auto log = [this] { return m_app.GetLog().get(); };
  add("Site Setup...", [this](CCorvaneDoc& doc) { RunSiteSetup(this, doc); });
  add("Acquisition Setup...", [this, log](CCorvaneDoc& doc) {
    RunAcquisitionSetup(this, doc, m_app.IsCalibrationMode(), log());
  });
  setup->addSeparator();
  add("Schedule Configuration...",
      [this, log](CCorvaneDoc& doc) { RunScheduleSetup(this, doc, ScheduleKind::Main, log()); });
  add("Pre-Schedule Configuration...",
      [this, log](CCorvaneDoc& doc) { RunScheduleSetup(this, doc, ScheduleKind::Pre, log()); });
  add("Post-Schedule Configuration...",
      [this, log](CCorvaneDoc& doc) { RunScheduleSetup(this, doc, ScheduleKind::Post, log()); });
  setup->addSeparator();
  add("Edit Acquisition Configuration...",
      [this, log](CCorvaneDoc& doc) { RunManualSetup(this, doc, false, m_app.Settings(), log()); });
  add("Edit Continuous Configuration...",
      [this, log](CCorvaneDoc& doc) { RunManualSetup(this, doc, true, m_app.Settings(), log()); });
}

void CMainFrame::RefreshRecentFiles() {
  m_recentMenu->clear();
  const auto& paths = m_app.GetRecentFiles()->Paths();
  for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
    m_recentMenu->addAction(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(paths[i])),
                            this, [this, i] {
                              if (m_doc && m_doc->OpenRecentFile(i, &m_dialogs)) UpdateTitle();
                              RefreshRecentFiles();
                            });
  }
  m_recentMenu->setEnabled(!paths.empty());
}

void CMainFrame::UpdateTitle() {
  setWindowTitle(
      QString("%1 - Corvane").arg(QString::fromStdString(m_doc ? m_doc->GetTitle() : "")));
}

void CMainFrame::SetDocument(CCorvaneDoc* doc) {
  m_doc = doc;
  if (m_doc) UpdateTitle();
  m_view->OnInitialUpdate();
}

void CMainFrame::UpdateRibbonCategories() {
  // The ribbon itself comes with the displays; this keeps which of its
  // categories are shown.
  QStringList shown;
  if (m_app.IsCalibrationMode())
    shown << "Calibration Setup"
          << "Calibration Utilities";
  else
    shown << "Setup";
  shown << (m_view->GetDisplayMode() == DISPLAY_DATA ? "Data Display" : "Image Display");
  if (m_app.Settings().DebugFlag) shown << "Debugging";
  m_categories = shown;
}

void CMainFrame::ShowCaptionBar(bool show) {
  m_captionBar->setVisible(show);
}

void CMainFrame::ShowMaximized() {
  showMaximized();
}

// The auto-run asks from its own thread: the commands run on the window's
// thread, where the project is copied for the run.
void CMainFrame::OnHomeConnect() {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { OnHomeConnect(); }, Qt::QueuedConnection);
    return;
  }
  m_scheduler->OnHomeConnect();
}

int CMainFrame::GetConnectionState() {
  return m_scheduler->GetConnectionState();
}

bool CMainFrame::StartSchedule(int mode, bool calibration, bool disconnectAll) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [=, this] { StartSchedule(mode, calibration, disconnectAll); }, Qt::QueuedConnection);
    return true;
  }
  return m_scheduler->StartSchedule(mode, calibration, disconnectAll);
}

intptr_t CMainFrame::HandleMessage(platform::Message& message) {
  return DispatchFrameMessage(message, *m_messageHandler);
}

QString CMainFrame::LogFolder() const {
  return QString::fromStdString(m_app.Settings().SysLogPath);
}

void CMainFrame::OpenLogFolder() {
  OpenFolderOrShowPath(LogFolder().toStdString(), LaunchFolder, platform::GetPrompt());
}

void CMainFrame::OnFileNew() {
  if (m_doc && m_doc->OnFileNew(&m_dialogs)) UpdateTitle();
  RefreshRecentFiles();
}

void CMainFrame::OnFileOpen() {
  if (!m_doc) return;
  CChosenPathDialogs dialogs(m_dialogs);
  if (m_doc->OnFileOpen(dialogs))
    UpdateTitle();
  else if (dialogs.chosen && !m_doc->GetLoadError().empty())
    ReportProjectNotOpened(*dialogs.chosen, m_doc->GetLoadError(), m_app.GetLog().get(),
                           platform::GetPrompt());
  RefreshRecentFiles();
}

void CMainFrame::OnFileSave() {
  if (m_doc && m_doc->OnFileSave(m_dialogs)) UpdateTitle();
  RefreshRecentFiles();
}

void CMainFrame::OnFileSaveAs() {
  if (m_doc && m_doc->OnFileSaveAs(m_dialogs)) UpdateTitle();
  RefreshRecentFiles();
}

void CMainFrame::OnSettingsDeviceManager() {
  if (!DeviceManagerDialogs::CanEditDeviceManager(m_app.GetSystemState(), GetConnectionState()))
    return;
  RunDeviceManagerDialog(this, [this] {
    if (m_doc) m_doc->SetModifiedFlag(true);
  });
}

void CMainFrame::OnAppAbout() {
  CAboutDlg dlg(this);
  dlg.exec();
}

// Every close request, the person's or the frame's own, takes the next
// step of the close: stop the scheduler, disconnect, then the save prompt.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_close->OnCloseRequest() == CCloseSequence::Answer::Close)
    event->accept();
  else
    event->ignore();
}
