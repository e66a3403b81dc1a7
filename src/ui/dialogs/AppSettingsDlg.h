#pragma once
// "Application Settings": the log's level, folder and daily hour, the
// start-up behaviour, crash recovery and reporting, and (started with
// "calib") the calibration-mode switch. The dialog edits an
// APP_SETTINGS_EDIT and touches neither the settings store nor the log;
// what it decides is in SettingsDialogRules. Object names are the control
// ids ("1257", ...).
//
// The frame's command is RunAppSettings below: it fills the dialog from the
// application's settings, runs it, and after OK applies the values
// (CCorvaneAppCore::ApplySettingsEdit). When calibration mode changed the
// frame then restarts the view's calibration polls
// (CCorvaneView::OnCalibrationModeChanged) and shows "Setup" or
// "Calibration Setup" as the active category.
#include <QDialog>
#include <QLocale>

#include "app/AppSettings.h"

class CCorvaneAppCore;
class CFolderBrowseEdit;
class CNumberEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

class CAppSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  // `calibSwitch`: the program was started with "calib"; only then is the
  // calibration-mode box shown (and the dialog taller by its group).
  explicit CAppSettingsDlg(bool calibSwitch, QWidget* parent = nullptr,
                           const QLocale& locale = QLocale());

  // Before the dialog runs. An empty start-up or delivery option shows the
  // first entry of its list, an empty or unknown level "Normal"; OK stores
  // what is shown.
  void SetValues(const APP_SETTINGS_EDIT& values);
  // What the controls hold (after OK: what the caller applies).
  APP_SETTINGS_EDIT Values() const;

  // OK: refuses an hour that is not an integer and a log folder that cannot
  // take the log, each with its message, and stays open; otherwise closes
  // with Accepted.
  void accept() override;

  CFolderBrowseEdit* LogFolderEdit() const { return m_logFolder; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnLevelChosen(int index);
  void CorrectLogHour();
  void StepLogHour(int step);
  void UpdateCrashControls();

  QComboBox* m_level;              // 1257
  CFolderBrowseEdit* m_logFolder;  // 1087
  CNumberEdit* m_logHour;          // 1232
  QWidget* m_hourUpDown;           // 1092
  QCheckBox* m_splash;             // 1090
  QComboBox* m_startup;            // 1089
  QCheckBox* m_autoRestart;        // 1225
  QLabel* m_deliveryLabel;         // 1227
  QComboBox* m_delivery;           // 1081
  QCheckBox* m_autoStart;          // 1226
  QLineEdit* m_contactName;        // 1231
  QLineEdit* m_contactEmail;       // 1229
  QGroupBox* m_calibrationGroup;   // 1177
  QCheckBox* m_calibration;        // 1172
};

struct AppSettingsOutcome {
  bool Accepted = false;
  bool CalibrationModeChanged = false;
};

// The "Application Settings" command with its log lines; Cancel changes
// nothing. The dialog runs through RunDialogModal, so tests can answer it.
AppSettingsOutcome RunAppSettings(QWidget* parent, CCorvaneAppCore& app);
