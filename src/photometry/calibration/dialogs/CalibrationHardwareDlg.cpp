#include "photometry/calibration/dialogs/CalibrationHardwareDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "appbase/util/NumberText.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/dialogs/AdvancedComDlg.h"
#include "hardware/dialogs/AutoDetectDlg.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {

constexpr const char kSelectOne[] = "-- Select One --";
// Character heights of the labels and of the read-outs beside them.
constexpr int kLabelPixels = 14;
constexpr int kReadoutPixels = 18;

void Tell(const std::string& text) {
  platform::GetPrompt().Ask(text, "Corvane", platform::MB_OK);
}

// Runs `fn` on the dialog's thread; dropped once the dialog has gone.
template <typename Fn>
void Post(QObject* dlg, Fn fn) {
  QMetaObject::invokeMethod(dlg, std::move(fn), Qt::QueuedConnection);
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

CCalibrationHardwareDlg::CCalibrationHardwareDlg(const CalibrationHardwareChoice& settings,
                                                 IIntegratingSphere& rig,
                                                 CVariableAttenuator& attenuator,
                                                 std::vector<int> ports,
                                                 std::map<short, std::string> gpib, QWidget* parent)
    : QDialog(parent),
      m_rig(rig),
      m_attenuator(attenuator),
      m_ports(std::move(ports)),
      m_gpib(std::move(gpib)),
      m_choice(settings) {
  m_vaSettings.port = 0;
  Build();
  m_sphere->setChecked(settings.LightSource == kCalLightSphereOptics);
  m_none->setChecked(settings.LightSource == kCalLightNone);
  if (m_sphere->isChecked()) FillControls();
  m_lampOnAtOpen = m_rig.IsLampOn() != FALSE;
  UpdateEnables();
}

CCalibrationHardwareDlg::~CCalibrationHardwareDlg() {
  m_apertureJob.Join();
  m_lampJob.Join();
}

void CCalibrationHardwareDlg::Build() {
  setWindowTitle("Calibration Hardware Configuration");
  auto* top = new QVBoxLayout(this);
  auto* source = new QGroupBox("Light Source", this);
  auto* sourceRow = new QHBoxLayout(source);
  m_sphere = new QRadioButton("SphereOptics IS", source);
  m_other = new QRadioButton("Other", source);
  m_other->setEnabled(false);
  m_none = new QRadioButton("None", source);
  for (auto* r : {m_sphere, m_other, m_none}) sourceRow->addWidget(r);
  top->addWidget(source);

  auto* va = new QGroupBox("Variable Attenuator", this);
  auto* vg = new QGridLayout(va);
  m_autoDetect = new QPushButton("Auto Detect VA", va);
  m_test = new QPushButton("Test Connection", va);
  m_port = new QComboBox(va);
  m_advanced = new QPushButton("Advanced ...", va);
  m_connect = new QPushButton("Connect to VA", va);
  m_disconnect = new QPushButton("Disconnect from VA", va);
  m_position = new QLabel("---", va);
  m_fullOpen = new QRadioButton("Full Open", va);
  m_fullClose = new QRadioButton("Full Close", va);
  m_custom = new QRadioButton("Custom", va);
  m_customPos = new QSpinBox(va);
  m_customPos->setGroupSeparatorShown(false);
  m_setAperture = new QPushButton("Set Aperture", va);
  m_vaProgress = new QProgressBar(va);
  m_vaProgress->setRange(0, kCalProgressMax);
  m_vaProgress->setTextVisible(false);
  m_vaProgress->hide();
  m_vaTimer = new QTimer(this);
  m_vaTimer->setInterval(kAttenuatorProgressPeriodMs);
  connect(m_vaTimer, &QTimer::timeout, m_vaProgress,
          [this] { m_vaProgress->setValue(StepAttenuatorProgress(m_vaProgress->value())); });
  vg->addWidget(m_autoDetect, 0, 0);
  vg->addWidget(m_test, 0, 1);
  vg->addWidget(m_port, 0, 2);
  vg->addWidget(m_advanced, 0, 3);
  vg->addWidget(m_connect, 1, 0);
  vg->addWidget(m_disconnect, 1, 1);
  auto* positionLabel = new QLabel("Current Position", va);
  vg->addWidget(positionLabel, 1, 2);
  vg->addWidget(m_position, 1, 3);
  vg->addWidget(m_fullOpen, 2, 0);
  vg->addWidget(m_fullClose, 2, 1);
  vg->addWidget(m_custom, 2, 2);
  vg->addWidget(m_customPos, 2, 3);
  vg->addWidget(m_setAperture, 3, 0);
  vg->addWidget(m_vaProgress, 3, 1, 1, 3);
  top->addWidget(va);

  auto* ps = new QGroupBox("Power Supply", this);
  auto* pg = new QGridLayout(ps);
  m_psDevice = new QComboBox(ps);
  m_mode = new QComboBox(ps);
  m_voltage = new CNumberEdit(ps);
  m_current = new CNumberEdit(ps);
  m_ramp = new QLineEdit(ps);
  m_stabilize = new QLineEdit(ps);
  for (auto* e : {m_ramp, m_stabilize}) e->setValidator(new QIntValidator(0, 1000000, e));
  m_voltsRead = new QLabel("0.000 V", ps);
  m_ampsRead = new QLabel("0.000 A", ps);
  m_on = new QPushButton("ON", ps);
  m_off = new QPushButton("OFF", ps);
  m_lampProgress = new QProgressBar(ps);
  m_lampProgress->setRange(0, kCalProgressMax);
  m_lampProgress->setTextVisible(false);
  m_lampProgress->hide();
  pg->addWidget(m_psDevice, 0, 0, 1, 2);
  pg->addWidget(m_mode, 0, 2, 1, 2);
  auto* voltageLabel = new QLabel("Voltage:", ps);
  pg->addWidget(voltageLabel, 1, 0);
  pg->addWidget(m_voltage, 1, 1);
  auto* currentLabel = new QLabel("Current:", ps);
  pg->addWidget(currentLabel, 1, 2);
  pg->addWidget(m_current, 1, 3);
  pg->addWidget(new QLabel("Ramp (s):", ps), 2, 0);
  pg->addWidget(m_ramp, 2, 1);
  pg->addWidget(new QLabel("Stabilize (s):", ps), 2, 2);
  pg->addWidget(m_stabilize, 2, 3);
  pg->addWidget(m_voltsRead, 3, 0);
  pg->addWidget(m_ampsRead, 3, 1);
  pg->addWidget(m_on, 3, 2);
  pg->addWidget(m_off, 3, 3);
  pg->addWidget(m_lampProgress, 4, 0, 1, 4);
  top->addWidget(ps);

  auto* am = new QGroupBox("Ammeter", this);
  auto* ag = new QGridLayout(am);
  m_ammeter = new QComboBox(am);
  m_wavelength = new CNumberEdit(am);
  m_wavelengthSpin = new QSpinBox(am);
  m_wavelengthSpin->setRange(kCalWavelengthSpinMin, kCalWavelengthSpinMax);
  m_wavelengthSpin->setValue(static_cast<int>(kCalWavelengthStart * 10));
  m_wavelength->setText(Q(WavelengthFromValue(kCalWavelengthStart).text));
  m_calculate = new QPushButton("Calculate", am);
  m_radiance = new QLabel("---", am);
  m_calFile = new QLineEdit(am);
  m_browse = new QPushButton("...", am);
  ag->addWidget(m_ammeter, 0, 0, 1, 4);
  ag->addWidget(m_wavelength, 1, 0);
  ag->addWidget(m_wavelengthSpin, 1, 1);
  ag->addWidget(m_calculate, 1, 2);
  auto* radianceLabel = new QLabel("Calculated Radiance", am);
  ag->addWidget(radianceLabel, 2, 0);
  ag->addWidget(m_radiance, 2, 1, 1, 3);
  ag->addWidget(new QLabel("SphereOptics IS Calibration File:", am), 3, 0, 1, 4);
  ag->addWidget(m_calFile, 4, 0, 1, 3);
  ag->addWidget(m_browse, 4, 3);
  top->addWidget(am);
  QFont labelFont = font();
  labelFont.setPixelSize(kLabelPixels);
  for (auto* l : {positionLabel, voltageLabel, currentLabel, radianceLabel}) l->setFont(labelFont);
  QFont readoutFont = font();
  readoutFont.setPixelSize(kReadoutPixels);
  for (auto* l : {m_position, m_voltsRead, m_ampsRead, m_radiance}) l->setFont(readoutFont);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_okButton = buttons->button(QDialogButtonBox::Ok);
  m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(m_sphere, &QRadioButton::clicked, this, [this] {
    FillControls();
    UpdateEnables();
  });
  for (auto* r : {m_none, m_fullOpen, m_fullClose, m_custom})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateEnables(); });
  for (auto* c : {m_psDevice, m_ammeter, m_mode})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { UpdateEnables(); });
  connect(m_port, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index > 0 && index - 1 < static_cast<int>(m_ports.size()))
      m_vaSettings.port = m_ports[index - 1];
  });
  connect(m_autoDetect, &QPushButton::clicked, this, [this] {
    // The search runs over the ports the list offers.
    CAutoDetectVADlg dlg(this, m_ports);
    if (dlg.exec() != QDialog::Accepted) return;
    if (!dlg.Found()) {
      Tell("No variable attenutators found! Please check all connections and try again.");
      return;
    }
    m_vaSettings = dlg.GetCOMSettings();
    // The list shows the port OK checks and stores.
    SelectPort(m_vaSettings.port);
  });
  connect(m_test, &QPushButton::clicked, this, [this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool found = m_attenuator.TestCOMSettings(m_vaSettings);
    QApplication::restoreOverrideCursor();
    Tell(found ? "Success! Found a variable attenuator." : "Error! No variable attenuator found.");
  });
  connect(m_advanced, &QPushButton::clicked, this, [this] {
    CAdvancedCom dlg(m_ports, this);
    dlg.m_settings = m_vaSettings;
    dlg.HideTestButton();
    if (dlg.exec() != QDialog::Accepted) return;
    m_vaSettings = dlg.m_settings;
    SelectPort(m_vaSettings.port);
  });
  connect(m_connect, &QPushButton::clicked, this, &CCalibrationHardwareDlg::OnConnect);
  connect(m_disconnect, &QPushButton::clicked, this, &CCalibrationHardwareDlg::OnDisconnect);
  connect(m_setAperture, &QPushButton::clicked, this, &CCalibrationHardwareDlg::OnSetAperture);
  connect(m_customPos, &QSpinBox::valueChanged, this, [this] { m_custom->setChecked(true); });
  connect(m_on, &QPushButton::clicked, this, [this] { OnLamp(true); });
  connect(m_off, &QPushButton::clicked, this, [this] { OnLamp(false); });
  connect(m_voltage, &QLineEdit::editingFinished, this,
          [this] { m_voltage->setText(Q(VoltageFieldText(m_voltage->GetNumber()))); });
  connect(m_current, &QLineEdit::editingFinished, this,
          [this] { m_current->setText(Q(CurrentFieldText(m_current->GetNumber()))); });
  for (auto* e : {m_ramp, m_stabilize})
    connect(e, &QLineEdit::editingFinished, this,
            [e] { e->setText(Q(SecondsFieldText(e->text().toStdString()))); });
  connect(m_wavelength, &QLineEdit::editingFinished, this,
          &CCalibrationHardwareDlg::OnWavelengthEdited);
  connect(m_wavelengthSpin, &QSpinBox::valueChanged, this,
          [this](int position) { m_wavelength->setText(Q(WavelengthSpinText(position))); });
  connect(m_calculate, &QPushButton::clicked, this, &CCalibrationHardwareDlg::OnCalculate);
  connect(m_browse, &QPushButton::clicked, this, [this] {
    QString path = QFileDialog::getOpenFileName(this, "Open", m_calFile->text(),
                                                "SphereOptics Cal Files (*.cal);;All Files (*.*)");
    if (path.isEmpty()) return;
    std::string problem = CheckSphereCalibrationFile(path.toStdString());
    if (problem.empty())
      m_calFile->setText(path);
    else
      Tell(problem);
  });
}

void CCalibrationHardwareDlg::FillControls() {
  m_port->blockSignals(true);
  m_port->clear();
  m_port->addItem(kSelectOne);
  for (int p : m_ports) m_port->addItem(QString("COM%1").arg(p));
  m_port->setCurrentIndex(0);
  m_port->blockSignals(false);
  m_vaSettings = m_choice.VASettings;
  if (m_vaSettings.port > 0) SelectPort(m_vaSettings.port);
  m_customPos->blockSignals(true);
  m_customPos->setRange(0, std::max(m_choice.VAMaxSteps, 0));
  m_customPos->blockSignals(false);
  if (!m_rig.IsConnected()) m_rig.InitGPIB();
  for (auto* list : {m_psDevice, m_ammeter}) {
    list->clear();
    list->addItem(kSelectOne);
    // By name, in ascending order.
    std::map<std::string, short> byName;
    for (const auto& [address, name] : m_gpib) byName.emplace(name, address);
    for (const auto& [name, address] : byName) list->addItem(Q(name), static_cast<int>(address));
  }
  for (int i = 1; i < m_psDevice->count(); ++i) {
    const int address = m_psDevice->itemData(i).toInt();
    if (address == m_choice.PSAddr) {
      m_psDevice->setCurrentIndex(i);
    } else if (address == m_choice.AmmeterAddr) {
      m_ammeter->setCurrentIndex(i);
    }
  }
  m_mode->clear();
  m_mode->addItems({kSelectOne, "Constant Current", "Constant Voltage"});
  const int mode = m_mode->findText(Q(m_choice.PSMode));
  m_mode->setCurrentIndex(mode < 0 ? 0 : mode);
  m_voltage->setText(Q(number_text::FormatFixed(m_choice.PSVoltage, 3)));
  m_current->setText(Q(number_text::FormatFixed(m_choice.PSCurrent, 3)));
  m_ramp->setText(QString::number(m_choice.PSRamp));
  m_stabilize->setText(QString::number(m_choice.PSStabilize));
  m_calFile->setText(Q(m_choice.CalFilePath));
  m_fullOpen->setChecked(true);
}

void CCalibrationHardwareDlg::UpdateEnables() {
  CalibrationHardwareState s;
  s.sphere = m_sphere->isChecked();
  s.attenuatorReady = m_attenuator.IsInitialized();
  s.attenuatorMoving = m_attenuatorMoving;
  s.powerSupply = m_psDevice->currentIndex() > 0;
  s.lampOn = m_rig.IsLampOn() != FALSE;
  s.powerSupplyBusy = m_powerSupplyBusy;
  s.ammeter = m_ammeter->currentIndex() > 0;
  s.custom = m_custom->isChecked();
  const CalibrationHardwareEnables e = CalibrationHardwareEnabling(s);
  for (QWidget* w : std::initializer_list<QWidget*>{m_autoDetect, m_test, m_port, m_advanced})
    w->setEnabled(e.findAttenuator);
  m_connect->setEnabled(e.connect);
  for (QWidget* w : std::initializer_list<QWidget*>{m_disconnect, m_fullOpen, m_fullClose, m_custom,
                                                    m_setAperture})
    w->setEnabled(e.attenuatorMoves);
  m_customPos->setEnabled(e.customPosition);
  m_position->setEnabled(e.position);
  m_psDevice->setEnabled(e.powerSupplyList);
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_mode, m_voltage, m_current, m_ramp, m_stabilize, m_on})
    w->setEnabled(e.lampSettings);
  m_voltsRead->setEnabled(e.readouts);
  m_ampsRead->setEnabled(e.readouts);
  m_off->setEnabled(e.lampOff);
  for (QWidget* w : std::initializer_list<QWidget*>{m_ammeter, m_calFile, m_browse})
    w->setEnabled(e.ammeterAndFile);
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_wavelength, m_wavelengthSpin, m_radiance, m_calculate})
    w->setEnabled(e.radiance);
  // No close while a job may still report to the dialog.
  m_okButton->setEnabled(!IsBusy());
  m_cancelButton->setEnabled(!IsBusy());
}

void CCalibrationHardwareDlg::SelectPort(int port) {
  const int index = m_port->findText(QString("COM%1").arg(port));
  if (index >= 0) m_port->setCurrentIndex(index);
}

void CCalibrationHardwareDlg::RefreshPosition() {
  int position = 0;
  if (m_attenuator.IsInitialized() && m_attenuator.GetPosition(position))
    m_position->setText(QString::number(position));
}

void CCalibrationHardwareDlg::RefreshReadouts() {
  double volts = 0, amps = 0;
  m_rig.GetPowerSupply(volts, amps);
  m_voltsRead->setText(Q(number_text::FormatFixed(volts, 3) + " V"));
  m_ampsRead->setText(Q(number_text::FormatFixed(amps, 3) + " A"));
}

void CCalibrationHardwareDlg::OnConnect() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_attenuator.SetCOMSettings(m_vaSettings);
  if (!m_attenuator.Initialize()) Tell("Error connecting to VA.");
  m_customPos->blockSignals(true);
  m_customPos->setRange(0, std::max(m_attenuator.GetMaxPosition(), 0));
  m_customPos->blockSignals(false);
  RefreshPosition();
  QApplication::restoreOverrideCursor();
  UpdateEnables();
}

void CCalibrationHardwareDlg::OnDisconnect() {
  if (!m_attenuator.UnInitialize()) Tell("Error disconnecting from VA.");
  UpdateEnables();
}

void CCalibrationHardwareDlg::OnSetAperture() {
  const int kind = m_fullOpen->isChecked() ? 0 : m_fullClose->isChecked() ? 1 : 2;
  const int target = ClampAperture(m_customPos->value(), m_attenuator.GetMaxPosition());
  m_apertureJob.Join();
  m_attenuatorMoving = true;
  m_vaProgress->setValue(0);
  m_vaProgress->show();
  m_vaTimer->start();
  UpdateEnables();
  const bool started = m_apertureJob.Start([this, kind, target](std::stop_token) {
    bool ok = kind == 0   ? m_attenuator.MoveToZero()
              : kind == 1 ? m_attenuator.MoveToMax()
                          : m_attenuator.MoveTo(target);
    Post(this, [this, ok] {
      m_apertureJob.Join();
      m_vaTimer->stop();
      m_vaProgress->setValue(kCalProgressMax);
      if (!ok) Tell("Error setting aperture position.");
      RefreshPosition();
      m_vaProgress->hide();
      m_attenuatorMoving = false;
      UpdateEnables();
    });
  });
  if (!started) {
    m_vaTimer->stop();
    m_attenuatorMoving = false;
    m_vaProgress->hide();
    UpdateEnables();
  }
}

void CCalibrationHardwareDlg::OnLamp(bool on) {
  // What the job needs is read here, on the dialog's thread.
  const auto device = Device(m_psDevice);
  const double volts = m_voltage->GetNumber().value_or(0.0);
  const double amps = m_current->GetNumber().value_or(0.0);
  const int ramp = m_ramp->text().toInt();
  const int stabilize = m_stabilize->text().toInt();
  m_lampJob.Join();
  m_powerSupplyBusy = true;
  m_lampProgress->setValue(0);
  m_lampProgress->show();
  UpdateEnables();
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, m_lampProgress, [this, timer] {
    m_lampProgress->setValue(StepLampProgress(m_lampProgress->value()));
    if (m_lampProgress->value() >= kCalProgressMax) timer->stop();
  });
  timer->start(LampProgressPeriodMs(on ? ramp + stabilize : ramp));
  m_lampJob.Start([this, on, device, volts, amps, ramp, stabilize, timer](std::stop_token) {
    bool ok = false;
    if (on) {
      if (device) {
        m_rig.SetPowerSupplyAddress(device->second);
        if (m_rig.InitGPIB() && m_rig.InitPS() == sphere::kPowerSupplyReady)
          ok = m_rig.RampUp(ramp, stabilize, volts, amps, nullptr) == sphere::kPowerSupplyReady;
      }
    } else {
      ok = m_rig.RampDown(ramp, nullptr) == sphere::kPowerSupplyReady;
    }
    Post(this, [this, timer] {
      m_lampJob.Join();
      timer->deleteLater();
      RefreshReadouts();
      m_lampProgress->hide();
      m_powerSupplyBusy = false;
      UpdateEnables();
    });
    (void)ok;
  });
}

void CCalibrationHardwareDlg::OnWavelengthEdited() {
  const WavelengthField f =
      WavelengthFromValue(m_wavelength->GetNumber().value_or(kCalWavelengthMin));
  m_wavelengthSpin->blockSignals(true);
  m_wavelengthSpin->setValue(f.spin);
  m_wavelengthSpin->blockSignals(false);
  m_wavelength->setText(Q(f.text));
}

void CCalibrationHardwareDlg::OnCalculate() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto ammeter = Device(m_ammeter);
  m_radiance->setText(Q(CalculateRadianceText(m_rig, ammeter ? ammeter->second : int16_t{-1},
                                              m_calFile->text().toStdString(),
                                              m_wavelength->GetNumber().value_or(0.0))));
  QApplication::restoreOverrideCursor();
}

std::optional<std::pair<std::string, int16_t>> CCalibrationHardwareDlg::Device(
    const QComboBox* list) {
  if (list->currentIndex() <= 0) return std::nullopt;
  return std::make_pair(list->currentText().toStdString(),
                        static_cast<int16_t>(list->currentData().toInt()));
}

CalibrationHardwareForm CCalibrationHardwareDlg::Form() const {
  CalibrationHardwareForm f;
  f.lightSource = m_sphere->isChecked() ? kCalLightSphereOptics
                  : m_none->isChecked() ? kCalLightNone
                                        : 0;
  f.portSelected = m_port->currentIndex() > 0;
  f.vaSettings = m_vaSettings;
  f.customMaximum = m_customPos->maximum();
  f.powerSupply = Device(m_psDevice);
  f.mode = m_mode->currentIndex() > 0 ? m_mode->currentText().toStdString() : "";
  f.voltage = m_voltage->GetNumber().value_or(0.0);
  f.current = m_current->GetNumber().value_or(0.0);
  f.ramp = m_ramp->text().toInt();
  f.stabilize = m_stabilize->text().toInt();
  f.ammeter = Device(m_ammeter);
  f.calFilePath = m_calFile->text().toStdString();
  return f;
}

void CCalibrationHardwareDlg::accept() {
  if (IsBusy()) return;
  CalibrationHardwareChoice choice = m_choice;
  std::string message;
  switch (ValidateCalibrationHardware(Form(), choice, message)) {
    case HardwareOk::Nothing:
      return;
    case HardwareOk::Refused:
      Tell(message);
      return;
    case HardwareOk::Store:
      break;
  }
  m_choice = choice;
  if (choice.LightSource == kCalLightNone || m_lampOnAtOpen || !m_rig.IsLampOn()) {
    QDialog::accept();
    return;
  }
  // The dialog switched the lamp on: it goes off before the dialog closes.
  m_closing = true;
  m_lampProgress->setValue(0);
  m_lampProgress->show();
  UpdateEnables();
  const int ramp = choice.PSRamp;
  m_lampJob.Join();
  m_lampJob.Start([this, ramp](std::stop_token) {
    const bool off =
        m_rig.RampDown(ramp, nullptr) == sphere::kPowerSupplyReady && m_rig.IsLampOn() == FALSE;
    Post(this, [this, off] {
      m_lampJob.Join();
      m_closing = false;
      m_lampProgress->hide();
      RefreshReadouts();
      UpdateEnables();
      if (off)
        QDialog::accept();
      else
        Tell("Error ramping down power supply!");
    });
  });
}

void CCalibrationHardwareDlg::reject() {
  if (IsBusy()) return;  // a job still reports here; it ends on its own
  QDialog::reject();
}

void CCalibrationHardwareDlg::closeEvent(QCloseEvent* event) {
  if (IsBusy()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
