#include "hardware/dialogs/InstrumentSettingsDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <charconv>

#include "appbase/log/LogFile.h"
#include "hardware/dialogs/AdvancedComDlg.h"
#include "hardware/dialogs/AutoDetectDlg.h"
#include "hardware/dialogs/InstrumentPages.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/serial/ComPortDiscovery.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {

QComboBox* NewCombo(QWidget* parent, const char* id) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(id);
  return combo;
}

void Fill(QComboBox* combo, const std::vector<std::string>& entries) {
  const QSignalBlocker block(combo);
  combo->clear();
  for (const std::string& e : entries) combo->addItem(QString::fromStdString(e));
  combo->setCurrentIndex(entries.empty() ? -1 : 0);
}

std::string TextOf(const QComboBox* combo) {
  return combo->currentText().toStdString();
}

// A number in the C form the rules read, whatever the process locale.
std::string CText(double value) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

double CNumber(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void Log(const std::string& error) {
  if (auto log = CLogFile::GetMainLog()) log->LogError("%s", error.c_str());
}

}  // namespace

CInstrumentSettingsDlg::CInstrumentSettingsDlg(QWidget* parent, CInstrumentPages* pages,
                                               InstrumentSource instrument)
    : QDialog(parent), m_instrument(std::move(instrument)), m_pages(pages) {
  EnumerateComPorts(m_ports);
  Build();
}

CInstrumentSettingsDlg::CInstrumentSettingsDlg(const std::vector<int>& ports, QWidget* parent,
                                               CInstrumentPages* pages, InstrumentSource instrument)
    : QDialog(parent), m_ports(ports), m_instrument(std::move(instrument)), m_pages(pages) {
  Build();
}

void CInstrumentSettingsDlg::Build() {
  if (!m_instrument) m_instrument = [] { return theInstrument.Get(); };
  setWindowTitle("Instrument Settings");
  m_autoDetect = new QPushButton("Auto Detect Instrument", this);
  m_autoDetect->setObjectName("1011");
  m_autoDetect->setAutoDefault(false);
  connect(m_autoDetect, &QPushButton::clicked, this,
          &CInstrumentSettingsDlg::OnBnClickedAutodetect);

  auto* selection = new QGroupBox("1. Instrument Selection", this);
  auto* sg = new QGridLayout(selection);
  m_model = NewCombo(selection, "1081");
  m_type = NewCombo(selection, "1084");
  m_version = NewCombo(selection, "1083");
  sg->addWidget(new QLabel("Model:"), 0, 0);
  sg->addWidget(m_model, 0, 1);
  sg->addWidget(new QLabel("Configuration:"), 1, 0);
  sg->addWidget(m_type, 1, 1);
  sg->addWidget(new QLabel("Version:"), 2, 0);
  sg->addWidget(m_version, 2, 1);

  m_portGroup = new QGroupBox("2. Filterwheel", this);
  m_portGroup->setObjectName("1248");
  auto* pg = new QGridLayout(m_portGroup);
  m_portLabel = new QLabel("COM Port:");
  m_port = NewCombo(m_portGroup, "1085");
  m_portAdvanced = new QPushButton("Advanced ...");
  m_portAdvanced->setObjectName("1009");
  m_positionsLabel = new QLabel("Number of Filter Positions:");
  m_positions = NewCombo(m_portGroup, "1087");
  pg->addWidget(m_portLabel, 0, 0);
  pg->addWidget(m_port, 0, 1);
  pg->addWidget(m_portAdvanced, 0, 2);
  pg->addWidget(m_positionsLabel, 1, 0);
  pg->addWidget(m_positions, 1, 1);

  m_tempGroup = new QGroupBox("3. Temperature Control", this);
  m_tempGroup->setObjectName("1249");
  auto* tg = new QGridLayout(m_tempGroup);
  m_tcLabel = new QLabel("Controller Type:");
  m_tempController = NewCombo(m_tempGroup, "1086");
  m_tempPortLabel = new QLabel("COM Port:");
  m_tempPort = NewCombo(m_tempGroup, "1088");
  m_tempAdvanced = new QPushButton("Advanced ...");
  m_tempAdvanced->setObjectName("1010");
  m_setpointLabel = new QLabel("Setpoint (\u00B0C):");
  m_setpoint = new CNumberEdit(m_tempGroup);
  m_setpoint->setObjectName("1074");
  m_step = new QSpinBox(m_tempGroup);
  m_step->setObjectName("1105");
  m_step->setRange(-500, 500);
  m_step->setFixedWidth(20);
  m_step->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  m_modeLabel = new QLabel("Operating Mode:");
  m_mode = NewCombo(m_tempGroup, "1089");
  tg->addWidget(m_tcLabel, 0, 0);
  tg->addWidget(m_tempController, 0, 1, 1, 2);
  tg->addWidget(m_tempPortLabel, 1, 0);
  tg->addWidget(m_tempPort, 1, 1);
  tg->addWidget(m_tempAdvanced, 1, 2);
  tg->addWidget(m_setpointLabel, 2, 0);
  auto* sp = new QHBoxLayout;
  sp->addWidget(m_setpoint);
  sp->addWidget(m_step);
  tg->addLayout(sp, 2, 1);
  tg->addWidget(m_modeLabel, 3, 0);
  tg->addWidget(m_mode, 3, 1, 1, 2);

  m_cameraGroup = new QGroupBox(this);
  m_cameraGroup->setObjectName("1256");
  auto* cg = new QVBoxLayout(m_cameraGroup);
  auto* cameraRow = new QHBoxLayout;
  m_cameraLabel = new QLabel("Camera Type:");
  m_camera = NewCombo(m_cameraGroup, "1082");
  cameraRow->addWidget(m_cameraLabel);
  cameraRow->addWidget(m_camera, 1);
  cg->addLayout(cameraRow);
  if (m_pages) {
    m_pages->setParent(m_cameraGroup);
    cg->addWidget(m_pages, 1);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CInstrumentSettingsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CInstrumentSettingsDlg::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(m_autoDetect);
  left->addWidget(selection);
  left->addWidget(m_portGroup);
  left->addWidget(m_tempGroup);
  left->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(m_cameraGroup, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(buttons);

  connect(m_model, &QComboBox::currentIndexChanged, this, &CInstrumentSettingsDlg::OnModelChanged);
  connect(m_type, &QComboBox::currentIndexChanged, this, &CInstrumentSettingsDlg::OnTypeChanged);
  connect(m_version, &QComboBox::currentIndexChanged, this,
          &CInstrumentSettingsDlg::OnModelChanged);
  connect(m_tempController, &QComboBox::currentIndexChanged, this,
          &CInstrumentSettingsDlg::OnTempControllerChanged);
  connect(m_camera, &QComboBox::currentIndexChanged, this,
          &CInstrumentSettingsDlg::OnCameraChanged);
  connect(m_step, &QSpinBox::valueChanged, this, &CInstrumentSettingsDlg::OnStep);
  connect(m_setpoint, &QLineEdit::editingFinished, this,
          &CInstrumentSettingsDlg::OnSetpointEditingFinished);
  // The two "Advanced ..." buttons edit the rest of their port's settings.
  auto advanced = [this](QComboBox* port, _COM_SETTINGS _INSTRUMENT_SETTINGS::*member) {
    CAdvancedCom dlg(m_ports, this);
    dlg.m_settings = m_settings.*member;
    const int chosen = ComPortOfEntry(TextOf(port));
    if (chosen > 0) dlg.m_settings.port = chosen;
    dlg.HideTestButton();
    if (dlg.exec() != QDialog::Accepted) return;
    m_settings.*member = dlg.m_settings;
    Select(port, "COM" + std::to_string(dlg.m_settings.port));
  };
  connect(m_portAdvanced, &QPushButton::clicked, this,
          [this, advanced] { advanced(m_port, &_INSTRUMENT_SETTINGS::InstrumentCOMSettings); });
  connect(m_tempAdvanced, &QPushButton::clicked, this, [this, advanced] {
    advanced(m_tempPort, &_INSTRUMENT_SETTINGS::TempControllerCOMSettings);
  });
}

QComboBox* CInstrumentSettingsDlg::Combo(const char* id) const {
  return findChild<QComboBox*>(id);
}

QGroupBox* CInstrumentSettingsDlg::Group(const char* id) const {
  return findChild<QGroupBox*>(id);
}

void CInstrumentSettingsDlg::SetInstrumentSettings(_INSTRUMENT_SETTINGS settings) {
  m_settings = std::move(settings);
  if (m_initialized) {
    FillVersionAndPositions();
    LoadControls();
    UpdateDialog();
  }
}

void CInstrumentSettingsDlg::showEvent(QShowEvent* event) {
  if (!m_initialized) InitDialog();
  QDialog::showEvent(event);
}

int CInstrumentSettingsDlg::CameraTypeOfInstrument() const {
  auto instrument = m_instrument();
  return instrument ? instrument->GetCameraType() : 0;
}

void CInstrumentSettingsDlg::InitDialog() {
  m_initialized = true;
  m_updating = true;
  m_lists = MakeInstrumentLists(m_settings.Type, m_ports);
  Fill(m_model, m_lists.model);
  Fill(m_type, m_lists.type);
  Fill(m_port, m_lists.port);
  Fill(m_tempPort, m_lists.port);
  Fill(m_tempController, m_lists.tempController);
  Fill(m_mode, m_lists.mode);
  Fill(m_camera, m_lists.camera);
  FillVersionAndPositions();
  if (m_pages) m_pages->LoadInstrumentCamera();
  LoadControls();
  m_updating = false;
  UpdateDialog();
}

void CInstrumentSettingsDlg::FillVersionAndPositions() {
  Fill(m_version, VersionEntries(m_settings.Type));
  Fill(m_positions, FilterPositionEntries(m_settings.Type));
}

void CInstrumentSettingsDlg::Select(QComboBox* combo, const std::string& text) {
  const QSignalBlocker block(combo);
  const int at = combo->findText(QString::fromStdString(text), Qt::MatchExactly);
  combo->setCurrentIndex(at >= 0 ? at : 0);
}

void CInstrumentSettingsDlg::LoadControls() {
  INSTRUMENT_LISTS lists = m_lists;
  lists.version = VersionEntries(m_settings.Type);
  lists.filterPositions = FilterPositionEntries(m_settings.Type);
  const INSTRUMENT_CHOICES c = LoadInstrumentChoices(m_settings, lists, CameraTypeOfInstrument());
  Select(m_model, c.model);
  Select(m_type, c.type);
  Select(m_version, c.version);
  Select(m_port, c.instrumentPort);
  Select(m_tempPort, c.tempPort);
  Select(m_positions, c.filterPositions);
  Select(m_tempController, c.tempController);
  {
    const QSignalBlocker block(m_step);
    m_step->setValue(SetpointPosition(m_settings.TempSetpoint1));
  }
  m_setpoint->SetNumber(CNumber(c.setpoint), 1);
  Select(m_mode, c.mode);
  Select(m_camera, c.camera);
}

INSTRUMENT_CHOICES CInstrumentSettingsDlg::Choices() const {
  INSTRUMENT_CHOICES c;
  c.model = TextOf(m_model);
  c.type = TextOf(m_type);
  c.version = TextOf(m_version);
  c.instrumentPort = TextOf(m_port);
  c.filterPositions = TextOf(m_positions);
  c.tempController = TextOf(m_tempController);
  c.tempPort = TextOf(m_tempPort);
  // The edit shows the user's form; the rules read the C form.
  const std::optional<double> setpoint = m_setpoint->GetNumber();
  c.setpoint = setpoint ? CText(*setpoint) : std::string();
  c.mode = TextOf(m_mode);
  c.camera = TextOf(m_camera);
  return c;
}

void CInstrumentSettingsDlg::UpdateDialog() {
  if (m_updating || !m_initialized) return;
  const INSTRUMENT_CHOICES c = Choices();
  const INSTRUMENT_ENABLES e = UpdateInstrumentEnables(c);
  m_type->setEnabled(e.type);
  m_version->setEnabled(e.version);
  if (!e.portGroupText.empty()) m_portGroup->setTitle(QString::fromStdString(e.portGroupText));
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_portGroup, m_portLabel, m_port, m_portAdvanced})
    w->setEnabled(e.port);
  m_positions->setEnabled(e.filterPositions);
  m_positionsLabel->setEnabled(e.filterPositions);
  if (e.filterPositions) m_portGroup->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{m_tempGroup, m_tcLabel, m_tempController})
    w->setEnabled(e.tempGroup);
  for (QWidget* w : std::initializer_list<QWidget*>{m_tempPortLabel, m_tempPort, m_tempAdvanced,
                                                    m_setpointLabel, m_setpoint, m_step})
    w->setEnabled(e.tempPort);
  m_modeLabel->setEnabled(e.mode);
  m_mode->setEnabled(e.mode);
  m_cameraGroup->setTitle(QString::fromStdString(e.cameraGroupText));
  m_camera->setVisible(e.cameraVisible);
  m_cameraLabel->setVisible(e.cameraVisible);
  m_camera->setEnabled(e.camera);
  m_cameraLabel->setEnabled(e.camera);
  if (e.unknownModel)
    Log("CInstrumentSettingsDlg::UpdateDialog() No case for current instrument type.");
  if (m_pages) {
    int cameraType = 0;
    CameraTypeNameToType(c.camera, cameraType);
    m_pages->SelectPage(ChosenModel(c), cameraType, m_settings, false);
    m_pages->EnablePage(e.complete);
  }
}

void CInstrumentSettingsDlg::OnModelChanged() {
  UpdateDialog();
}

void CInstrumentSettingsDlg::OnTypeChanged() {
  if (m_updating) return;
  const int type = ChosenType(Choices());
  Fill(m_version, VersionEntries(type));
  Fill(m_positions, FilterPositionEntries(type));
  _INSTRUMENT_SETTINGS asType = m_settings;
  asType.Type = type;
  INSTRUMENT_LISTS lists = m_lists;
  lists.version = VersionEntries(type);
  lists.filterPositions = FilterPositionEntries(type);
  const INSTRUMENT_CHOICES c = LoadInstrumentChoices(asType, lists, CameraTypeOfInstrument());
  Select(m_version, c.version);
  Select(m_positions, c.filterPositions);
  UpdateDialog();
}

void CInstrumentSettingsDlg::OnTempControllerChanged() {
  if (m_updating) return;
  UpdateDialog();
  Select(m_mode, ModeChoiceFor(TextOf(m_tempController), m_settings.TemperatureMode, m_lists.mode));
}

void CInstrumentSettingsDlg::OnCameraChanged() {
  if (m_updating) return;
  // The page being left keeps its edits in its own record, so that coming
  // back to that kind before OK or Cancel shows them, not what was opened.
  if (m_pages) m_pages->ValidatePage();
  UpdateDialog();
  if (m_pages) m_pages->RefreshPage();
}

void CInstrumentSettingsDlg::OnStep(int position) {
  m_setpoint->SetNumber(CNumber(SetpointForStep(position, 0)), 1);
}

void CInstrumentSettingsDlg::OnSetpointEditingFinished() {
  const std::optional<double> value = m_setpoint->GetNumber();
  const std::string typed = m_setpoint->text().isEmpty() ? std::string()
                            : value                      ? CText(*value)
                                                         : std::string("0");
  std::string shown;
  int position = 0;
  SetpointOnFocusLoss(typed, shown, position);
  m_setpoint->SetNumber(CNumber(shown), 1);
  const QSignalBlocker block(m_step);
  m_step->setValue(position);
}

bool CInstrumentSettingsDlg::RunAutoDetect(AUTO_DETECT_RESULT& result) {
  CAutoDetectInstrumentDlg dlg(this);
  if (dlg.exec() != QDialog::Accepted) return false;
  result = dlg.DetectedResult();
  result.found = dlg.Found();
  return true;
}

void CInstrumentSettingsDlg::OnBnClickedAutodetect() {
  if (auto log = CLogFile::GetMainLog())
    log->LogInfo(
        "CInstrumentSettingsDlg::OnBnClickedAutodetect() Starting an Instrument Auto Detect "
        "Routine");
  AUTO_DETECT_RESULT result = NewAutoDetectResult();
  if (!RunAutoDetect(result)) return;
  if (!result.found) {
    platform::GetPrompt().Ask("No instruments found! Please check all connections and try again.",
                              "Corvane", platform::MB_OK);
    if (auto log = CLogFile::GetMainLog()) log->WriteRaw("\tDevice Found = FALSE\r\n");
    return;
  }
  m_settings = TakeDetectedSettings(m_settings, result);
  m_report = result.report;
  if (auto instrument = m_instrument()) instrument->SetCameraType(m_report.Camera);
  m_updating = true;
  FillVersionAndPositions();
  LoadControls();
  m_updating = false;
  UpdateDialog();
  if (m_pages) m_pages->RefreshPage();
}

bool CInstrumentSettingsDlg::ValidateAndSaveSelections() {
  _INSTRUMENT_SETTINGS result;
  const INSTRUMENT_REFUSAL refusal = ValidateInstrumentChoices(Choices(), m_settings, result);
  auto refuse = [](const INSTRUMENT_REFUSAL& r) {
    if (!r.logError.empty()) Log(r.logError);
    platform::GetPrompt().Ask(r.message, "Corvane", platform::MB_OK | platform::MB_ICONERROR);
    return false;
  };
  if (refusal) return refuse(refusal);
  if (m_pages && !m_pages->ValidatePage()) return false;
  switch (result.Model) {
    case MODEL_HALDEN:
    case MODEL_KESTLE:
    case MODEL_ORRIN:
      if (m_pages) m_pages->ApplyCameraSettings();
      break;
    case MODEL_PELLOR_VF: {
      _INSTRUMENT_SETTINGS page = result;
      if (m_pages && m_pages->GetPageInstrumentSettings(page)) {
        const INSTRUMENT_REFUSAL zlc = ApplyPellorBlock(page.ZLCSettings, result);
        if (zlc) return refuse(zlc);
      }
      break;
    }
    case MODEL_PELLOR:
      break;
    default:
      Log("CInstrumentSettingsDlg::ValidateAndSaveSelections() No case for current instrument "
          "type.");
      break;
  }
  m_settings = result;
  return true;
}

void CInstrumentSettingsDlg::accept() {
  if (!m_initialized) InitDialog();
  if (ValidateAndSaveSelections()) QDialog::accept();
}
