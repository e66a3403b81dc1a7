/*
 * Carries the program from start-up to shutdown around one settings record. InitInstance reads the
 * settings, opens the log, creates the document and then the window, and loads the last project or
 * a new one; with "run" on the command line it also starts a thread that connects and starts the
 * schedule. Worker threads can ask for the log or raise the error bar at any time, so the log
 * pointer and the posts to the window each have their own lock. ExitInstance ends the thread
 * before it saves, and the destructor does so again for an object that never got there.
 */
#include "app/CorvaneAppCore.h"

#include <FreeImage.h>

#include <filesystem>

#include "app/AppCameraContext.h"
#include "app/CameraDrivers.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/GlobalFunctions.h"
#include "appbase/util/StatusText.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/FileUtil.h"
#include "platform/MessageTarget.h"
#include "platform/Settings.h"

CCorvaneAppCore* theApp = nullptr;

namespace {

// Every error line of every log raises the caption bar through this sink.
class ErrorBarToApp final : public ErrorBarSink {
 public:
  // The pointer is not owned; the application's destructor takes the sink out before the object
  // goes.
  explicit ErrorBarToApp(CCorvaneAppCore* app) : m_app(app) {}
  void ShowErrorBar(BOOL show) override { m_app->ShowErrorBar(show != FALSE); }

 private:
  CCorvaneAppCore* m_app;
};

// Temporary files that a Corvane which died while writing left go at
// start-up: beside the settings store and the last project, and in every
// folder written since the last clean exit (an hour's image folder is not
// written again, so its own sweep at the next write never comes).
void RemoveLeftoverTemporaryFiles(CLogFile& log, const std::string& lastProject,
                                  const std::vector<std::filesystem::path>& written) {
  std::vector<std::filesystem::path> folders = {
      platform::Settings::Instance().Path().parent_path()};
  if (!lastProject.empty()) folders.push_back(std::filesystem::path(lastProject).parent_path());
  folders.insert(folders.end(), written.begin(), written.end());
  for (const auto& folder : folders)
    for (const auto& removed : platform::RemoveStaleTemporaryFiles(folder))
      log.LogInfo(
          "CCorvaneApp::InitInstance() Removed the temporary file \"%s\" of a process that "
          "no longer runs.",
          removed.c_str());
}

const char* StateName(int state) {
  switch (state) {
    case STATE_UNKNOWN:
      return "STATE_UNKNOWN";
    case STATE_STOPPED:
      return "STATE_STOPPED";
    case STATE_RUNNING:
      return "STATE_RUNNING";
    case STATE_STANDBY:
      return "STATE_STANDBY";
    default:
      return "UNKNOWN STATE";
  }
}

}  // namespace

// Null until InitInstance has made the document, so callers must check it.
CCorvaneDoc* CCorvaneDoc::GetDoc() {
  return theApp ? theApp->GetDocument() : nullptr;
}

int AutoRunModeForModel(int model) {
  switch (model) {
    case MODEL_HALDEN:
    case MODEL_KESTLE:
    case MODEL_ORRIN:
      return 0;
    case MODEL_PELLOR_VF:
    case MODEL_PELLOR:
      return 5;
    default:
      return -1;
  }
}

// m_recentFiles is built on m_profile, so m_profile must stay declared before it in the class:
// members are initialised in the order of declaration.
CCorvaneAppCore::CCorvaneAppCore()
    : m_profile(platform::Settings::Instance()),
      m_writtenFolders(CWrittenFolders::JournalFor(platform::Settings::Instance().Path())),
      m_recentFiles(m_profile),
      m_logSettings(std::make_shared<LogSettingsValues>()) {
  theApp = this;
}

CCorvaneAppCore::~CCorvaneAppCore() {
  // Needed when ExitInstance was not called: destroying a std::thread that is still joinable ends
  // the program.
  if (m_autoRun.joinable()) {
    m_autoRunStop.Set();
    m_autoRun.join();
  }
  // The instrument goes before the application object.
  theInstrument.Reset();
  if (m_previousCameraContext) SetCameraContext(std::move(m_previousCameraContext));
  ClearMainFrame();
  // The sink and the folder observer both hold a bare pointer to this object, so they are taken
  // out before it is gone.
  CLogFile::SetErrorBarSink(nullptr);
  platform::SetTemporaryFolderObserver(nullptr);
  if (theApp == this) theApp = nullptr;
}

// The caller gets its own share of the log, which stays usable when SetLog puts another in its
// place meanwhile.
std::shared_ptr<CLogFile> CCorvaneAppCore::GetLog() {
  std::lock_guard guard(m_logLock);
  return m_pLog;
}

void CCorvaneAppCore::SetLog(std::shared_ptr<CLogFile> log) {
  {
    std::lock_guard guard(m_logLock);
    m_pLog = log;
  }
  // The lock is already released here: m_logLock is not recursive, so an observer that calls
  // GetLog would otherwise block on it.
  CLogFile::SetMainLog(log);
  if (m_logObserver) m_logObserver();
}

void CCorvaneAppCore::OpenLog() {
  auto log = std::make_shared<CLogFile>(m_settings.SysLogPath, "Corvane", 2);
  if (m_settings.LoggingLevel != log->GetLogLevel()) log->SetLogLevel(m_settings.LoggingLevel);
  // Handed out last, so that no other thread gets the log before its level is set.
  SetLog(log);
}

bool CCorvaneAppCore::ApplySettingsEdit(const APP_SETTINGS_EDIT& edit) {
  // The record must change first, since OpenLog takes the folder and the level from it.
  const APP_SETTINGS_APPLIED applied = ApplyAppSettingsEdit(m_settings, edit);
  // Objects that copied the old log keep writing to its file.
  if (applied.LogFolderChanged) {
    OpenLog();
  } else if (auto log = GetLog(); log && m_settings.LoggingLevel != log->GetLogLevel()) {
    // With the folder unchanged the same file goes on and only its level changes.
    log->SetLogLevel(m_settings.LoggingLevel);
  }
  // The size limit is not part of the edit, so the value set by CreateLog stays in force.
  m_logSettings->SetLogUTCHour(m_settings.LogUTCHour);
  CLogFile::SetSettingsSource(m_logSettings);
  SaveSettings();
  return applied.CalibrationModeChanged;
}

void CCorvaneAppCore::CreateLog() {
  // The limit, the hour and the error sink are in place before OpenLog, so they already hold for
  // the first log.
  m_logSettings->SetMaxLogSize(m_settings.MaxLogSize);
  m_logSettings->SetLogUTCHour(m_settings.LogUTCHour);
  CLogFile::SetSettingsSource(m_logSettings);
  CLogFile::SetErrorBarSink(std::make_shared<ErrorBarToApp>(this));
  OpenLog();
  GetLog()->LogInfo("CCorvaneApp::InitInstance() Corvane Version = %s",
                    CGlobalFunctions::GetFileVersion().c_str());
}

bool CCorvaneAppCore::InitInstance(IAppWindows& windows, int argc, const char* const* argv) {
  RegisterCameraDrivers();
  RegisterInstrumentKinds();
  m_recentFiles.ReadList();

  std::unique_ptr<ISplashScreen> splash;
  ReadSplashSetting(m_profile, m_settings);
  if (m_settings.EnableSplashScreen) {
    splash = windows.StartSplash();
    // The window layer may return no splash; start-up then goes on without one, which is why each
    // later step tests the pointer.
    if (splash) {
      splash->SetText(0, "Loading settings from registry ...");
      // Three steps of a second each towards 35; SetText(35) below stops the animation early when
      // the settings are read sooner.
      splash->Animate(0, 35, 3);
    }
    windows.Sleep(500);
  }

  ReadSettingsSection(m_profile, m_settings);
  CreateLog();
  auto log = GetLog();
  // What the operator must be told in the status list once the window is
  // there.
  std::vector<std::string> notices;
  // The store was read before there was a log, so a store that was set aside can be reported only
  // now. The text for the operator waits longer still, until the window exists.
  if (auto aside = platform::Settings::Instance().TakeSetAside()) {
    const std::string store = platform::Settings::Instance().Path().string();
    log->LogError(
        "CCorvaneApp::InitInstance() The settings store \"%s\" could not be read (%s). It is kept "
        "as \"%s\"; the default settings are used and written to a new store.",
        store.c_str(), aside->reason.c_str(), aside->kept.string().c_str());
    notices.push_back("The settings could not be read (" + aside->reason +
                      "): the default settings are used. The unreadable file is kept as \"" +
                      aside->kept.string() + "\".\n");
  }
  // The journal is read before the observer below begins to record, so the sweep covers the
  // folders of earlier runs and not those of this one.
  if (log) RemoveLeftoverTemporaryFiles(*log, m_settings.LastProjectPath, m_writtenFolders.Read());
  platform::SetTemporaryFolderObserver(
      [this](const std::filesystem::path& folder) { m_writtenFolders.Record(folder); });
  m_previousCameraContext = SetCameraContext(std::make_shared<CAppCameraContext>(*this));

  if (splash) {
    splash->SetText(35, "Initializing libraries ...");
    splash->Animate(35, 60, 4);
    windows.Sleep(500);
  }
  FreeImage_Initialise(FALSE);
  // Tells ExitInstance that there is a FreeImage start to undo; a start-up that ended earlier
  // leaves it false.
  m_freeImageStarted = true;

  // The document comes before the window, which is created for it and takes a reference to it.
  m_pDoc = std::make_unique<CCorvaneDoc>(*this);
  IMainFrame* frame = windows.CreateMainFrame(*m_pDoc);
  if (!frame) return false;
  m_pFrame = frame;
  for (const auto& notice : notices)
    frame->MessageTarget().Post(platform::WM_STATUS_TEXT, 0, 0, MakeStatusTextPayload(notice));

  std::string lastProject;
  if (m_settings.StartupOption == kStartupLoadLast && !m_settings.LastProjectPath.empty()) {
    // With an error code the check does not throw; a path that cannot be examined, such as one on
    // a lost drive, counts as missing.
    std::error_code ec;
    if (!std::filesystem::exists(m_settings.LastProjectPath, ec)) {
      log->LogWarning(
          "CCorvaneApp::InitInstance() Load last loaded project failed. Path does not exist.");
    } else {
      log->LogInfo("CCorvaneApp::InitInstance() Loaded last project: \"%s\"",
                   m_settings.LastProjectPath.c_str());
      lastProject = m_settings.LastProjectPath;
    }
  }

  CCorvaneCommandLineInfo cmdInfo;
  cmdInfo.Parse(argc, argv);
  m_bRunFlag = cmdInfo.m_bRun;
  m_settings.CalibFlag = cmdInfo.m_bCalib;
  m_settings.DebugFlag = cmdInfo.m_bDebug;
  // "calib" with EnableCalibrationMode off gives CalibFlag true and CalibrationMode false. Both
  // are set before the project is opened, because the document can ask for them through its host
  // interface.
  m_settings.CalibrationMode = m_settings.CalibFlag && m_settings.EnableCalibrationMode;
  // Depends on the switch and not on the mode; ExitInstance writes the section back under the same
  // condition, so a run without "calib" leaves the stored values alone.
  if (m_settings.CalibFlag) ReadCalibrationSection(m_profile, m_settings);

  if (splash) {
    splash->SetText(60, "Loading previous project ...");
    splash->Animate(60, 95, 3);
  }

  bool opened = false;
  if (!lastProject.empty()) {
    opened = m_pDoc->OnOpenDocument(lastProject);
    if (opened) {
      m_pDoc->SetPathName(lastProject, true);
    } else {
      // An unattended instrument must come up: report and go on with a new
      // project. The operator sees which project and why in the status
      // list (a box would hold an unattended start). The path stays, so
      // that once the file is mended the next start (a restart after a
      // crash too) opens it again.
      const std::string reason = m_pDoc->GetLoadError();
      log->LogError(
          "CCorvaneApp::InitInstance() Error loading last project \"%s\": %s Starting with a new "
          "project; the next start tries this project again.",
          lastProject.c_str(), reason.c_str());
      frame->MessageTarget().Post(
          platform::WM_STATUS_TEXT, 0, 0,
          MakeStatusTextPayload("Could not open the last project \"" + lastProject +
                                "\": " + reason +
                                " A new project was started; the next start tries this project "
                                "again.\n"));
    }
  }
  // Reached with no last project, a missing file or a failed load. Without even a new document the
  // program cannot run.
  if (!opened && !m_pDoc->OnNewDocument()) return false;

  if (splash) {
    splash->SetText(100, "Done.");
    windows.Sleep(500);
    splash->Close();
    splash.reset();
  }

  frame->UpdateRibbonCategories();
  // Errors logged before the window existed; later ones have already been
  // posted to it, so a clear flag must not lower the bar.
  if (m_pendingErrorBar.exchange(false)) frame->ShowCaptionBar(true);
  frame->ShowMaximized();

  SetSystemState(STATE_STOPPED);
  frame->SetDocument(m_pDoc.get());

  if (m_bRunFlag) {
    log->LogInfo("/run flag detected, starting AutoRunThread.");
    // The event is of the manual kind and stays set once set, so it is cleared before the thread
    // first waits on it.
    m_autoRunStop.ResetEvent();
    m_autoRun = std::thread([this] { AutoRunThread(); });
  }
  return true;
}

int CCorvaneAppCore::ExitInstance(int exitCode) {
  // The thread uses the window, the instrument and the log, so it must have ended before the
  // shutdown goes on.
  if (m_autoRun.joinable()) {
    m_autoRunStop.Set();
    m_autoRun.join();
  }
  SaveSettings();
  if (m_settings.CalibFlag) SaveCalibrationSettings();
  if (m_freeImageStarted) {
    FreeImage_DeInitialise();
    m_freeImageStarted = false;
  }
  if (auto log = GetLog()) {
    log->LogInfo("CCorvaneApp::ExitInstance() Application is closing normally.");
    log->Flush();
  }
  // The observer goes first, or a late write would put its folder back into the cleared journal.
  // An empty journal tells the next start that this run left no folders to sweep.
  platform::SetTemporaryFolderObserver(nullptr);
  m_writtenFolders.Clear();
  return exitCode;
}

void CCorvaneAppCore::SaveSettings() {
  WriteSettingsSection(m_profile, m_settings);
}

void CCorvaneAppCore::SaveCalibrationSettings() {
  WriteCalibrationSection(m_profile, m_settings);
}

void CCorvaneAppCore::SetLastProjectPath(const std::string& path) {
  m_settings.LastProjectPath = path;
  // Written at once, so a restart after a crash opens this project.
  m_profile.WriteProfileString(kSettingsSection, "LastProjectPath", path);
}

void CCorvaneAppCore::CreateInstrument(int type, int version) {
  // The slot is empty from here until Set, so other users of theInstrument must be ready for null.
  theInstrument.Reset();
  theInstrument.Set(MakeInstrument(type, version, GetLog()));
}

void CCorvaneAppCore::SetSystemState(int state) {
  m_systemState = state;
  auto log = GetLog();
  if (log && log->GetLogLevel() > 2)
    log->LogDebug("CCorvaneApp::SetSystemState() Setting system state to %s.", StateName(state));
}

void CCorvaneAppCore::ShowErrorBar(bool show) {
  // The pointer is read and used under the same lock that ClearMainFrame takes, so the window
  // cannot be withdrawn in the middle of a post.
  std::lock_guard guard(m_frameLock);
  if (IMainFrame* frame = m_pFrame.load()) {
    frame->MessageTarget().Post(WM_SHOW_ERROR_BAR, show ? 1 : 0);
    return;
  }
  // Without a window a call to lower the bar is dropped, so it does not cancel a raise that is
  // still waiting to be shown.
  if (show) m_pendingErrorBar = true;
}

void CCorvaneAppCore::ClearMainFrame() {
  std::lock_guard guard(m_frameLock);
  m_pFrame = nullptr;
}

void CCorvaneAppCore::AutoRunThread() {
  auto log = GetLog();
  if (log) log->LogInfo("CCorvaneApp::AutoRunThread() started.");
  IMainFrame* frame = m_pFrame.load();
  if (!frame) return;
  // Stays true through the countdown and the wait for the connection, not only while connecting.
  m_bAutoRun = true;
  const auto second = std::chrono::milliseconds(1000);
  bool stopped = false;
  for (int n = 5; n >= 1 && !stopped; --n) {
    char text[64];
    std::snprintf(text, sizeof text, "Auto connecting in %d seconds ...\n", n);
    // Posted, not sent: the window thread may be waiting for this thread to end.
    frame->MessageTarget().Post(platform::WM_STATUS_TEXT, 0, 0, MakeStatusTextPayload(text));
    // WaitAny gives 0, the index of the stop event, as soon as that is set, so a shutdown ends the
    // countdown at once and does not wait out the five seconds.
    stopped = platform::WaitAny({&m_autoRunStop}, second) == 0;
  }
  // Read before the connect starts: a connect that fails ends the wait for
  // it (a run started by hand meanwhile must not meet a second start).
  const unsigned failedBefore = frame->GetFailedConnectCount();
  if (!stopped) frame->OnHomeConnect();
  bool connected = false;
  bool failed = false;
  // At most 60 polls a second apart, so the wait for a connection ends after about a minute. The
  // stop event cuts it short here too.
  for (int poll = 0; poll < 60 && !stopped; ++poll) {
    if (frame->GetConnectionState() == 2) {
      if (log)
        log->LogInfo("CCorvaneApp::AutoRunThread() Starting imaging sequence automatically.");
      if (auto instrument = theInstrument.Get()) {
        int model = instrument->GetModel();
        // For example, MODEL_PELLOR gives mode 5 and the schedule starts with it; a model not
        // listed gives -1, and an error is logged in place of a start.
        int mode = AutoRunModeForModel(model);
        if (mode >= 0)
          frame->StartSchedule(mode, false, false);
        else if (log)
          log->LogError("CCorvaneApp::AutoRunThread() No mode exists for instrument type %d.",
                        model);
      }
      if (log) log->LogInfo("CCorvaneApp::AutoRunThread() complete.");
      connected = true;
      break;
    }
    // Any change counts: with 3 failures before the connect, a 4 here ends the wait at once and
    // not after the full minute.
    if (frame->GetFailedConnectCount() != failedBefore) {
      failed = true;
      break;
    }
    stopped = platform::WaitAny({&m_autoRunStop}, second) == 0;
  }
  // Covers a failed connect and a wait that ran out; a stop by the shutdown is not an error.
  if (!connected && !stopped && log)
    log->LogInfo("CCorvaneApp::AutoRunThread() Error automatically connecting.");
  // Only a failure that was counted is also shown to the operator; a wait that ran out appears in
  // the log alone.
  if (failed) {
    if (log)
      log->LogInfo("CCorvaneApp::AutoRunThread() The connect failed; the schedule is not started.");
    frame->MessageTarget().Post(
        platform::WM_STATUS_TEXT, 0, 0,
        MakeStatusTextPayload("Automatic connect failed; the schedule is not started.\n"));
  }
  m_bAutoRun = false;
}
