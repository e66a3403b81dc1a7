#include "rigwell/dialogs/RigwellDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "appbase/util/NumberText.h"
#include "hardware/devices/OmegaTempController.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/dialogs/AdvComDlg.h"
#include "rigwell/dialogs/LightSensorThresholdDlg.h"
#include "rigwell/dialogs/OmegaDialogs.h"
#include "rigwell/dialogs/RigwellWidgets.h"
#include "rigwell/dialogs/SmartMotorUtilitiesDlg.h"
#include "ui/controls/Edits.h"

bool CRigwellMessageTarget::Post(platform::Message message) {
  auto shared = std::make_shared<platform::Message>(std::move(message));
  return QMetaObject::invokeMethod(
      m_dlg, [dlg = m_dlg, shared] { dlg->HandleMessage(*shared); }, Qt::QueuedConnection);
}

intptr_t CRigwellMessageTarget::Send(platform::Message message) {
  if (QThread::currentThread() == m_dlg->thread()) return m_dlg->HandleMessage(message);
  intptr_t result = 0;
  QMetaObject::invokeMethod(
      m_dlg, [&] { result = m_dlg->HandleMessage(message); }, Qt::BlockingQueuedConnection);
  return result;
}

namespace {

QLabel* Heading(const char* text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(18);
  label->setFont(font);
  return label;
}

}  // namespace

CRigwellDlg::CRigwellDlg(QWidget* parent) : QDialog(parent), m_target(*this) {
  setWindowTitle("Rigwell");
  BuildMenu();
  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  m_scroll->setWidget(BuildContents());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setMenuBar(m_menu);
  layout->addWidget(m_scroll);

  m_core = std::make_unique<CRigwellDlgCore>(*this, &m_target);
  m_core->InitDialog();
  OnNumberOfFiltersEdited();

  // The enable rules run whenever the window is idle.
  m_idle = new QTimer(this);
  m_idle->setInterval(100);
  connect(m_idle, &QTimer::timeout, this, &CRigwellDlg::UpdateControls);
  m_idle->start();
  m_autoRefresh = new QTimer(this);
  m_autoRefresh->setInterval(1000);
  connect(m_autoRefresh, &QTimer::timeout, this,
          [this] { ShowReading("temperature", m_core->GetTemperature()); });
  UpdateControls();
  // The window has no default button: Enter in a box finishes its entry only.
  SetDefaultButton(this, nullptr);
  resize(760, 900);
  // A window taller than the desktop is shortened; its contents scroll.
  if (QScreen* screen = this->screen()) {
    const int bottom = screen->availableGeometry().bottom() - 50;
    if (frameGeometry().bottom() > bottom)
      resize(width(), std::max(300, height() - (frameGeometry().bottom() - bottom)));
  }
  QScrollBar* bar = m_scroll->verticalScrollBar();
  connect(bar, &QScrollBar::actionTriggered, this, [bar](int action) {
    ScrollRequest request = ScrollRequest::Other;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
        request = ScrollRequest::LineUp;
        break;
      case QAbstractSlider::SliderSingleStepAdd:
        request = ScrollRequest::LineDown;
        break;
      case QAbstractSlider::SliderPageStepSub:
        request = ScrollRequest::PageUp;
        break;
      case QAbstractSlider::SliderPageStepAdd:
        request = ScrollRequest::PageDown;
        break;
      case QAbstractSlider::SliderMove:
        request = ScrollRequest::Thumb;
        break;
    }
    // Set in the slot, the position replaces the one the action would give.
    bar->setSliderPosition(
        ScrollPosition(request, bar->value(), bar->maximum(), bar->sliderPosition()));
  });
}

CRigwellDlg::~CRigwellDlg() {
  // The instruments close their ports and the reset waiter ends while the
  // window still stands.
  m_core.reset();
}

void CRigwellDlg::BuildMenu() {
  m_menu = new QMenuBar(this);
  QMenu* file = m_menu->addMenu("&File");
  file->addAction("&Exit", this, [this] { done(0); });
  QMenu* utilities = m_menu->addMenu("&Utilities");
  QMenu* motor = utilities->addMenu("&SmartMotor");
  motor->addAction("&Firmware Updater", this, [this] {
    CSmartMotorUtilitiesDlg dlg(this);
    dlg.exec();
  });
  QMenu* omega = utilities->addMenu("&Omega Temp Controller");
  omega->addAction("&Save Current Settings to File", this, [this] {
    COmegaSettingsSaveDlg dlg(this);
    dlg.exec();
  });
  omega->addAction("&Reset to Default Settings", this, [this] {
    COmegaSettingsResetDlg dlg(this);
    dlg.exec();
  });
  QMenu* shutter = utilities->addMenu("Shutter Controller");
  shutter->addAction("Adjust Light Sensor Threshold", this, [this] {
    CShutterControllerLightSensorThresholdDlg dlg(this);
    dlg.exec();
  });
  QMenu* help = m_menu->addMenu("&Help");
  help->addAction("About", this, [this] {
    CRigwellAboutDlg dlg(this);
    dlg.exec();
  });
  help->addAction("&About Rigwell...", this, [this] {
    CRigwellAboutDlg dlg(this);
    dlg.exec();
  });
}

QWidget* CRigwellDlg::BuildContents() {
  // A child of the window from the start, so that its controls are found by name.
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  // 1. The instrument type.
  layout->addWidget(Named(Heading("1. Choose an Instrument Type", page), "heading1"));
  auto* types = new QGridLayout;
  auto* multiPicture = Named(new CClickablePicture("Filter wheel", page), "multiPicture");
  auto* singlePicture = Named(new CClickablePicture("Shutter", page), "singlePicture");
  auto* multi = Named(new QRadioButton("Multi-Filter", page), "multiFilter");
  auto* single = Named(new QRadioButton("Single-Filter", page), "singleFilter");
  types->addWidget(multiPicture, 0, 0);
  types->addWidget(singlePicture, 0, 1);
  types->addWidget(multi, 1, 0);
  types->addWidget(single, 1, 1);
  layout->addLayout(types);
  connect(multi, &QRadioButton::clicked, this, [this] { ChooseType(TYPE_MULTI); });
  connect(single, &QRadioButton::clicked, this, [this] { ChooseType(TYPE_SINGLE); });
  connect(multiPicture, &CClickablePicture::clicked, this, [this, multi] {
    if (!multi->isEnabled()) return;
    multi->setChecked(true);
    ChooseType(TYPE_MULTI);
  });
  connect(singlePicture, &CClickablePicture::clicked, this, [this, single] {
    if (!single->isEnabled()) return;
    single->setChecked(true);
    ChooseType(TYPE_SINGLE);
  });

  // 2. The ports.
  layout->addWidget(Named(Heading("2. Configure the Instrument", page), "heading2"));
  auto* ports = new QGridLayout;
  m_instrumentPort = Named(new QComboBox(page), "instrumentPort");
  m_tempPort = Named(new QComboBox(page), "tempPort");
  ports->addWidget(new QLabel("Instrument Port:", page), 0, 0);
  ports->addWidget(m_instrumentPort, 0, 1);
  ports->addWidget(Named(new QPushButton("Advanced ...", page), "instrumentAdvanced"), 0, 2);
  ports->addWidget(Named(new QPushButton("Test Connection", page), "testInstrument"), 0, 3);
  ports->addWidget(new QLabel("Temperature Controller Port:", page), 1, 0);
  ports->addWidget(m_tempPort, 1, 1);
  ports->addWidget(Named(new QPushButton("Advanced ...", page), "tempAdvanced"), 1, 2);
  ports->addWidget(Named(new QPushButton("Test Connection", page), "testTemp"), 1, 3);
  ports->addWidget(Named(new QCheckBox("Enable Legacy Support", page), "legacySupport"), 2, 1);
  m_filters = Named(new QLineEdit(kFiltersStart, page), "filterCount");
  m_filtersSpin = Named(new CSpinArrows(kFiltersSpinMin, kFiltersSpinMax, 6, page), "filterSpin");
  auto* filtersRow = new QHBoxLayout;
  filtersRow->addWidget(m_filters);
  filtersRow->addWidget(m_filtersSpin);
  ports->addWidget(Named(new QLabel("Number of Filters:", page), "filterCountLabel"), 3, 0);
  ports->addLayout(filtersRow, 3, 1);
  layout->addLayout(ports);
  connect(m_instrumentPort, &QComboBox::activated, this,
          [this] { m_core->SelectInstrumentPort(m_instrumentPort->currentText().toStdString()); });
  connect(m_tempPort, &QComboBox::activated, this,
          [this] { m_core->SelectTempControllerPort(m_tempPort->currentText().toStdString()); });
  connect(Control<QPushButton>("instrumentAdvanced"), &QPushButton::clicked, this,
          [this] { Advanced(true); });
  connect(Control<QPushButton>("tempAdvanced"), &QPushButton::clicked, this,
          [this] { Advanced(false); });
  connect(Control<QPushButton>("testInstrument"), &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    const std::string text = m_core->TestInstrumentConnection(m_instrumentPort->currentIndex() > 0);
    if (!text.empty()) RigwellBox(text, kRigwellTitle, platform::MB_OK);
  });
  connect(Control<QPushButton>("testTemp"), &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    RigwellBox(m_core->TestTempControllerConnection(m_tempPort->currentIndex() > 0), kRigwellTitle,
               platform::MB_OK);
  });
  connect(m_filters, &QLineEdit::editingFinished, this, &CRigwellDlg::OnNumberOfFiltersEdited);
  connect(m_filtersSpin, &CSpinArrows::stepped, this, [this](int position) {
    m_filters->setText(QString::number(position));
    OnNumberOfFiltersEdited();
  });

  // 3. Connect.
  layout->addWidget(Named(Heading("3. Connect to the Instrument", page), "heading3"));
  auto* connectRow = new QHBoxLayout;
  auto* connectButton = Named(new QPushButton("Connect", page), "connect");
  auto* disconnectButton = Named(new QPushButton("Disconnect", page), "disconnect");
  connectRow->addWidget(connectButton);
  connectRow->addWidget(disconnectButton);
  auto* statusGroup = Named(new QGroupBox("Connection Status", page), "statusGroup");
  QFont groupFont = statusGroup->font();
  groupFont.setPixelSize(12);
  statusGroup->setFont(groupFont);
  m_statusText = Named(new QLabel("<Status>", statusGroup), "status");
  QFont statusFont = m_statusText->font();
  statusFont.setPixelSize(16);
  statusFont.setWeight(QFont::Bold);
  m_statusText->setFont(statusFont);
  (new QVBoxLayout(statusGroup))->addWidget(m_statusText);
  connectRow->addWidget(statusGroup, 1);
  layout->addLayout(connectRow);
  connect(connectButton, &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    m_core->Connect(m_instrumentPort->currentIndex() > 0, m_tempPort->currentIndex() > 0,
                    Control<QCheckBox>("legacySupport")->isChecked());
    UpdateControls();
  });
  connect(disconnectButton, &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    m_core->Disconnect();
    UpdateControls();
  });

  // 4. The hand commands.
  layout->addWidget(Named(Heading("4. Test the Instrument", page), "heading4"));
  auto* tests = new QGridLayout;
  auto edit = [&](const char* name) {
    auto* e = Named(new QLineEdit(page), name);
    e->setReadOnly(true);
    return e;
  };
  auto button = [&](const char* text, const char* name) {
    return Named(new QPushButton(text, page), name);
  };
  tests->addWidget(Named(new QLabel("Shutter State:", page), "shutterLabel"), 0, 0);
  tests->addWidget(edit("shutterState"), 0, 1);
  tests->addWidget(button("Get", "getShutter"), 0, 2);
  tests->addWidget(button("Open Shutter", "openShutter"), 0, 3);
  tests->addWidget(button("Close Shutter", "closeShutter"), 0, 4);
  tests->addWidget(Named(new QLabel("Current Filter:", page), "filterLabel"), 1, 0);
  tests->addWidget(edit("currentFilter"), 1, 1);
  tests->addWidget(button("Get", "getFilter"), 1, 2);
  tests->addWidget(Named(new QLabel("Desired Filter:", page), "desiredLabel"), 2, 0);
  m_desiredFilter = Named(new QComboBox(page), "desiredFilter");
  tests->addWidget(m_desiredFilter, 2, 1);
  tests->addWidget(button("Change Filter", "changeFilter"), 2, 2);
  tests->addWidget(button("Reset", "reset"), 2, 3);
  tests->addWidget(Named(new QLabel("Light Sensor:", page), "lightLabel"), 3, 0);
  tests->addWidget(edit("lightState"), 3, 1);
  tests->addWidget(button("Get", "getLight"), 3, 2);
  tests->addWidget(Named(new QLabel("Temperature:", page), "temperatureLabel"), 4, 0);
  tests->addWidget(edit("temperature"), 4, 1);
  tests->addWidget(button("Get Temp", "getTemp"), 4, 2);
  tests->addWidget(Named(new QCheckBox("Auto Refresh", page), "autoRefresh"), 4, 3);
  tests->addWidget(Named(new QLabel("Setpoint:", page), "setpointLabel"), 5, 0);
  m_setpoint = Named(new CNumberEdit(page), "setpoint");
  m_setpoint->SetNumber(kSetpointStart, 1);
  m_setpointSpin =
      Named(new CSpinArrows(kSetpointSpinMin, kSetpointSpinMax, kSetpointSpinStart, page),
            "setpointSpin");
  auto* setpointRow = new QHBoxLayout;
  setpointRow->addWidget(m_setpoint);
  setpointRow->addWidget(m_setpointSpin);
  tests->addLayout(setpointRow, 5, 1);
  tests->addWidget(button("Set Temp", "setTemp"), 5, 2);
  layout->addLayout(tests);

  auto show = [this](const char* name, const std::optional<std::string>& text) {
    ShowReading(name, text);
  };
  auto command = [this](const char* name, std::function<void()> f) {
    connect(Control<QPushButton>(name), &QPushButton::clicked, this, [this, f] {
      CWaitCursor wait;
      f();
      UpdateControls();
    });
  };
  command("getShutter", [this, show] { show("shutterState", m_core->GetShutterState()); });
  command("openShutter", [this] { m_core->OpenShutter(); });
  command("closeShutter", [this] { m_core->CloseShutter(); });
  command("getFilter", [this, show] { show("currentFilter", m_core->GetCurrentFilter()); });
  command("changeFilter", [this] { m_core->ChangeFilter(m_desiredFilter->currentIndex()); });
  command("getLight", [this, show] { show("lightState", m_core->GetLightSensorState()); });
  command("getTemp", [this, show] { show("temperature", m_core->GetTemperature()); });
  command("setTemp", [this] { m_core->SetTemperature(m_setpoint->GetNumber()); });
  command("reset", [this] { m_core->Reset(); });
  connect(Control<QCheckBox>("autoRefresh"), &QCheckBox::toggled, this, [this](bool on) {
    if (on)
      m_autoRefresh->start();
    else
      m_autoRefresh->stop();
  });
  connect(m_setpoint, &QLineEdit::editingFinished, this, &CRigwellDlg::OnSetpointEdited);
  connect(m_setpointSpin, &CSpinArrows::stepped, this,
          [this](int position) { m_setpoint->SetNumber(position / 10.0, 1); });

  // The terminal.
  layout->addWidget(Named(Heading("Terminal", page), "heading5"));
  m_terminal = Named(new QTextEdit(page), "terminal");
  m_terminal->setReadOnly(true);
  m_terminal->setMinimumHeight(220);
  m_terminal->document()->setMaximumBlockCount(kTerminalMaxLines);
  layout->addWidget(m_terminal, 1);
  return page;
}

void CRigwellDlg::ChooseType(int type) {
  CWaitCursor wait;
  m_core->SelectType(type);
  RefreshComPorts();
  UpdateControls();
}

void CRigwellDlg::RefreshComPorts() {
  const std::vector<std::string> entries = PortListEntries(ProbeOpenablePorts());
  FillList(m_instrumentPort, entries);
  FillList(m_tempPort, entries);
}

void CRigwellDlg::Advanced(bool instrument) {
  _COM_SETTINGS settings = instrument ? m_core->Record().InstrumentCOMSettings
                                      : m_core->Record().TempControllerCOMSettings;
  // The device that tests the settings: a motor for the instrument port,
  // whatever the type, and an Omega controller for the other.
  std::unique_ptr<CSerialPort> device;
  if (instrument)
    device = std::make_unique<CSmartMotor>(nullptr, DeviceProfile::ServiceTool());
  else
    device = std::make_unique<COmegaTempController>(nullptr, DeviceProfile::ServiceTool());
  CAdvComDlg dlg(settings, device.get(), this);
  if (dlg.exec() == QDialog::Accepted) ApplyAdvanced(instrument, dlg.Settings());
}

void CRigwellDlg::ApplyAdvanced(bool instrument, const _COM_SETTINGS& settings) {
  const std::string entry = instrument ? m_core->ApplyInstrumentAdvanced(settings)
                                       : m_core->ApplyTempControllerAdvanced(settings);
  QComboBox* list = instrument ? m_instrumentPort : m_tempPort;
  const int index = list->findText(QString::fromStdString(entry));
  if (index >= 0) list->setCurrentIndex(index);  // no selection handler runs
}

void CRigwellDlg::OnNumberOfFiltersEdited() {
  const int count = ClampNumberOfFilters(m_filters->text().toStdString());
  m_filters->setText(QString::number(count));
  m_filtersSpin->SetPosition(count);
  FillList(m_desiredFilter, FilterListEntries(count));
}

void CRigwellDlg::ShowReading(const char* name, const std::optional<std::string>& text) {
  // Readings come in the file form ("23.4"); the box shows the user's.
  if (text)
    Control<QLineEdit>(name)->setText(QString::fromStdString(
        number_text::ToUserForm(*text, m_setpoint->DecimalSeparator().toStdString())));
}

void CRigwellDlg::OnSetpointEdited() {
  // Text that is no number (pasted) goes back to the value the spin holds.
  const double value =
      ClampSetpoint(m_setpoint->GetNumber().value_or(m_setpointSpin->Position() / 10.0));
  m_setpoint->SetNumber(value, 1);
  m_setpointSpin->SetPosition(SetpointToSpin(value));
}

void CRigwellDlg::UpdateControls() {
  if (!m_core) return;
  const RIGWELL_ENABLES e = m_core->Enables();
  auto enable = [this](std::initializer_list<const char*> names, bool on) {
    for (const char* name : names)
      if (auto* w = findChild<QWidget*>(name)) w->setEnabled(on);
  };
  enable({"multiPicture", "singlePicture", "multiFilter", "singleFilter"}, e.typeChoice);
  enable({"instrumentPort", "instrumentAdvanced", "testInstrument", "legacySupport", "connect"},
         e.instrumentPort);
  enable({"tempPort", "tempAdvanced", "testTemp", "filterCountLabel", "filterCount", "filterSpin"},
         e.tempControllerPort);
  enable({"disconnect"}, e.disconnect);
  enable({"statusGroup", "status", "terminal"}, e.status);
  enable({"shutterLabel", "shutterState", "getShutter", "openShutter", "closeShutter"}, e.shutter);
  enable({"filterLabel", "currentFilter", "getFilter", "desiredLabel", "desiredFilter",
          "changeFilter"},
         e.filter);
  enable({"reset"}, e.reset);
  enable({"temperatureLabel", "temperature", "getTemp", "autoRefresh", "setpointLabel", "setpoint",
          "setpointSpin", "setTemp"},
         e.temperature);
  enable({"lightLabel", "lightState", "getLight"}, e.lightSensor);
  if (auto status = m_core->StatusTextUpdate())
    m_statusText->setText(QString::fromStdString(*status));
}

intptr_t CRigwellDlg::HandleMessage(platform::Message& message) {
  if (!m_core) return 0;
  if (auto* record = platform::PayloadAs<SERIAL_MONITOR_MSG>(message.payload.get())) {
    if (message.id == platform::WM_SERIAL_SENT) m_core->OnSerialSent(*record);
    if (message.id == platform::WM_SERIAL_RECEIVED) m_core->OnSerialReceived(*record);
  } else if (auto* text = platform::PayloadAs<TERMINAL_TEXT>(message.payload.get())) {
    if (message.id == WM_TERMINAL_TEXT) m_core->OnTerminalText(*text);
    UpdateControls();  // a reset has ended: Reset is usable again
  }
  return 0;
}

void CRigwellDlg::AppendTerminalText(const std::string& text, int kind) {
  QScrollBar* bar = m_terminal->verticalScrollBar();
  // Whether the end is in view: the line of the old end against the
  // lines from the first visible one.
  const QTextCursor top = m_terminal->cursorForPosition(QPoint(0, 0));
  const int lineHeight = std::max(1, m_terminal->fontMetrics().lineSpacing());
  const int visible = m_terminal->viewport()->height() / lineHeight;
  const int endLine = m_terminal->document()->blockCount() - 1;
  const bool follow =
      TerminalFollowsEnd(endLine, top.blockNumber(), visible) || bar->value() >= bar->maximum();
  const int keptValue = bar->value();
  const QTextCursor userCursor = m_terminal->textCursor();

  QTextCharFormat format;
  format.setFontWeight(QFont::Bold);
  const int color = TerminalKindColor(kind);
  if (color >= 0) format.setForeground(QColor::fromRgb(static_cast<QRgb>(color)));
  QTextCursor end(m_terminal->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromLocal8Bit(text.c_str()), format);

  m_terminal->setTextCursor(userCursor);
  bar->setValue(follow ? bar->maximum() : keptValue);
}
