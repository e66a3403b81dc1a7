/*
 * Joins the main window's parts: ribbon, view, scheduler, project and close sequence. Ribbon
 * actions run through Bind to the frame's own handlers, to CFrameCommands or to the view, and a
 * timer enables or disables them from a snapshot of the program's state. Worker messages enter at
 * HandleMessage and reach the view through CMessageHandler for as long as the view exists. A close
 * may take several requests: CCloseSequence answers each one, and messages about finished steps
 * post the next. Commands refer to the view and the view reads the scheduler's devices, so they
 * are torn down in that order.
 */
#include "ui/MainFrame.h"

#include <atomic>
#include <functional>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "devicemanager/dialogs/DeviceManagerDlg.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Prompt.h"
#include "scheduler/ephemeris/Ephemeris.h"
#include "scheduler/schedule/SiteParameters.h"
#include "ui/AboutDlg.h"
#include "ui/frame/FrameCloseSteps.h"
#include "ui/frame/FrameCommands.h"
#include "ui/frame/FrameMessages.h"
#include "ui/frame/FrameNotices.h"
#include "ui/ribbon/RibbonBar.h"

CCaptionBar::CCaptionBar(QWidget* parent) : QFrame(parent) {
  setObjectName("captionBar");
  setFrameShape(QFrame::StyledPanel);
  // The selector limits the yellow to the widget with this object name; a bare background rule
  // would also colour the labels and buttons inside it. The name set above must match.
  setStyleSheet("#captionBar { background: #fff4c2; }");
  m_icon = new QLabel(this);
  m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  m_button = new QPushButton("Open Logs Folder...", this);
  m_button->setToolTip("Click here to open the logs folder");
  m_text = new QLabel(kCaptionBarText, this);
  m_close = new QToolButton(this);
  m_close->setObjectName("captionBarClose");
  m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  m_close->setAutoRaise(true);
  m_close->setToolTip("Close");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 4, 4);
  layout->addWidget(m_icon);
  layout->addWidget(m_button);
  layout->addWidget(m_text, 1);
  layout->addWidget(m_close);
  connect(m_button, &QPushButton::clicked, this, &CCaptionBar::openLogFolder);
  // Closed until the next error shows it again.
  connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
  // The bar takes no room in the layout until ShowCaptionBar(true) shows it.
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
    // The values fill Site by position, so their order must follow the order of its members; a
    // swap of two numbers would still compile.
    return {p.GetSiteID(),    p.GetLatitude(), p.GetLongitude(),
            p.GetElevation(), p.GetPressure(), p.GetTemperature()};
  }
  SunMoon Ephemeris() override {
    if (!m_doc) return {};
    // Built anew on each call from the open project's site, so nothing has to be refreshed when
    // another project is set.
    CEphemeris ephemeris(&m_doc->m_siteParameters);
    return {ephemeris.GetSunElevation(), ephemeris.GetMoonElevation(), ephemeris.GetMoonPhase()};
  }
  std::shared_ptr<CLogFile> Log() override { return m_app.GetLog(); }

 private:
  CCorvaneAppCore& m_app;
  // A reference to the frame's own pointer, not a copy: the context is made before SetDocument is
  // called, and through the reference it sees each later project, or null, without being told.
  CCorvaneDoc* const& m_doc;
};

// The devices the view's polls read: the program's instrument, and the
// calibration bench's rig and attenuator that the scheduler drives.
class CProgramViewDevices final : public IViewDevices {
 public:
  explicit CProgramViewDevices(CAppSchedulerHost& bench) : m_bench(bench) {}
  // The instrument is looked up at each call instead of being kept, so a poll gets the present
  // one, and the shared pointer keeps it alive until the poll is done with it.
  std::shared_ptr<CInstrumentBase> Instrument() override { return theInstrument.Get(); }
  std::shared_ptr<IIntegratingSphere> Sphere() override { return m_bench.GetSphere(); }
  bool AttenuatorInitialized() override { return m_bench.GetAttenuatorDevice()->IsInitialized(); }
  bool AttenuatorBusy() override { return m_bench.GetAttenuatorDevice()->IsBusy(); }
  bool AttenuatorPosition(int& position) override {
    return m_bench.GetAttenuatorDevice()->GetPosition(position);
  }

 private:
  CAppSchedulerHost& m_bench;
};

}  // namespace

// What the frame does with each worker message (UI thread).
class CMainFrame::CMessageHandler final : public IFrameMessageHandler {
 public:
  explicit CMessageHandler(CMainFrame& frame) : m_frame(frame) {}
  // The handler owns the image. If the view is already gone, the pointer frees it on return, so a
  // message that comes late in the close leaks nothing; the photometer data below works the same
  // way.
  void NewImage(std::unique_ptr<CAMERA_IMAGE> image) override {
    if (auto* v = m_frame.m_view) v->OnNewImage(std::move(image));
  }
  void PhotometerDataCont(std::unique_ptr<PHOTOMETER_DATA> data) override {
    if (auto* v = m_frame.m_view) v->OnPhotometerDataCont(std::move(data));
  }
  void PhotometerData(std::unique_ptr<PHOTOMETER_DATA> data, bool final) override {
    if (auto* v = m_frame.m_view) v->OnPhotometerData(std::move(data), final);
  }
  void ClearData(int index) override {
    if (auto* v = m_frame.m_view) v->OnClearData(index);
  }
  void ClearAllData() override {
    if (auto* v = m_frame.m_view) v->OnClearAllData();
  }
  void Progress(int index, int percent) override {
    if (auto* v = m_frame.m_view) v->OnProgress(index, percent);
  }
  void ExposureStarted(int index, const SYSTEMTIME& end) override {
    if (auto* v = m_frame.m_view) v->OnExposureStarted(index, end);
  }
  void PostToView(platform::Message message) override {
    if (auto* v = m_frame.m_view) v->MessageTarget().Post(std::move(message));
  }
  void SystemState(int state) override {
    // Stored before the view is told, because the view reads the state back through
    // CFrameViewContext::SystemState and would otherwise find the old one.
    m_frame.m_app.SetSystemState(state);
    if (auto* v = m_frame.m_view) v->OnSystemState();
  }
  // The text is passed to the log as an argument of "%s", never as the format itself, so a status
  // such as "50% done" is written as it stands.
  void StatusText(const std::string& text, bool newLine, const SYSTEMTIME& written) override {
    // The log first: it keeps every text even where the list merges lines.
    if (auto log = m_frame.m_app.GetLog()) log->LogStatus("%s", text.c_str());
    if (auto* v = m_frame.m_view) v->AddStatusLine(text, newLine, written);
  }
  // The worker has let go of the scheduler. The close sequence decides whether a close was waiting
  // for this; only then is the next close request posted, so a release after an ordinary run
  // leaves the window open.
  void SchedulerReleased() override {
    m_frame.m_scheduler->CloseAnswered();
    if (m_frame.m_close->OnSchedulerReleased()) m_frame.PostClose();
  }
  void CloseDisconnected() override {
    if (m_frame.m_close->OnDisconnectDone()) m_frame.PostClose();
  }
  // Goes through StatusText so that the failure reaches both the log and the view's list, on a
  // line of its own with the present UTC time.
  void MotorFatal() override { StatusText(kMotorFatalStatus, true, GetUtcSystemTime()); }
  void ShowErrorBar(bool show) override { m_frame.ShowCaptionBar(show); }

 private:
  CMainFrame& m_frame;
};

// The scheduler, the close steps and the close sequence each take a reference to the one before,
// so the class must declare them in this order: C++ builds members in declaration order, whatever
// this list says. The save step reads m_doc when it runs, and with no project there is nothing to
// save, so it answers true.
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
  m_viewDevices = std::make_unique<CProgramViewDevices>(m_scheduler->Host());
  m_view = new CCorvaneView(*m_viewContext, *m_viewDevices, central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_captionBar);
  layout->addWidget(m_view, 1);
  setCentralWidget(central);
  // The project is handed over as a function because SetDocument comes later and may change it.
  // The callbacks here use m_ribbon, which BuildRibbon creates only afterwards, so none of them
  // may run while CFrameCommands is being constructed.
  m_commands = std::make_unique<CFrameCommands>(CFrameCommands::Host{
      m_app, *m_scheduler, *m_view, [this] { return m_doc; }, [this] { UpdateRibbonCategories(); },
      [this] {
        update();
        m_view->Surface().update();
      },
      [this] {
        // Exactly one of the two set-up categories is visible: with calibration on, "Setup" goes
        // and "Calibration Setup" comes. The active category is chosen last, when it is already
        // visible.
        const bool calibration = m_app.IsCalibrationMode();
        m_ribbon->SetCategoryVisible("Setup", !calibration);
        m_ribbon->SetCategoryVisible("Calibration Setup", calibration);
        m_ribbon->updateGeometry();
        m_ribbon->SetActiveCategory(calibration ? "Calibration Setup" : "Setup");
      }});
  // Needs m_commands, which the handlers bound there refer to.
  BuildRibbon();
  // Every change of the display mode (a project opened or made, the
  // instrument settings) shows the mode's category.
  connect(m_view, &CCorvaneView::DisplayModeChanged, this, [this] { UpdateRibbonCategories(); });
  // The caption bar's button sends the command.
  connect(m_captionBar, &CCaptionBar::openLogFolder, this,
          [this] { m_ribbon->Action(view::ID_OPEN_LOGS_FOLDER)->trigger(); });
  resize(1024, 712);
  UpdateRibbonCategories();
  UpdateCommandStates();
  connect(&m_commandTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandStates);
  // Four checks a second, so a button follows a change of state that sends the frame no signal
  // within about 250 ms.
  m_commandTimer.start(250);
  SetSmartMotorFatalTarget(&m_target);
}

CMainFrame::~CMainFrame() {
  m_commandTimer.stop();
  // Withdrawn only if it is still this frame's target; one registered by somebody else since then
  // stays in place.
  if (GetSmartMotorFatalTarget() == &m_target) SetSmartMotorFatalTarget(nullptr);
  // The view first: its polling threads read the scheduler host's devices
  // through the view's providers, which go with the members below.
  DestroyView();
  // Its workers end here, while everything they report to still exists.
  m_scheduler.reset();
}

// A second call finds m_view null and returns, so the view can be destroyed ahead of the
// destructor. From then on CMessageHandler drops what was meant for the view.
void CMainFrame::DestroyView() {
  if (!m_view) return;
  m_commandTimer.stop();  // the rules read the view
  m_commands.reset();     // it refers to the view
  delete m_view;          // joins its polling threads
  m_view = nullptr;
}

// Queued, so close() runs from the event loop after the present handler has returned, and not in
// the middle of a message or signal. Qt discards the call if the window is destroyed first.
void CMainFrame::PostClose() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainFrame::BuildRibbon() {
  std::string error;
  // A load error is only logged; the ribbon is still built from whatever definition came back, and
  // Bind passes over the commands it lacks.
  m_ribbon = new CRibbonBar(CRibbonBar::LoadResource(&error), this);
  if (!error.empty())
    if (auto log = m_app.GetLog()) log->LogError("CMainFrame::OnCreate() %s", error.c_str());
  setMenuWidget(m_ribbon);

  using namespace view;
  // The handlers capture the CFrameCommands object behind this reference, not the local name, so
  // they work after this function returns, until DestroyView deletes the object.
  CFrameCommands& c = *m_commands;
  Bind(ID_FILE_NEW, [this] { OnFileNew(); });
  Bind(ID_FILE_OPEN, [this] { OnFileOpen(); });
  Bind(ID_FILE_SAVE, [this] { OnFileSave(); });
  Bind(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
  Bind(ID_APP_EXIT, [this] { close(); });
  Bind(ID_APP_ABOUT, [this] { OnAppAbout(); });
  // The empty handler has a purpose: Bind enters the id in m_handled, without which
  // UpdateCommandStates would keep the command disabled and RefreshRecentFiles would refuse to
  // open any entry.
  Bind(ID_FILE_MRU_FILE1, [] {});  // the list's entries open the files
  Bind(ID_RUN, [&c] { c.OnHomeStart(); });
  Bind(ID_RUN_CONTINUOUS, [&c] { c.OnHomeStartfocus(); });
  Bind(ID_EDIT_CONTINUOUS, [&c] { c.OnHomeEditfocus(); });
  Bind(ID_RUN_ACQUIRE, [&c] { c.OnHomeStartacquire(); });
  Bind(ID_EDIT_ACQUISITION, [&c] { c.OnHomeEditacquire(); });
  Bind(ID_STOP, [&c] { c.OnHomeStop(); });
  Bind(ID_CONNECT, [this] { OnHomeConnect(); });
  Bind(ID_DISCONNECT, [this] { OnHomeDisconnect(); });
  Bind(ID_APPLICATION_SETTINGS, [&c] { c.OnAppSettings(); });
  Bind(ID_DATA_OUTPUT, [&c] { c.OnSettingsDataOutput(); });
  Bind(ID_SITE_SETUP, [&c] { c.OnSiteconfig(); });
  Bind(ID_INSTRUMENT_SETTINGS, [&c] { c.OnSettingsInstrument(); });
  Bind(ID_DEVICE_MANAGER, [this] { OnSettingsDeviceManager(); });
  Bind(ID_FILTER_SETUP, [&c] { c.OnSettingsFilter(); });
  Bind(ID_ACQUISITION_SETUP, [&c] { c.OnAcquisitionConfig(); });
  Bind(ID_SCHEDULE_CONFIGURATION, [&c] { c.OnSettingsSchedule(); });
  Bind(ID_PRE_SCHEDULE_CONFIGURATION, [&c] { c.OnSettingsPreSchedule(); });
  Bind(ID_POST_SCHEDULE_CONFIGURATION, [&c] { c.OnSettingsPostSchedule(); });
  Bind(ID_CALIBRATION_HARDWARE, [&c] { c.OnCalibrationHardware(); });
  Bind(ID_CALIBRATION_ACQUISITION_SETUP, [&c] { c.OnCalibrationSoftware(); });
  Bind(ID_IS_CHARACTERIZATION, [&c] { c.OnIsCharacterization(); });
  Bind(ID_OVERRIDE, [&c] { c.OnEphemOverride(); });
  Bind(ID_GOOD, [&c] { c.OnEphemGood(); });
  Bind(ID_BAD, [&c] { c.OnEphemBad(); });
  Bind(ID_BUTTON1, [] {});  // a button of the debugging panel that does nothing
  Bind(ID_TEST, [&c] { c.OnHomeTest(); });
  Bind(ID_OPEN_LOGS_FOLDER, [this] { OpenLogFolder(); });
  // Commands the view carries out itself are bound in one pass. An id bound above must not be a
  // view command too, or one click would run both handlers.
  for (int id : m_ribbon->CommandIds())
    if (IsViewCommand(id)) Bind(id, [this, id] { m_view->ExecuteCommand(id); });

  // A crash report on demand.
  auto* report = new QAction(this);
  report->setShortcut(QKeySequence("Ctrl+Alt+D"));
  // The shortcut also works while another window of the program has the focus. No button carries
  // this action, so it takes addAction below to attach it to the window and make the keys work.
  report->setShortcutContext(Qt::ApplicationShortcut);
  connect(report, &QAction::triggered, this, [this] { m_app.OnGenerateCrashReport(); });
  addAction(report);
  // Brings the menu's entries up to date just before it opens, without waiting for the next tick
  // of the timer.
  connect(m_ribbon->ApplicationMenu(), &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
  RefreshRecentFiles();
}

// Connects a ribbon command to its handler and records the id as handled, which
// UpdateCommandStates requires before it enables the command. An id the ribbon does not have is
// skipped and not recorded.
void CMainFrame::Bind(int id, std::function<void()> handler) {
  QAction* action = m_ribbon->Action(id);
  if (!action) return;
  connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
  m_handled.insert(id);
}

// Refreshes the states first, so a caller that looks at isEnabled() gets the answer for now and
// not for the last tick.
QAction* CMainFrame::CommandAction(int id) {
  UpdateCommandStates();
  return m_ribbon->Action(id);
}

// Collects in one place what the command rules depend on. Without an instrument or a project, the
// fields for it keep the defaults of StateSnapshot.
view::StateSnapshot CMainFrame::CommandSnapshot() const {
  view::StateSnapshot s;
  s.systemState = m_app.GetSystemState();
  s.calibrationMode = m_app.IsCalibrationMode();
  s.connectionState = m_scheduler->GetConnectionState();
  s.deviceNotConnected = m_scheduler->HasDeviceNotConnected();
  // The pointer is held for the whole block, so the instrument cannot go away between two of these
  // questions.
  if (auto instrument = theInstrument.Get()) {
    s.instrument.exists = true;
    s.instrument.configured = instrument->IsConfigured();
    s.instrument.connected = instrument->IsConnected();
    auto camera = instrument->GetCamera();
    s.instrument.hasCamera = camera != nullptr;
    s.instrument.cameraOpen = camera && camera->IsCameraOpen();
    s.instrument.settingsValid = instrument->AreSettingsValid();
  }
  if (m_doc) {
    s.dataOutputValid = m_doc->m_dataOutputSettings.ValidSettings != 0;
    s.scheduleValid = m_doc->m_bScheduleSettingsValid != 0;
    s.filterConfigValid = m_doc->m_bFiltersValid != 0;
    s.mainQueueCount = m_doc->m_schedule.GetCount();
    s.siteValid = m_doc->m_siteParameters.GetValidSettings() != 0;
  }
  s.ephemerisOverridden = m_app.IsEphemerisOverridden();
  s.ephemerisOverrideState = m_app.GetEphemerisOverrideState();
  // Uses the view without a null check, so no snapshot may be taken after DestroyView.
  m_view->FillSnapshot(s);
  return s;
}

void CMainFrame::UpdateCommandStates() {
  // One snapshot serves the whole pass, so all commands are judged by the same state even if a
  // worker changes something meanwhile.
  const view::StateSnapshot s = CommandSnapshot();
  for (int id : m_ribbon->CommandIds()) {
    QAction* action = m_ribbon->Action(id);
    const view::CommandRule rule = view::RuleFor(id, s);
    // Both are needed: a command that its rule allows but that nothing handles stays grey.
    action->setEnabled(rule.enabled && m_handled.count(id) != 0);
    if (action->isCheckable()) action->setChecked(rule.checked);
  }
  m_ribbon->UpdateRecentEnabled();
}

void CMainFrame::RefreshRecentFiles() {
  QStringList paths;
  for (const auto& p : m_app.GetRecentFiles()->Paths()) paths << QString::fromStdString(p);
  m_ribbon->SetRecentFiles(paths, [this](int i) {
    // Opening another project while a run reads this one waits for the stop.
    UpdateCommandStates();
    if (!m_ribbon->Action(view::ID_FILE_MRU_FILE1)->isEnabled()) return;
    const auto& recent = m_app.GetRecentFiles()->Paths();
    // Copied before the open, since `recent` refers to the live list, which may change while a
    // project is opened. An index outside the list gives an empty path.
    const std::string path = i >= 0 && i < static_cast<int>(recent.size()) ? recent[i] : "";
    // Success renews the title, and a failure with a load error is reported with its path. A
    // failure that left no error text passes without a message.
    if (m_doc && m_doc->OpenRecentFile(i, &m_dialogs))
      UpdateTitle();
    else if (m_doc && !m_doc->GetLoadError().empty())
      ReportProjectNotOpened("OnOpenRecentFile", path, m_doc->GetLoadError(), m_app.GetLog().get(),
                             platform::GetPrompt(), m_doc->LoadErrorShown());
    RefreshRecentFiles();
  });
}

void CMainFrame::UpdateTitle() {
  setWindowTitle(
      QString("%1 - Corvane").arg(QString::fromStdString(m_doc ? m_doc->GetTitle() : "")));
}

// Keeps the bare pointer and does not take ownership. It is set before OnInitialUpdate because the
// view reads the project through its context, which refers to m_doc.
void CMainFrame::SetDocument(CCorvaneDoc* doc) {
  m_doc = doc;
  if (m_doc) UpdateTitle();
  m_view->OnInitialUpdate();
}

QStringList CMainFrame::RibbonCategories() const {
  return m_ribbon->VisibleCategories();
}

void CMainFrame::UpdateRibbonCategories() {
  const ribbon::VisibilityInputs in{m_app.IsCalibrationMode(), m_view->GetDisplayMode(),
                                    m_app.Settings().DebugFlag};
  // IsCategoryShown answers with an optional: a category it has no answer for keeps the visibility
  // it has, and the others are set to the answer.
  for (const ribbon::Category& c : m_ribbon->Definition().categories)
    if (auto shown = ribbon::IsCategoryShown(c.show, in))
      m_ribbon->SetCategoryVisible(QString::fromStdString(c.name), *shown);
  m_ribbon->updateGeometry();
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
  if (!m_scheduler->CanConnect()) return;
  // Qt stacks override cursors, so this one must be matched by the restore below; a return between
  // the two would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_scheduler->OnHomeConnect();
  QApplication::restoreOverrideCursor();
}

void CMainFrame::OnHomeDisconnect() {
  m_commands->OnHomeDisconnect();
}

int CMainFrame::GetConnectionState() {
  return m_scheduler->GetConnectionState();
}

unsigned CMainFrame::GetFailedConnectCount() {
  return m_scheduler->GetFailedConnectCount();
}

// Called from another thread, true means only that the start has been queued; the scheduler's own
// answer is then lost. On the window's thread the result is the scheduler's. The lambda copies the
// arguments because the caller has moved on by the time it runs.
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
  if (m_doc && m_doc->OnFileNew(&m_dialogs)) {
    m_view->OnNewProject();
    UpdateTitle();
  }
  RefreshRecentFiles();
}

void CMainFrame::OnFileOpen() {
  if (!m_doc) return;
  // Wraps the frame's dialogs and notes the path picked, so that a failed load can be reported
  // with its name. With no path chosen nothing is reported, even if a load error is set.
  CChosenPathDialogs dialogs(m_dialogs);
  if (m_doc->OnFileOpen(dialogs))
    UpdateTitle();
  else if (dialogs.chosen && !m_doc->GetLoadError().empty())
    ReportProjectNotOpened("OnFileOpen", *dialogs.chosen, m_doc->GetLoadError(),
                           m_app.GetLog().get(), platform::GetPrompt(), m_doc->LoadErrorShown());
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
  // The ribbon offers it by the same rule.
  if (!view::RuleFor(view::ID_DEVICE_MANAGER, CommandSnapshot()).enabled) return;
  RunDeviceManagerDialog(this, [this] {
    // Marks the project as modified, so the save step of a later close takes the change of devices
    // into account.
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
  // Any answer but Close keeps the window open for now. When the scheduler is released or the
  // disconnect is done, CMessageHandler may post another request, which comes back here for the
  // next step until the answer is Close.
  if (m_close->OnCloseRequest() != CCloseSequence::Answer::Close) {
    event->ignore();
    return;
  }
  event->accept();
  // Emptied before it is called, so the callback runs at most once, even if it leads to another
  // close.
  if (auto closed = std::exchange(m_unattendedClosed, nullptr)) closed();
}

// Closes the window with nobody at the screen. If the sequence refuses to start, the answer is
// false and `closed` is never called. Otherwise it is stored before the close is posted, and
// closeEvent calls it once the close has been accepted.
bool CMainFrame::CloseUnattended(std::function<void()> closed) {
  if (!m_close->StartUnattended()) return false;
  m_unattendedClosed = std::move(closed);
  // From the event loop: a signal may arrive inside a handler of the window.
  PostClose();
  return true;
}
