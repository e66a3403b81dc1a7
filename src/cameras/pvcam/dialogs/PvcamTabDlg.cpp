/*
 * Builds the widgets of the QImaging page and keeps them in step with m_Page, which holds the
 * state. A user's change goes from a signal to a handler and on to m_Page, together with the
 * driver for the lists and without it for the setpoint; Show then rewrites the controls from the
 * resulting state. Filling the controls can raise the same signals, so m_bFilling is true while
 * Show runs and the list and step handlers are skipped. The driver is looked up anew for each
 * operation and not kept between them.
 */
#include "cameras/pvcam/dialogs/PvcamTabDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "cameras/base/dialogs/CameraSelection.h"
#include "cameras/base/dialogs/PageWidgets.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/shared/DriverSettings.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {

// No selection (index -1) gives an empty string, so the Select calls below can receive one.
std::string Text(QComboBox* list) {
  return list->currentIndex() < 0 ? std::string() : list->currentText().toStdString();
}

}  // namespace

CPvcam64TabDlg::CPvcam64TabDlg(QWidget* parent, CameraSource source)
    : QWidget(parent), m_source(InstrumentCameraUnless(std::move(source))) {
  setWindowTitle("QImaging");
  auto* top = new QVBoxLayout(this);

  const CAMERA_SELECTION selection = MakeCameraSelection(this, {.listId = "1146",
                                                                .refreshId = "1287",
                                                                .descriptionLabel = "Camera Type:",
                                                                .fitListToNames = true});
  m_name = selection.list;
  m_refresh = selection.refresh;
  m_description = selection.description;
  top->addWidget(selection.group);

  auto* adc = new QGroupBox("ADC");
  auto* ag = new QGridLayout(adc);
  m_port = Named(new QComboBox, "1084");
  m_speed = Named(new QComboBox, "1083");
  m_gain = Named(new QComboBox, "1086");
  m_bitDepth = Named(new QLineEdit, "1074");
  m_bitDepth->setReadOnly(true);
  ag->addWidget(new QLabel("Readout Port: "), 0, 0);
  ag->addWidget(m_port, 0, 1);
  ag->addWidget(new QLabel("Readout Rate: "), 1, 0);
  ag->addWidget(m_speed, 1, 1);
  ag->addWidget(new QLabel("CCD Gain: "), 2, 0);
  ag->addWidget(m_gain, 2, 1);
  ag->addWidget(new QLabel("Bit Depth: "), 3, 0);
  ag->addWidget(m_bitDepth, 3, 1);
  top->addWidget(adc);

  auto* sensor = new QGroupBox("Camera Temperature");
  auto* tg = new QGridLayout(sensor);
  m_setpoint = Named(new CNumberEdit, "1288");
  m_setpointStep = Named(new QSpinBox, "1289");
  m_setpointStep->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Only its arrows show: the edit beside it holds the value.
  m_setpointStep->setFixedWidth(20);
  m_neverDisable = Named(new QCheckBox("Never disable cooler"), "1042");
  // The literal is split because a hex escape takes in all hex digits that follow it: unsplit,
  // \xB0C would be read as the single value 0xB0C, too large for a char.
  tg->addWidget(new QLabel(QString::fromUtf8("Setpoint [\xC2\xB0"
                                             "C]:")),
                0, 0);
  tg->addWidget(m_setpoint, 0, 1);
  tg->addWidget(m_setpointStep, 0, 2);
  tg->addWidget(m_neverDisable, 1, 1, 1, 2);
  top->addWidget(sensor);
  top->addStretch(1);

  connect(m_refresh, &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    Refresh(!m_bLocked);
  });
  // Qt emits currentIndexChanged for changes made in code as well. Without the guard, Show would
  // re-enter WithDriver and change the driver from a half-filled page.
  connect(m_name, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bFilling) OnCameraSelected();
  });
  connect(m_port, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bFilling) OnPortSelected();
  });
  connect(m_speed, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bFilling) OnSpeedSelected();
  });
  connect(m_gain, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bFilling) OnGainSelected();
  });
  // This needs no guard: editingFinished comes from Return or loss of focus, not from text set in
  // code, so Show cannot trigger it.
  connect(m_setpoint, &QLineEdit::editingFinished, this, [this] { OnSetpointEdited(); });
  connect(m_setpointStep, &QSpinBox::valueChanged, this, [this](int position) {
    if (!m_bFilling) OnSetpointStep(position);
  });
  // Show can raise this one too, but it then hands m_Page the value just read from it.
  connect(m_neverDisable, &QCheckBox::toggled, this,
          [this](bool on) { m_Page.SetNeverDisableCooler(on); });
  Show();
}

CPvcam64TabDlg::~CPvcam64TabDlg() = default;

// Null when there is no source, no camera, or a camera of another driver type. The returned
// pointer shares ownership, so the driver outlives the operation that holds it.
std::shared_ptr<CPvcam64Base> CPvcam64TabDlg::Driver() {
  return std::dynamic_pointer_cast<CPvcam64Base>(m_source ? m_source() : nullptr);
}

void CPvcam64TabDlg::EnableControls(BOOL enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_refresh, m_port, m_speed, m_bitDepth,
                                                    m_setpoint, m_setpointStep})
    w->setEnabled(enable != FALSE);
  // A locked camera choice stays locked, whatever the argument.
  for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_refresh})
    w->setEnabled(enable != FALSE && !m_bLocked);
}

void CPvcam64TabDlg::LockCameraSelection(BOOL lock) {
  m_bLocked = lock;
  for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_refresh}) w->setEnabled(!lock);
}

void CPvcam64TabDlg::RefreshControls() {
  Refresh(false);
}

// The result is a copy, so later edits on the page do not reach a record already handed out.
std::shared_ptr<_CAMERA_SETTINGS> CPvcam64TabDlg::GetSettings() {
  m_Page.SetNeverDisableCooler(m_neverDisable->isChecked());
  return std::make_shared<_PVCAM64_SETTINGS>(m_Page.Settings());
}

void CPvcam64TabDlg::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) {
  auto* s = SettingsOfType<_PVCAM64_SETTINGS>(settings.get(), CAMERA_QIMAGING);
  if (!s) return;
  m_Page.SetSettings(*s);
  if (refresh) Refresh(false);
}

void CPvcam64TabDlg::Refresh(bool enumerate) {
  auto driver = Driver();
  if (!driver) return;
  // The lock is tested here again because Refresh is public: a caller passing true for a locked
  // page still gets no enumeration.
  m_Page.Refresh(*driver, enumerate && !m_bLocked);
  if (m_Page.State().noCameras)
    platform::GetPrompt().Notify(kPvcamNoCamerasText, kPvcamNoCamerasCaption,
                                 platform::MB_OK | platform::MB_ICONWARNING);
  Show();
}

// Clearing and adding items moves the current index, so call this only while m_bFilling is set. Qt
// selects the first item added to an empty list; the last line replaces that with the wanted
// index, where -1 leaves nothing selected.
void CPvcam64TabDlg::Fill(QComboBox* list, const std::vector<std::string>& texts, int selected) {
  list->clear();
  for (const auto& t : texts) list->addItem(QString::fromStdString(t));
  list->setCurrentIndex(selected);
}

void CPvcam64TabDlg::Show() {
  const PvcamPageState& v = m_Page.State();
  m_bFilling = true;
  ShowPageList(m_name, {v.cameras, v.camera});
  m_description->setText(QString::fromStdString(v.description));
  Fill(m_port, v.ports, v.port);
  Fill(m_speed, v.speeds, v.speed);
  Fill(m_gain, v.gains, v.gain);
  m_bitDepth->setText(QString::fromStdString(v.bitDepth));
  // The range goes first because a spin box clamps its value to the range in force. A new one runs
  // from 0 to 99, so a position of -5 set before the range would become 0.
  m_setpointStep->setRange(v.spinMin, v.spinMax);
  m_setpointStep->setValue(v.spinPosition);
  m_setpoint->SetNumber(v.setpoint, 1);
  m_neverDisable->setChecked(v.neverDisableCooler);
  m_bFilling = false;
}

// Show follows the change because one choice can alter the other lists and the bit depth, and
// because m_Page may settle on something other than what was picked.
void CPvcam64TabDlg::WithDriver(const std::function<void(CPvcam64Base&)>& change) {
  auto driver = Driver();
  if (!driver) return;
  CWaitCursor wait;
  change(*driver);
  Show();
}

void CPvcam64TabDlg::OnCameraSelected() {
  WithDriver([this](CPvcam64Base& d) { m_Page.SelectCamera(d, Text(m_name)); });
}

void CPvcam64TabDlg::OnPortSelected() {
  WithDriver([this](CPvcam64Base& d) { m_Page.SelectPort(d, Text(m_port)); });
}

void CPvcam64TabDlg::OnSpeedSelected() {
  WithDriver([this](CPvcam64Base& d) { m_Page.SelectSpeed(d, Text(m_speed)); });
}

void CPvcam64TabDlg::OnGainSelected() {
  WithDriver([this](CPvcam64Base& d) { m_Page.SelectGain(d, Text(m_gain)); });
}

// Works without a driver, since only m_Page is changed. Show then puts the setpoint m_Page holds
// back into the edit and moves the spin box to match.
void CPvcam64TabDlg::OnSetpointEdited() {
  m_Page.EditSetpoint(m_setpoint->GetNumber());
  Show();
}

void CPvcam64TabDlg::OnSetpointStep(int position) {
  m_Page.StepSetpoint(position);
  Show();
}
