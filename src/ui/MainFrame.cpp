#include "ui/MainFrame.h"

#include <atomic>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/DeviceManagerDlg.h"
#include "ui/AboutDlg.h"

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

CCorvaneView::CCorvaneView(QWidget* parent) : QWidget(parent) {
  m_label = new QLabel(this);
  m_label->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_label);
  CreateDisplayControls();
}

void CCorvaneView::SetDisplayMode(int mode) {
  m_mode = mode;
}
void CCorvaneView::SetFilterCount(int count) {
  m_filters = count;
}

void CCorvaneView::CreateDisplayControls() {
  m_label->setText(QString("%1 display, %2 filter(s)")
                       .arg(m_mode == DISPLAY_DATA ? "Data" : "Image")
                       .arg(m_filters));
}

bool CFrameMessageTarget::Post(platform::Message message) {
  auto shared = std::make_shared<platform::Message>(std::move(message));
  return QMetaObject::invokeMethod(
      &m_frame, [frame = &m_frame, shared] { frame->HandleMessage(*shared); },
      Qt::QueuedConnection);
}

intptr_t CFrameMessageTarget::Send(platform::Message message) {
  if (QThread::currentThread() == m_frame.thread()) return m_frame.HandleMessage(message);
  // Atomic: Qt's wait for the window's thread orders the two threads, but
  // not visibly to ThreadSanitizer, which does not see into Qt.
  std::atomic<intptr_t> result{0};
  QMetaObject::invokeMethod(
      &m_frame, [&] { result.store(m_frame.HandleMessage(message), std::memory_order_release); },
      Qt::BlockingQueuedConnection);
  return result.load(std::memory_order_acquire);
}

CMainFrame::CMainFrame(CCorvaneAppCore& app, IProjectFileDialogs& dialogs)
    : m_app(app),
      m_dialogs(dialogs),
      m_scheduler(std::make_unique<CFrameScheduler>(app, m_target)) {
  setWindowTitle("Corvane");
  auto* central = new QWidget(this);
  m_captionBar = new CCaptionBar(central);
  m_view = new CCorvaneView(central);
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
}

CMainFrame::~CMainFrame() = default;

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
  shown << (m_view->DisplayMode() == DISPLAY_DATA ? "Data Display" : "Image Display");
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
  switch (message.id) {
    case WM_SHOW_ERROR_BAR:
      ShowCaptionBar(message.wParam != 0);
      return 0;
    case platform::WM_STATUS_TEXT:
      if (auto* text = platform::PayloadAs<std::string>(message.payload.get())) {
        statusBar()->showMessage(QString::fromStdString(*text).trimmed());
        if (auto log = m_app.GetLog()) log->LogStatus("%s", text->c_str());
      }
      return 0;
    case platform::WM_SYSTEM_STATE:
      m_app.SetSystemState(static_cast<int>(message.wParam));
      return 0;
    case platform::WM_SCHEDULER_UNINITIALIZED:
      if (m_bCloseWhenIdle) close();
      return 0;
    default:
      return 0;
  }
}

QString CMainFrame::LogFolder() const {
  return QString::fromStdString(m_app.Settings().SysLogPath);
}

void CMainFrame::OpenLogFolder() {
  QDir().mkpath(LogFolder());
  QDesktopServices::openUrl(QUrl::fromLocalFile(LogFolder()));
}

void CMainFrame::OnFileNew() {
  if (m_doc && m_doc->OnFileNew(&m_dialogs)) UpdateTitle();
  RefreshRecentFiles();
}

void CMainFrame::OnFileOpen() {
  if (m_doc && m_doc->OnFileOpen(m_dialogs)) UpdateTitle();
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

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_doc && !m_doc->SaveModified(&m_dialogs)) {
    event->ignore();
    return;
  }
  // A running schedule ends first; the window closes when the scheduler
  // reports that it is idle.
  if (!m_scheduler->RequestClose(&m_target)) {
    m_bCloseWhenIdle = true;
    event->ignore();
    return;
  }
  event->accept();
}
