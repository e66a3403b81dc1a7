#include "app/qt/CorvaneApp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QSocketNotifier>
#include <QThread>

#include "appbase/log/LogFile.h"
#include "devicemanager/device/DeviceManager.h"
#include "ui/MainFrame.h"
#include "ui/QtPrompt.h"
#include "ui/SplashScreen.h"

namespace {

// SIGTERM and SIGINT close the main window and end the event loop, so that
// a service manager's stop still ends the run and writes the settings.
// Nothing is asked on the way out: an unattended stop must not wait for an
// answer.
int g_signalPipe[2] = {-1, -1};
// Also kept as a flag: a stop that arrives while start-up runs the event
// loop for the splash screen finds no loop to end yet.
volatile sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) {
  g_stopRequested = 1;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void LogStop(CCorvaneApp& app) {
  auto log = app.GetLog();
  if (log) log->LogInfo("CCorvaneApp::Run() Stop signal received.");
  if (log && app.GetDocument() && app.GetDocument()->IsModified())
    log->LogWarning("CCorvaneApp::Run() Unsaved changes of the project are not saved.");
}

void WatchStopSignals(CCorvaneApp& app) {
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // Before the event loop runs (start-up), Run() ends on the flag instead.
    if (QThread::currentThread()->loopLevel() == 0) return;
    CMainFrame* frame = app.MainFrame();
    if (!frame) {
      LogStop(app);
      app.exit(0);
      return;
    }
    // The window closes as the person's close does (the run stopped, the
    // instrument disconnected) before the loop ends and the window goes.
    // exit(), not quit(): quit() would ask every window to close again.
    if (frame->CloseUnattended([&app] { app.exit(0); })) LogStop(app);
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}
}  // namespace

class CQtProjectFileDialogs final : public IProjectFileDialogs {
 public:
  std::optional<std::string> AskOpenPath(const std::string& folder) override {
    QString path =
        QFileDialog::getOpenFileName(nullptr, "Open", QString::fromStdString(folder), Filter());
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }
  std::optional<std::string> AskSavePath(const std::string& suggested) override {
    QFileDialog dialog(nullptr, "Save As", QString::fromStdString(suggested), Filter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString(kProjectFileExtension).mid(1));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
  }

 private:
  static QString Filter() { return "Corvane Project Files (*.crv);;All Files (*.*)"; }
};

// The window layer of start-up.
class CQtAppWindows final : public IAppWindows {
 public:
  CQtAppWindows(CCorvaneApp& app, IProjectFileDialogs& dialogs) : m_app(app), m_dialogs(dialogs) {}
  ~CQtAppWindows() override { DestroyFrame(); }

  std::unique_ptr<ISplashScreen> StartSplash() override {
    auto splash = std::make_unique<CSplashScreen>();
    if (!splash->Start()) return nullptr;
    QApplication::processEvents();
    return splash;
  }
  IMainFrame* CreateMainFrame(CCorvaneDoc&) override {
    m_frame = std::make_unique<CMainFrame>(m_app, m_dialogs);
    return m_frame.get();
  }
  void Sleep(int milliseconds) override {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(10);
    }
  }
  CMainFrame* Frame() const { return m_frame.get(); }
  void DestroyFrame() { m_frame.reset(); }

 private:
  CCorvaneApp& m_app;
  IProjectFileDialogs& m_dialogs;
  std::unique_ptr<CMainFrame> m_frame;
};

CCorvaneApp::CCorvaneApp(int& argc, char** argv)
    : QApplication(argc, argv),
      m_argc(argc),
      m_argv(argv),
      m_dialogs(std::make_unique<CQtProjectFileDialogs>()),
      m_windows(std::make_unique<CQtAppWindows>(*this, *m_dialogs)) {
  // Qt has taken the user's locale for the C library as well; numbers in the
  // settings store and the project file are written and read with "%f", "%e"
  // and strtod, which must keep the decimal point whatever the locale.
  std::setlocale(LC_NUMERIC, "C");
  setApplicationName("Corvane");
  setOrganizationName("Velmar Verizireda Ltd");
  platform::SetPrompt(std::make_shared<CQtPrompt>(this));
  WatchStopSignals(*this);
}

CCorvaneApp::~CCorvaneApp() {
  // Workers post to the frame until the core has stopped them.
  platform::SetPrompt(nullptr);
}

bool CCorvaneApp::InitInstance() {
  // Qt has taken its own options out of the arguments by now.
  return CCorvaneAppCore::InitInstance(*m_windows, m_argc, m_argv);
}

CMainFrame* CCorvaneApp::MainFrame() const {
  return m_windows->Frame();
}

int CCorvaneApp::Run() {
  if (!InitInstance()) {
    ClearMainFrame();
    m_windows->DestroyFrame();
    return 1;
  }
  int code = 0;
  if (g_stopRequested) {
    LogStop(*this);
  } else {
    code = exec();
  }
  g_stopRequested = 0;
  code = ExitInstance(code);
  ClearMainFrame();
  // The program-wide objects go in their order: the view with its polling
  // threads, the device manager, then the window with the scheduler's
  // photometer, rig and attenuator; the instrument and the application
  // after them.
  if (CMainFrame* frame = m_windows->Frame()) frame->DestroyView();
  ReleaseProgramDeviceManager();
  m_windows->DestroyFrame();
  return code;
}
