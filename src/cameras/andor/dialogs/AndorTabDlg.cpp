/*
 * Builds the settings page of one camera kind, chosen by the template argument, and keeps it in
 * step with a page model that holds all the settings. A user's change goes from the widget's
 * signal through Forward to a model method, and Redraw then copies the model's whole view back
 * into the widgets. The widgets therefore hold no settings of their own, and one choice may change
 * the lists, ranges and enabled states of other controls. Changes made from code take the same
 * route: call the model, then Redraw.
 */
#include "cameras/andor/dialogs/AndorTabDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "cameras/base/dialogs/CameraSelection.h"
#include "cameras/base/dialogs/PageWidgets.h"
#include "cameras/base/dialogs/UnitSpinBox.h"

// Creates the widgets, lays them out, connects them and only then fills them from the model. The
// members used under kIxon are created in those branches alone, so code that touches them must sit
// under the same condition.
template <class TSettings>
CAndorTabDlg<TSettings>::CAndorTabDlg(QWidget* parent, CameraSource source)
    : CCameraTabDlg(parent), m_model(InstrumentCameraUnless(std::move(source))) {
  const CAMERA_SELECTION choice =
      MakeCameraSelection(this, {.listId = kIxon ? "1158" : "1260",
                                 .descriptionId = kIxon ? "1150" : "1262",
                                 .refreshId = kIxon ? "1149" : "1261"});
  QGroupBox* selection = choice.group;
  m_camera = choice.list;
  m_refresh = choice.refresh;
  m_description = choice.description;

  auto* vertical = new QGroupBox("Vertical Pixel Shift", this);
  auto* vg = new QGridLayout(vertical);
  m_shift = Named(new QComboBox(vertical), "1081");
  m_amplitude = Named(new QComboBox(vertical), "1082");
  // Labels made without a parent are adopted by the group box when its layout takes them, so Qt
  // deletes them with the page.
  vg->addWidget(new QLabel("Shift Speed [usec]:"), 0, 0);
  vg->addWidget(m_shift, 0, 1);
  vg->addWidget(new QLabel("Vertical Clock\nVoltage Amplitude"), 1, 0);
  vg->addWidget(m_amplitude, 1, 1);

  auto* horizontal = new QGroupBox("Horizontal Pixel Shift", this);
  auto* hg = new QGridLayout(horizontal);
  // Counts the grid rows because the amplifier row exists only under kIxon: there the readout rate
  // lands in row 1, otherwise in row 0.
  int row = 0;
  if constexpr (kIxon) {
    m_em = Named(new QRadioButton("Electron\nMultiplying", horizontal), "1152");
    m_conventional = Named(new QRadioButton("Conventional", horizontal), "1153");
    m_amplifiers = new QButtonGroup(this);
    // The button ids are the values passed to ChooseAmplifier, and Redraw tests the view's
    // amplifier against 1 for conventional. Change the ids and that test together.
    m_amplifiers->addButton(m_em, 0);
    m_amplifiers->addButton(m_conventional, 1);
    hg->addWidget(new QLabel("Output Amplifier:"), row, 0);
    hg->addWidget(m_em, row, 1);
    hg->addWidget(m_conventional, row++, 2);
  }
  m_rate = Named(new QComboBox(horizontal), "1083");
  m_bitDepth = Named(new QLineEdit(horizontal), "1074");
  m_bitDepth->setReadOnly(true);
  m_gain = Named(new QComboBox(horizontal), "1084");
  hg->addWidget(new QLabel("Readout Rate:"), row, 0);
  hg->addWidget(m_rate, row++, 1, 1, 2);
  hg->addWidget(new QLabel("Bit Depth:"), row, 0);
  hg->addWidget(m_bitDepth, row++, 1, 1, 2);
  hg->addWidget(new QLabel("Pre-Amplifier Gain:"), row, 0);
  hg->addWidget(m_gain, row, 1, 1, 2);

  // Stays null without kIxon, and the grid then leaves the cell beside the horizontal shift group
  // empty.
  QGroupBox* emGroup = nullptr;
  if constexpr (kIxon) {
    emGroup = new QGroupBox("Electon Multiplying (EM) Gain", this);
    auto* eg = new QGridLayout(emGroup);
    m_emGainBox = Named(new QCheckBox("Enable EM Gain: ", emGroup), "1154");
    m_highGainBox = Named(new QCheckBox("Enable High Gain Levels: ", emGroup), "1155");
    m_emGainLabel = Named(new QLabel("EM Gain Level:", emGroup), "1124");
    m_emGain = Named(new CUnitSpinBox(1, emGroup), "1148");
    // Without keyboard tracking the box reports a value once editing ends. Otherwise typing 250
    // would forward 2, 25 and 250, and the Redraw after each would rewrite the box under the
    // user's cursor.
    m_emGain->setKeyboardTracking(false);
    eg->addWidget(m_emGainBox, 0, 0, 1, 2);
    eg->addWidget(m_highGainBox, 1, 0, 1, 2);
    eg->addWidget(m_emGainLabel, 2, 0);
    eg->addWidget(m_emGain, 2, 1);
  }

  auto* temperature = new QGroupBox("Camera Temperature", this);
  auto* tg = new QGridLayout(temperature);
  m_setpoint = Named(new CUnitSpinBox(1, temperature), "1092");
  m_setpoint->setKeyboardTracking(false);
  m_cooler = Named(new QCheckBox("Enable Cooler: ", temperature), "1042");
  m_fan = Named(new QComboBox(temperature), "1151");
  tg->addWidget(new QLabel(QString::fromUtf8("Setpoint [\u00b0C]:")), 0, 0);
  tg->addWidget(m_setpoint, 0, 1);
  tg->addWidget(m_cooler, 1, 0, 1, 2);
  tg->addWidget(new QLabel("Fan Speed:"), 2, 0);
  tg->addWidget(m_fan, 2, 1);

  auto* shutter = new QGroupBox("Shutter Control", this);
  auto* shg = new QVBoxLayout(shutter);
  m_shutter = Named(new QCheckBox("Use Internal Shutter:", shutter), "1172");
  shg->addWidget(m_shutter);

  auto* orientation = new QGroupBox("Data Orientation", this);
  auto* og = new QVBoxLayout(orientation);
  m_flipH = Named(new QCheckBox("Flip Horizontally:", orientation), "1173");
  m_flipV = Named(new QCheckBox("Flip Vertically:", orientation), "1174");
  og->addWidget(m_flipH);
  og->addWidget(m_flipV);

  auto* grid = new QGridLayout(this);
  grid->addWidget(selection, 0, 0, 1, 2);
  grid->addWidget(vertical, 1, 0);
  grid->addWidget(temperature, 1, 1);
  grid->addWidget(horizontal, 2, 0);
  if (emGroup) grid->addWidget(emGroup, 2, 1);
  grid->addWidget(shutter, 3, 0);
  grid->addWidget(orientation, 3, 1);
  // Row 4 holds no widget; it takes the spare height so that the groups stay together at the top.
  grid->setRowStretch(4, 1);

  connect(m_refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
  connect(m_camera, &QComboBox::currentIndexChanged, this, [this](int entry) {
    const CWaitCursor wait;
    Forward([&] { m_model.ChooseCamera(entry); });
  });
  connect(m_shift, &QComboBox::currentIndexChanged, this,
          [this](int entry) { Forward([&] { m_model.ChooseShiftSpeed(entry); }); });
  connect(m_amplitude, &QComboBox::currentIndexChanged, this,
          [this](int entry) { Forward([&] { m_model.ChooseAmplitude(entry); }); });
  connect(m_rate, &QComboBox::currentIndexChanged, this,
          [this](int entry) { Forward([&] { m_model.ChooseReadoutRate(entry); }); });
  connect(m_gain, &QComboBox::currentIndexChanged, this,
          [this](int entry) { Forward([&] { m_model.ChooseGain(entry); }); });
  connect(m_fan, &QComboBox::currentIndexChanged, this,
          [this](int entry) { Forward([&] { m_model.ChooseFan(entry); }); });
  connect(m_setpoint, &QSpinBox::valueChanged, this,
          [this](int value) { Forward([&] { m_model.TypeSetpoint(value); }); });
  connect(m_cooler, &QCheckBox::toggled, this,
          [this](bool on) { Forward([&] { m_model.SetCooler(on); }); });
  connect(m_shutter, &QCheckBox::toggled, this,
          [this](bool on) { Forward([&] { m_model.SetInternalShutter(on); }); });
  connect(m_flipH, &QCheckBox::toggled, this,
          [this](bool on) { Forward([&] { m_model.SetFlipHorizontal(on); }); });
  connect(m_flipV, &QCheckBox::toggled, this,
          [this](bool on) { Forward([&] { m_model.SetFlipVertical(on); }); });
  if constexpr (kIxon) {
    // Switching amplifiers toggles two buttons, one off and one on. Only the one going on is
    // forwarded, so the model hears of a switch once.
    connect(m_amplifiers, &QButtonGroup::idToggled, this, [this](int id, bool on) {
      if (on) Forward([&] { m_model.ChooseAmplifier(id); });
    });
    connect(m_emGainBox, &QCheckBox::toggled, this,
            [this](bool on) { Forward([&] { m_model.SetEMGain(on); }); });
    connect(m_highGainBox, &QCheckBox::toggled, this,
            [this](bool on) { Forward([&] { m_model.SetHighEMGain(on); }); });
    connect(m_emGain, &QSpinBox::valueChanged, this,
            [this](int value) { Forward([&] { m_model.TypeEMGain(value); }); });
  }

  // The model must be initialised before the first Redraw, which reads its view. The signals are
  // already connected by now, but Forward drops those that Redraw causes.
  m_model.Initialise();
  Redraw();
}

// Runs a model call for a user's change, then redraws everything, since the model may have
// adjusted other settings in response.
template <class TSettings>
template <typename Action>
void CAndorTabDlg<TSettings>::Forward(Action&& action) {
  // Setters in Redraw emit the same signals as the user does. Without this test, showing a new
  // rate would call ChooseReadoutRate and start another Redraw inside the first, with half the
  // widgets still showing old values.
  if (m_drawing) return;
  action();
  Redraw();
}

template <class TSettings>
void CAndorTabDlg<TSettings>::OnRefresh() {
  const CWaitCursor wait;
  m_model.Refresh();
  Redraw();
}

// Copies the model's view into every control. A new control that forwards changes must also be set
// here, between the two writes of m_drawing.
template <class TSettings>
void CAndorTabDlg<TSettings>::Redraw() {
  m_drawing = true;
  const ANDOR_PAGE_VIEW& v = m_model.View();
  ShowPageList(m_camera, v.cameras);
  m_description->setText(QString::fromStdString(v.description));
  ShowPageList(m_shift, v.shiftSpeeds);
  ShowPageList(m_amplitude, v.amplitudes);
  ShowPageList(m_rate, v.rates);
  ShowPageList(m_gain, v.gains);
  ShowPageList(m_fan, v.fans);
  m_bitDepth->setText(QString::fromStdString(v.bitDepth));
  // The range goes first because a spin box clamps its value to the current range: with 0 to 20
  // still in force, a set-point of -80 would show as 0.
  m_setpoint->setRange(v.setpointMin, v.setpointMax);
  m_setpoint->setValue(v.setpoint);
  m_cooler->setChecked(v.cooler);
  m_shutter->setChecked(v.internalShutter);
  m_flipH->setChecked(v.flipH);
  m_flipV->setChecked(v.flipV);
  const ANDOR_PAGE_ENABLED& e = v.enabled;
  m_camera->setEnabled(e.cameraList);
  m_refresh->setEnabled(e.refresh);
  m_shift->setEnabled(e.shiftSpeed);
  m_amplitude->setEnabled(e.amplitude);
  m_rate->setEnabled(e.rate);
  m_gain->setEnabled(e.gain);
  m_setpoint->setEnabled(e.setpoint);
  m_cooler->setEnabled(e.cooler);
  m_fan->setEnabled(e.fan);
  m_shutter->setEnabled(e.internalShutter);
  // Checking one radio button unchecks the other, so a single call is enough. An amplifier value
  // other than 1 selects electron multiplying.
  if constexpr (kIxon) {
    (v.amplifier == 1 ? m_conventional : m_em)->setChecked(true);
    m_em->setEnabled(e.amplifiers);
    m_conventional->setEnabled(e.amplifiers);
    m_emGainBox->setChecked(v.emGain);
    m_highGainBox->setChecked(v.highEmGain);
    m_emGain->setRange(v.emMin, v.emMax);
    m_emGain->setValue(v.em);
    m_emGainBox->setEnabled(e.emGainBox);
    m_highGainBox->setEnabled(e.highGainBox);
    m_emGain->setEnabled(e.emGain);
    m_emGainLabel->setEnabled(e.emGain);
  }
  m_drawing = false;
}

// Hands the flag to the model instead of setting the widgets, because Redraw takes each control's
// enabled state from the view and would overwrite a direct change.
template <class TSettings>
void CAndorTabDlg<TSettings>::EnableControls(BOOL enable) {
  m_model.EnableControls(enable != FALSE);
  Redraw();
}

// Each call returns a new object, so a caller can alter the result without changing the page.
template <class TSettings>
std::shared_ptr<_CAMERA_SETTINGS> CAndorTabDlg<TSettings>::GetSettings() {
  return std::make_shared<TSettings>(m_model.GetSettings());
}

// The by-value pointer keeps the settings alive until this returns; the model receives a plain
// pointer, which is null when the caller passes null.
template <class TSettings>
void CAndorTabDlg<TSettings>::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings,
                                          BOOL refresh) {
  const CWaitCursor wait;
  m_model.SetSettings(settings.get(), refresh != FALSE);
  Redraw();
}

// The member definitions live in this source file, so other files can link only against the kinds
// instantiated here. A further settings type needs its own line.
template class CAndorTabDlg<_IKON_SETTINGS>;
template class CAndorTabDlg<_IXON_SETTINGS>;
