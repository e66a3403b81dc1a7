#pragma once
// The application object's logic: start-up and shutdown in their fixed
// order, the settings record, the program-wide state every subsystem asks
// for, the instrument factory and the unattended auto-run. The Qt
// application (app/qt/CorvaneApp.h) runs it with the real windows; tests run
// it with fakes.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/AppSettings.h"
#include "app/AppWindows.h"
#include "app/WrittenFolders.h"
#include "app/project/CorvaneDoc.h"
#include "app/project/RecentFileList.h"
#include "platform/Event.h"

class CLogFile;
class LogSettingsValues;
class CameraContext;

enum SystemState { STATE_UNKNOWN = -1, STATE_STOPPED = 1, STATE_RUNNING = 2, STATE_STANDBY = 3 };

// The message the log's error-bar call posts to the main window, so that a
// worker thread never touches the window itself (wParam 1 show, 0 hide).
inline constexpr unsigned WM_SHOW_ERROR_BAR = 0x8000 /* WM_APP */ + 20;

class CCorvaneAppCore : public CProjectHost {
 public:
  CCorvaneAppCore();
  ~CCorvaneAppCore() override;
  CCorvaneAppCore(const CCorvaneAppCore&) = delete;
  CCorvaneAppCore& operator=(const CCorvaneAppCore&) = delete;

  // Start-up; false when the program must end (no window was shown).
  bool InitInstance(IAppWindows& windows, int argc, const char* const* argv);
  // Shutdown: stops the auto-run, writes the settings, logs the end.
  int ExitInstance(int exitCode = 0);

  void CreateInstrument(int type, int version) override;
  void SetSystemState(int state);
  int GetSystemState() const { return m_systemState.load(); }
  // From any thread: raises or lowers the error caption bar through the
  // main window's messages; before the window exists a raise is remembered.
  void ShowErrorBar(bool show);
  bool IsErrorBarPending() const { return m_pendingErrorBar.load(); }
  bool IsEphemerisOverridden() const { return false; }
  void SetEphemerisOverride(bool on) { m_ephemerisOverride = on; }
  bool GetEphemerisOverride() const { return m_ephemerisOverride; }
  void SetEphemerisOverrideState(int state) { m_ephemerisState = state; }
  int GetEphemerisOverrideState() const { return m_ephemerisState; }

  void SaveSettings();
  void SaveCalibrationSettings();

  // CProjectHost
  bool IsCalibrationMode() override { return m_settings.CalibrationMode; }
  bool IsCalibSwitch() override { return m_settings.CalibFlag; }
  std::shared_ptr<CLogFile> GetLog() override;
  IMainFrame* GetMainFrame() override { return m_pFrame.load(); }
  // Called before the main window goes; later error bars are remembered.
  // Waits for a post to the window that another thread is making.
  void ClearMainFrame();
  void SetLastProjectPath(const std::string& path) override;
  std::string GetLastProjectPath() override { return m_settings.LastProjectPath; }
  CRecentFileList* GetRecentFiles() override { return &m_recentFiles; }
  void OnPathNameChanged(const std::string& path) override {
    if (m_pathObserver) m_pathObserver(path);
  }
  // Command 32863 (Ctrl+Alt+D): a crash report on demand, which ends the
  // program at once; nothing happens until the crash reporting sets it.
  void SetReportOnDemand(std::function<void()> report) { m_reportOnDemand = std::move(report); }
  void OnGenerateCrashReport() {
    m_bManualTrigger = true;
    if (m_reportOnDemand) m_reportOnDemand();
  }
  bool IsManualTrigger() const { return m_bManualTrigger.load(); }
  // Told of every change of the project's file (the crash report takes it).
  void SetProjectPathObserver(std::function<void(const std::string&)> observer) {
    m_pathObserver = std::move(observer);
  }
  // Told whenever the application's log is set (start-up, a new log folder).
  void SetLogObserver(std::function<void()> observer) { m_logObserver = std::move(observer); }

  APP_SETTINGS& Settings() { return m_settings; }
  CCorvaneDoc* GetDocument() { return m_pDoc.get(); }
  bool IsAutoRunning() const { return m_bAutoRun.load(); }
  bool RunFlag() const { return m_bRunFlag; }
  // Replaces the application's log (the settings dialog's new log folder).
  void SetLog(std::shared_ptr<CLogFile> log);
  // "Application Settings" after OK: takes the edit into the record, opens
  // a new log file when the folder changed (level "Normal" first, then the
  // configured level), passes the new-log hour on to the log and writes the
  // section "Settings". True when calibration mode changed, for the window
  // to restart the view's polls and swap the setup categories.
  bool ApplySettingsEdit(const APP_SETTINGS_EDIT& edit);

 private:
  void CreateLog();
  // A log in the configured folder and at the configured level.
  void OpenLog();
  void AutoRunThread();

  CSettingsProfile m_profile;
  CWrittenFolders m_writtenFolders;
  CRecentFileList m_recentFiles;
  APP_SETTINGS m_settings;
  bool m_bRunFlag = false;
  std::atomic<int> m_systemState{STATE_STOPPED};
  std::atomic<bool> m_pendingErrorBar{false};
  bool m_ephemerisOverride = false;
  int m_ephemerisState = 0;
  mutable std::mutex m_logLock;
  std::shared_ptr<CLogFile> m_pLog;
  std::shared_ptr<LogSettingsValues> m_logSettings;
  std::unique_ptr<CCorvaneDoc> m_pDoc;
  std::atomic<IMainFrame*> m_pFrame{nullptr};
  // Held while a worker posts to the window, so the window cannot go meanwhile.
  std::mutex m_frameLock;
  std::atomic<bool> m_bAutoRun{false};
  platform::Event m_autoRunStop{platform::Event::Reset::Manual};
  std::thread m_autoRun;
  bool m_freeImageStarted = false;
  std::function<void(const std::string&)> m_pathObserver;
  std::function<void()> m_logObserver;
  std::function<void()> m_reportOnDemand;
  std::atomic<bool> m_bManualTrigger{false};
  std::shared_ptr<CameraContext> m_previousCameraContext;
};

// The one application object while it exists.
extern CCorvaneAppCore* theApp;

// The auto-run's schedule mode for an instrument model: 0 for the imagers
// and the spectrograph, 5 for the photometers, -1 for any other model.
int AutoRunModeForModel(int model);
