#pragma once
// The main window's ribbon commands that run and stop the instrument, the
// debugging commands and the settings commands: each opens its dialog
// modally (RunDialogModal, so tests answer it) and applies the result to
// the project, the instrument, the application's settings and the view.
// UI thread only. The commands do not test the system state: the enable
// rules keep them unreachable unless it allows them.
#include <functional>

class CC8855Counter;
class CCorvaneAppCore;
class CCorvaneDoc;
class CCorvaneView;
class CFrameScheduler;

class CFrameCommands {
 public:
  struct Host {
    CCorvaneAppCore& app;
    CFrameScheduler& scheduler;
    CCorvaneView& view;
    std::function<CCorvaneDoc*()> document;
    std::function<void()> updateRibbonCategories;
    std::function<void()> invalidate;
    // Shows "Setup" or "Calibration Setup" by calibration mode and makes the
    // shown one active.
    std::function<void()> showSetupCategory;
  };
  explicit CFrameCommands(Host host) : m_host(std::move(host)) {}

  // Run, Run Continuous, Run Acquire and their configurations.
  void OnHomeStart();
  void OnHomeStartfocus() { StartManual(true); }
  void OnHomeStartacquire() { StartManual(false); }
  void OnHomeEditfocus() { EditManual(true); }
  void OnHomeEditacquire() { EditManual(false); }
  void OnHomeStop();
  void OnHomeDisconnect();
  void OnIsCharacterization();
  // Debugging.
  void OnEphemOverride();
  void OnEphemGood();
  void OnEphemBad();
  void OnHomeTest();
  // Settings.
  void OnAppSettings();
  void OnSettingsDataOutput();
  void OnSiteconfig();
  void OnSettingsInstrument();
  void OnSettingsFilter();
  void OnAcquisitionConfig();
  void OnSettingsSchedule();
  void OnSettingsPreSchedule();
  void OnSettingsPostSchedule();
  void OnCalibrationHardware();
  void OnCalibrationSoftware();

  bool ContinuousConfigured() const { return m_bContinuousConfigured; }
  bool AcquireConfigured() const { return m_bAcquireConfigured; }

 private:
  void StartManual(bool continuous);
  void EditManual(bool continuous);
  // The manual acquisition dialog on the project's settings; true on OK.
  bool RunManualDialog(CCorvaneDoc& doc, bool continuous, bool keepCameraSettings);
  void EditSchedule(int kind);
  // The photometer's counter, for the Pellor-VF page's identity.
  std::function<CC8855Counter*()> ProgramCounter();

  Host m_host;
  bool m_bContinuousConfigured = false;
  bool m_bAcquireConfigured = false;
};
