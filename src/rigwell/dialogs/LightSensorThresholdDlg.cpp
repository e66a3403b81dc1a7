#include "rigwell/dialogs/LightSensorThresholdDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "hardware/serial/ComPortDiscovery.h"
#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/dialogs/RigwellWidgets.h"

CShutterControllerLightSensorThresholdDlg::CShutterControllerLightSensorThresholdDlg(
    QWidget* parent, int stepLimit)
    : QDialog(parent), m_progress(this) {
  setWindowTitle("Shutter Controller Light Sensor Threshold Configuration");
  m_port = new QComboBox(this);
  m_port->setObjectName("port");
  std::vector<int> ports;
  EnumerateComPorts(ports);
  FillList(m_port, PortListEntries(ports));
  m_advanced = new QCheckBox("Enable Advanced Controls", this);
  m_advanced->setObjectName("advanced");
  m_active = new QLineEdit(this);
  m_active->setObjectName("active");
  m_active->setReadOnly(true);
  m_lightLevel = new QLineEdit(this);
  m_lightLevel->setObjectName("lightLevel");
  m_lightLevel->setReadOnly(true);
  m_desired = new QLineEdit(this);
  m_desired->setObjectName("desired");
  m_core = std::make_unique<CLightSensorThresholdCore>(*this, stepLimit);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Com Port:", this));
  top->addWidget(m_port, 1);
  top->addWidget(AddButton("Run", "run"));
  top->addWidget(AddButton("Cancel", "cancel"));

  auto* manual = new QGroupBox(this);
  auto* grid = new QGridLayout(manual);
  QPushButton* connectButton = AddButton("Connect", "connect");
  connectButton->setCheckable(true);
  QPushButton* protect = AddButton("Write Protect", "writeProtect");
  protect->setCheckable(true);
  grid->addWidget(connectButton, 0, 0);
  grid->addWidget(protect, 0, 1);
  grid->addWidget(AddButton("Open Shutter", "openShutter"), 0, 2);
  grid->addWidget(AddButton("Close Shutter", "closeShutter"), 0, 3);
  auto* activeLabel = new QLabel("Active Threshold:", this);
  auto* lightLabel = new QLabel("Light Level:", this);
  auto* desiredLabel = new QLabel("Desired Threshold:", this);
  m_thresholdLabels = {activeLabel, lightLabel, desiredLabel};
  grid->addWidget(activeLabel, 1, 0);
  grid->addWidget(m_active, 1, 1);
  grid->addWidget(AddButton("Get", "get"), 1, 2);
  grid->addWidget(lightLabel, 2, 0);
  grid->addWidget(m_lightLevel, 2, 1);
  grid->addWidget(AddButton("Reload", "reload"), 2, 2);
  grid->addWidget(AddButton("Save", "saveThreshold"), 2, 3);
  grid->addWidget(desiredLabel, 3, 0);
  grid->addWidget(m_desired, 3, 1);
  grid->addWidget(AddButton("Set", "set"), 3, 2);
  auto* steps = new QHBoxLayout;
  steps->addWidget(AddButton("-6 dB", "down6"));
  steps->addWidget(AddButton("-1", "down1"));
  steps->addWidget(AddButton("+1", "up1"));
  steps->addWidget(AddButton("+6 dB", "up6"));
  grid->addLayout(steps, 4, 0, 1, 4);

  auto* done = AddButton("Done", "done");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_progress.status);
  layout->addLayout(m_progress.BarRow());
  layout->addWidget(m_advanced);
  layout->addWidget(manual);
  layout->addLayout(Row({nullptr, done}));

  auto port = [this] { return m_port->currentText().toStdString(); };
  connect(Button("run"), &QPushButton::clicked, this, [this, port] {
    const std::string refusal = m_core->Run(port());
    if (!refusal.empty()) {
      RigwellBox(refusal, "Error", platform::MB_OK | platform::MB_ICONERROR);
      return;
    }
    SetIdle(false);
  });
  connect(Button("cancel"), &QPushButton::clicked, this, [this] { m_core->Cancel(); });
  connect(m_advanced, &QCheckBox::toggled, this, [this](bool checked) {
    if (!checked) m_core->AdvancedOff();
    UpdateControls();
  });
  connect(connectButton, &QPushButton::toggled, this,
          &CShutterControllerLightSensorThresholdDlg::OnConnectToggled);
  connect(protect, &QPushButton::clicked, this, [this](bool checked) {
    m_core->SetWriteProtect(checked);
    UpdateControls();
  });
  connect(Button("openShutter"), &QPushButton::clicked, this, [this] { m_core->OpenShutter(); });
  connect(Button("closeShutter"), &QPushButton::clicked, this, [this] { m_core->CloseShutter(); });
  connect(Button("get"), &QPushButton::clicked, this, [this] { m_core->RefreshThresholds(); });
  connect(m_desired, &QLineEdit::editingFinished, this,
          &CShutterControllerLightSensorThresholdDlg::OnDesiredEdited);
  connect(Button("set"), &QPushButton::clicked, this, [this] {
    OnDesiredEdited();
    m_core->SetThreshold(ParseDesiredThreshold(m_desired->text().toStdString()));
  });
  using Step = CLightSensorThresholdCore::Step;
  const std::pair<const char*, Step> stepButtons[] = {
      {"down6", Step::Down6}, {"down1", Step::Down1},        {"up1", Step::Up1},
      {"up6", Step::Up6},     {"saveThreshold", Step::Save}, {"reload", Step::Reload}};
  for (const auto& [name, step] : stepButtons)
    connect(Button(name), &QPushButton::clicked, this, [this, step = step] {
      CWaitCursor wait;
      m_core->StepCommand(step);
    });
  connect(done, &QPushButton::clicked, this, &QDialog::accept);

  m_progress.status->clear();
  m_progress.percent->clear();
  Button("cancel")->setEnabled(false);
  // Enter presses "Done" (which waits while a search runs), no other button.
  SetDefaultButton(this, done);
  UpdateControls();
}

CShutterControllerLightSensorThresholdDlg::~CShutterControllerLightSensorThresholdDlg() {
  // The search may be waiting for this thread (an error box, a progress
  // step): cancel it and keep serving the window until it has ended, then
  // join. The search restores write protection on its way out.
  m_core->Cancel();
  while (m_core->IsRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  m_core->Stop();
}

QPushButton* CShutterControllerLightSensorThresholdDlg::AddButton(const char* text,
                                                                  const char* name) {
  return NamedButton(text, name, this);
}

QPushButton* CShutterControllerLightSensorThresholdDlg::Button(const char* name) const {
  return findChild<QPushButton*>(name);
}

void CShutterControllerLightSensorThresholdDlg::SetProgress(double percent,
                                                            const std::string& text) {
  // The bar takes the whole part of the percent.
  RunOnWindowThread(this, [this, percent, text] { m_progress.Show(percent, text, false); });
}

void CShutterControllerLightSensorThresholdDlg::SetIdle(bool idle) {
  RunOnWindowThread(this, [this, idle] {
    Button("run")->setEnabled(idle);
    m_port->setEnabled(idle);
    m_advanced->setEnabled(idle);
    Button("cancel")->setEnabled(!idle);
    // Only Cancel ends a search: the window stays until the search has.
    Button("done")->setEnabled(idle);
    UpdateControls();
  });
}

void CShutterControllerLightSensorThresholdDlg::ShowThresholds(const std::string& active,
                                                               const std::string& lightLevel) {
  RunOnWindowThread(this, [this, active, lightLevel] {
    m_active->setText(QString::fromStdString(active));
    m_lightLevel->setText(QString::fromStdString(lightLevel));
  });
}

void CShutterControllerLightSensorThresholdDlg::UpdateControls() {
  CShutterController3& c = m_core->Controller();
  // The controller's flags are read only while no search runs (the box is
  // disabled then), as the search sets them.
  const bool advanced = m_advanced->isChecked() && m_advanced->isEnabled();
  const bool open = advanced && c.IsOpen();
  const THRESHOLD_ENABLES e = ComputeThresholdEnables(advanced, open, open && c.IsWriteProtected());
  QPushButton* connectButton = Button("connect");
  QPushButton* protect = Button("writeProtect");
  {
    const QSignalBlocker a(connectButton), b(protect);
    connectButton->setEnabled(e.connect);
    connectButton->setChecked(e.connectChecked);
    protect->setEnabled(e.writeProtect);
    protect->setChecked(e.writeProtectChecked);
  }
  for (const char* name : {"saveThreshold", "reload", "set", "down6", "down1", "up1", "up6"})
    Button(name)->setEnabled(e.thresholdCommands);
  for (QLabel* label : m_thresholdLabels) label->setEnabled(e.thresholdCommands);
  m_desired->setEnabled(e.thresholdCommands);
  m_active->setEnabled(false);
  m_lightLevel->setEnabled(false);
  for (const char* name : {"openShutter", "closeShutter", "get"})
    Button(name)->setEnabled(e.shutterAndGet);
}

void CShutterControllerLightSensorThresholdDlg::OnConnectToggled(bool checked) {
  CWaitCursor wait;
  if (checked)
    m_core->ConnectByHand(m_port->currentText().toStdString());
  else
    m_core->DisconnectByHand();
  UpdateControls();
}

void CShutterControllerLightSensorThresholdDlg::OnDesiredEdited() {
  m_desired->setText(QString::fromStdString(
      FormatThreshold(ParseDesiredThreshold(m_desired->text().toStdString()))));
}

void CShutterControllerLightSensorThresholdDlg::accept() {
  if (!m_core->IsRunning()) QDialog::accept();
}

void CShutterControllerLightSensorThresholdDlg::reject() {
  if (!m_core->IsRunning()) QDialog::reject();
}

void CShutterControllerLightSensorThresholdDlg::closeEvent(QCloseEvent* event) {
  if (m_core->IsRunning())
    event->ignore();
  else
    QDialog::closeEvent(event);
}
