#include "ui/dialogs/AppSettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/CorvaneAppCore.h"
#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"
#include "ui/dialogs/DialogCommon.h"
#include "ui/dialogs/FolderBrowseEdit.h"
#include "ui/dialogs/SettingsDialogRules.h"

namespace sd = settings_dialogs;

namespace {

QComboBox* MakeList(QWidget* parent, const char* id, const std::vector<std::string>& entries) {
  auto* list = new QComboBox(parent);
  list->setObjectName(id);
  for (const auto& e : entries) list->addItem(QString::fromStdString(e));
  return list;
}

void Show(QComboBox* list, const std::vector<std::string>& entries, const std::string& text,
          const std::string& fallback = std::string()) {
  list->setCurrentText(QString::fromStdString(sd::ShownEntry(entries, text, fallback)));
}

QToolButton* ArrowButton(QWidget* parent, Qt::ArrowType arrow, const char* id) {
  auto* b = new QToolButton(parent);
  b->setObjectName(id);
  b->setArrowType(arrow);
  b->setAutoRepeat(true);
  b->setFixedSize(16, 11);
  return b;
}

}  // namespace

CAppSettingsDlg::CAppSettingsDlg(bool calibSwitch, QWidget* parent, const QLocale& locale)
    : QDialog(parent) {
  setWindowTitle("Application Settings");

  auto* logGroup = new QGroupBox("System Log Options", this);
  m_level = MakeList(logGroup, "1257", sd::LogLevelEntries());
  m_logFolder = new CFolderBrowseEdit(logGroup);
  m_logFolder->setObjectName("1087");
  m_logHour = new CNumberEdit(logGroup);
  m_logHour->setObjectName("1232");
  m_logHour->SetLocale(locale);
  m_logHour->setMaximumWidth(48);
  m_logHour->installEventFilter(this);
  m_hourUpDown = new QWidget(logGroup);
  m_hourUpDown->setObjectName("1092");
  auto* up = ArrowButton(m_hourUpDown, Qt::UpArrow, "1092.up");
  auto* down = ArrowButton(m_hourUpDown, Qt::DownArrow, "1092.down");
  auto* upDown = new QVBoxLayout(m_hourUpDown);
  upDown->setContentsMargins(0, 0, 0, 0);
  upDown->setSpacing(0);
  upDown->addWidget(up);
  upDown->addWidget(down);
  auto* hourRow = new QHBoxLayout;
  hourRow->addWidget(m_logHour);
  hourRow->addWidget(m_hourUpDown);
  hourRow->addWidget(new QLabel(":00 UTC", logGroup));
  hourRow->addStretch(1);
  auto* logForm = new QFormLayout(logGroup);
  logForm->addRow("Logging Level:", m_level);
  logForm->addRow("System Log Path:", m_logFolder);
  logForm->addRow("Create New Log At:", hourRow);

  auto* startupGroup = new QGroupBox("Startup Options", this);
  m_splash = new QCheckBox("Show Startup Splash Screen", startupGroup);
  m_splash->setObjectName("1090");
  auto startup = sd::StartupEntries();
  std::sort(startup.begin(), startup.end());
  m_startup = MakeList(startupGroup, "1089", startup);
  auto* startupForm = new QFormLayout(startupGroup);
  startupForm->addRow(m_splash);
  startupForm->addRow("On Startup:", m_startup);

  auto* crashGroup =
      new QGroupBox("Crash Recovery and Reporting (Application restart required to apply)", this);
  m_autoRestart = new QCheckBox("Automatically restart Corvane after a crash", crashGroup);
  m_autoRestart->setObjectName("1225");
  m_deliveryLabel = new QLabel("Crash report delivery options:", crashGroup);
  m_deliveryLabel->setObjectName("1227");
  m_delivery = MakeList(crashGroup, "1081", sd::CrashDeliveryEntries());
  m_autoStart = new QCheckBox("Start a schedule mode acquisition after restarting", crashGroup);
  m_autoStart->setObjectName("1226");
  m_contactName = new QLineEdit(crashGroup);
  m_contactName->setObjectName("1231");
  m_contactEmail = new QLineEdit(crashGroup);
  m_contactEmail->setObjectName("1229");
  auto* crashForm = new QFormLayout(crashGroup);
  crashForm->addRow(m_autoRestart);
  crashForm->addRow(m_deliveryLabel, m_delivery);
  crashForm->addRow(m_autoStart);
  auto* nameLabel = new QLabel("Contact name:", crashGroup);
  nameLabel->setObjectName("1230");
  crashForm->addRow(nameLabel, m_contactName);
  auto* emailLabel = new QLabel("Contact email:", crashGroup);
  emailLabel->setObjectName("1228");
  crashForm->addRow(emailLabel, m_contactEmail);

  m_calibrationGroup = new QGroupBox("Calibration Mode Options", this);
  m_calibrationGroup->setObjectName("1177");
  m_calibration = new QCheckBox("Enable Calibration Mode", m_calibrationGroup);
  m_calibration->setObjectName("1172");
  auto* calibrationLayout = new QVBoxLayout(m_calibrationGroup);
  calibrationLayout->addWidget(m_calibration);
  m_calibrationGroup->setVisible(calibSwitch);

  auto* buttons = sd::OkCancelButtons(*this);

  connect(m_level, &QComboBox::activated, this, &CAppSettingsDlg::OnLevelChosen);
  connect(m_logHour, &QLineEdit::returnPressed, this, &CAppSettingsDlg::CorrectLogHour);
  connect(up, &QToolButton::clicked, this, [this] { StepLogHour(1); });
  connect(down, &QToolButton::clicked, this, [this] { StepLogHour(-1); });
  connect(m_autoRestart, &QCheckBox::toggled, this, &CAppSettingsDlg::UpdateCrashControls);
  connect(m_delivery, &QComboBox::currentIndexChanged, this, &CAppSettingsDlg::UpdateCrashControls);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(logGroup);
  layout->addWidget(startupGroup);
  layout->addWidget(crashGroup);
  layout->addWidget(m_calibrationGroup);
  layout->addWidget(buttons);
  // Sized by its contents: without the calibration group it is shorter.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  SetValues(APP_SETTINGS_EDIT{});
}

void CAppSettingsDlg::SetValues(const APP_SETTINGS_EDIT& v) {
  Show(m_level, sd::LogLevelEntries(), v.LogLevelName, CLogFile::GetLogLevelName(2));
  m_logFolder->setText(QString::fromStdString(v.SysLogPath));
  m_logHour->setText(QString::number(v.LogUTCHour));
  m_splash->setChecked(v.EnableSplashScreen);
  Show(m_startup, sd::StartupEntries(), v.StartupOption);
  m_autoRestart->setChecked(v.AutoRestartOnCrash);
  Show(m_delivery, sd::CrashDeliveryEntries(), v.SendCrashReport);
  m_autoStart->setChecked(v.AutoStartSchedule);
  m_contactName->setText(QString::fromStdString(v.ContactName));
  m_contactEmail->setText(QString::fromStdString(v.ContactEmail));
  m_calibration->setChecked(v.EnableCalibrationMode);
  UpdateCrashControls();
}

APP_SETTINGS_EDIT CAppSettingsDlg::Values() const {
  APP_SETTINGS_EDIT v;
  v.LogLevelName = m_level->currentText().toStdString();
  v.SysLogPath = m_logFolder->text().toStdString();
  v.LogUTCHour = sd::ParseDialogInteger(m_logHour->text().toStdString()).value_or(0);
  v.EnableSplashScreen = m_splash->isChecked();
  v.StartupOption = m_startup->currentText().toStdString();
  v.AutoRestartOnCrash = m_autoRestart->isChecked();
  v.SendCrashReport = m_delivery->currentText().toStdString();
  v.AutoStartSchedule = m_autoStart->isChecked();
  v.ContactName = m_contactName->text().toStdString();
  v.ContactEmail = m_contactEmail->text().toStdString();
  v.EnableCalibrationMode = m_calibration->isChecked();
  return v;
}

void CAppSettingsDlg::accept() {
  if (!sd::ParseDialogInteger(m_logHour->text().toStdString())) {
    sd::ShowRefusal(sd::kNotAnInteger);
    m_logHour->setFocus();
    m_logHour->selectAll();
    return;
  }
  const std::string folderProblem = sd::CheckLogFolder(m_logFolder->text().toStdString());
  if (!folderProblem.empty()) {
    sd::ShowRefusal(folderProblem);
    m_logFolder->Edit()->setFocus();
    return;
  }
  QDialog::accept();
}

bool CAppSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_logHour && event->type() == QEvent::FocusOut) CorrectLogHour();
  return QDialog::eventFilter(watched, event);
}

void CAppSettingsDlg::OnLevelChosen(int index) {
  if (sd::WarnsOnChoosing(m_level->itemText(index).toStdString()))
    platform::GetPrompt().Ask(sd::kSuperDebugWarning, "Warning",
                              platform::MB_OK | platform::MB_ICONWARNING);
}

void CAppSettingsDlg::CorrectLogHour() {
  m_logHour->setText(QString::number(sd::CorrectedLogHour(m_logHour->text().toStdString())));
}

void CAppSettingsDlg::StepLogHour(int step) {
  const int hour = sd::CorrectedLogHour(m_logHour->text().toStdString()) + step;
  m_logHour->setText(QString::number(std::clamp(hour, 0, 23)));
}

void CAppSettingsDlg::UpdateCrashControls() {
  const bool on = m_autoRestart->isChecked();
  m_autoStart->setEnabled(on);
  m_deliveryLabel->setEnabled(on);
  m_delivery->setEnabled(on);
}

AppSettingsOutcome RunAppSettings(QWidget* parent, CCorvaneAppCore& app) {
  auto log = [&app](const char* text) {
    if (auto l = app.GetLog()) l->LogDebug("%s", text);
  };
  log("CMainFrame::OnAppSettings() User editing application settings");
  CAppSettingsDlg dlg(app.IsCalibSwitch(), parent);
  dlg.SetValues(AppSettingsEditFrom(app.Settings()));
  AppSettingsOutcome outcome;
  const int result = RunDialogModal(dlg);
  if (result == QDialog::Accepted) {
    log("CMainFrame::OnAppSettings() User pressed okay from application settings");
    outcome.Accepted = true;
    outcome.CalibrationModeChanged = app.ApplySettingsEdit(dlg.Values());
  } else {
    log("CMainFrame::OnAppSettings() User pressed cancel from application settings");
  }
  log("CMainFrame::OnAppSettings() Finished editing application settings");
  return outcome;
}
