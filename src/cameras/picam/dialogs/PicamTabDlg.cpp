/*
 * Shows one camera's settings as widgets and keeps m_Settings, the page's working copy of the
 * record, in step with them. Refresh gets the driver from the camera source, opens the chosen
 * camera if needed, copies its capabilities, fills the lists and writes back what the lists really
 * selected. After that the handlers store single changes, clamp or snap them and refill what
 * depends on them: speeds follow the quality, gains follow quality and speed. m_bFilling is raised
 * while code changes lists and step boxes, because their signals would otherwise run the handlers
 * as if the user had acted. SetSettings and GetSettings copy the record in and out.
 */
#include "cameras/picam/dialogs/PicamTabDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "cameras/base/dialogs/CameraSelection.h"
#include "cameras/base/dialogs/PageWidgets.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamPage.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string Int(int value) {
  return std::to_string(value);
}

// The edit's whole number (the fraction dropped); 0 when it holds none.
int IntOf(CNumberEdit* edit) {
  // The clamp comes before the cast because converting a double outside the int range is
  // undefined. An entry of 12.9 gives 12, and 3000000000 gives 2147483647.
  const std::optional<double> v = edit->GetNumber();
  return v ? static_cast<int>(std::clamp(*v, -2147483648.0, 2147483647.0)) : 0;
}

}  // namespace

// Builds and wires the widgets without asking the source for a camera; that waits for Refresh.
// Until then there may be no driver, which is why the handlers that talk to it test m_pCamera
// first.
CPicamTabDlg::CPicamTabDlg(QWidget* parent, CameraSource source)
    : QWidget(parent), m_source(InstrumentCameraUnless(std::move(source))) {
  setWindowTitle("Princeton Instruments");
  auto* top = new QVBoxLayout(this);

  const CAMERA_SELECTION selection = MakeCameraSelection(this, {.listId = "1146",
                                                                .refreshId = "1287",
                                                                .groupId = "1307",
                                                                .nameLabel = "Name:",
                                                                .fitListToNames = true});
  m_name = selection.list;
  m_refresh = selection.refresh;
  m_description = selection.description;
  top->addWidget(selection.group);

  auto* row = new QHBoxLayout;
  auto* adc = new QGroupBox("ADC");
  auto* ag = new QGridLayout(adc);
  m_qualityLabel = Named(new QLabel("Quality:"), "32888");
  m_quality = Named(new QComboBox, "1290");
  m_speed = Named(new QComboBox, "1291");
  m_gain = Named(new QComboBox, "1292");
  m_bitDepth = Named(new QLineEdit, "1293");
  m_bitDepth->setReadOnly(true);
  m_emLabel = Named(new QLabel("EM Gain:"), "1308");
  m_emGain = Named(new CNumberEdit, "1078");
  m_emExtended = Named(new QCheckBox("Extended EM Range"), "1173");
  m_pixelBias = Named(new QCheckBox("Pixel Bias Correction"), "1311");
  ag->addWidget(m_qualityLabel, 0, 0);
  ag->addWidget(m_quality, 0, 1);
  ag->addWidget(new QLabel("Speed:"), 1, 0);
  ag->addWidget(m_speed, 1, 1);
  ag->addWidget(new QLabel("Analog Gain:"), 2, 0);
  ag->addWidget(m_gain, 2, 1);
  ag->addWidget(new QLabel("Bit Depth:"), 3, 0);
  ag->addWidget(m_bitDepth, 3, 1);
  ag->addWidget(m_emLabel, 4, 0);
  ag->addWidget(m_emGain, 4, 1);
  ag->addWidget(m_emExtended, 5, 1);
  ag->addWidget(m_pixelBias, 6, 1);
  row->addWidget(adc);

  auto* right = new QVBoxLayout;
  auto* readout = new QGroupBox("Readout");
  auto* rg = new QGridLayout(readout);
  m_readoutMode = Named(new QComboBox, "1309");
  m_readoutTime = Named(new QLineEdit, "1310");
  m_readoutTime->setReadOnly(true);
  rg->addWidget(new QLabel("Mode:"), 0, 0);
  rg->addWidget(m_readoutMode, 0, 1);
  rg->addWidget(new QLabel("Readout Time:"), 1, 0);
  rg->addWidget(m_readoutTime, 1, 1);
  right->addWidget(readout);
  auto* sensor = new QGroupBox("Sensor Temperature");
  auto* tg = new QGridLayout(sensor);
  m_setpoint = Named(new CNumberEdit, "1288");
  m_setpointStep = Named(new QSpinBox, "1289");
  m_neverDisable = Named(new QCheckBox("Never Disable Cooler"), "1042");
  tg->addWidget(new QLabel(QString::fromUtf8("Setpoint [\xC2\xB0"
                                             "C]:")),
                0, 0);
  tg->addWidget(m_setpoint, 0, 1);
  tg->addWidget(m_setpointStep, 0, 2);
  tg->addWidget(m_neverDisable, 1, 1, 1, 2);
  right->addWidget(sensor);
  row->addLayout(right);
  top->addLayout(row);

  auto* row2 = new QHBoxLayout;
  auto* shutter = new QGroupBox("Shutter");
  auto* hg = new QGridLayout(shutter);
  m_shutterMode = Named(new QComboBox, "1294");
  m_openingLabel = Named(new QLabel("Opening Delay:"), "32890");
  m_opening = Named(new CNumberEdit, "1295");
  m_openingStep = Named(new QSpinBox, "1092");
  m_closingLabel = Named(new QLabel("Closing Delay:"), "32891");
  m_closing = Named(new CNumberEdit, "1296");
  m_closingStep = Named(new QSpinBox, "1297");
  hg->addWidget(Named(new QLabel("Mode:"), "32889"), 0, 0);
  hg->addWidget(m_shutterMode, 0, 1, 1, 2);
  hg->addWidget(m_openingLabel, 1, 0);
  hg->addWidget(m_opening, 1, 1);
  hg->addWidget(m_openingStep, 1, 2);
  hg->addWidget(m_closingLabel, 2, 0);
  hg->addWidget(m_closing, 2, 1);
  hg->addWidget(m_closingStep, 2, 2);
  row2->addWidget(shutter);
  auto* trigger = new QGroupBox("Trigger Out");
  auto* og = new QGridLayout(trigger);
  m_triggerMode = Named(new QComboBox, "1298");
  m_invert = Named(new QCheckBox("Invert Output Signal"), "1172");
  og->addWidget(new QLabel("Mode:"), 0, 0);
  og->addWidget(m_triggerMode, 0, 1);
  og->addWidget(m_invert, 1, 1);
  row2->addWidget(trigger);
  top->addLayout(row2);

  auto* roi = new QGroupBox("Region of Interest");
  auto* xg = new QGridLayout(roi);
  m_fullSensor = Named(new QRadioButton("Full Sensor"), "1299");
  m_customRoi = Named(new QRadioButton("Custom Region of Interest"), "1300");
  xg->addWidget(m_fullSensor, 0, 0, 1, 4);
  xg->addWidget(m_customRoi, 1, 0, 1, 4);
  // Index 0 to 3 means X, Y, width, height in these arrays, in m_region and m_regionLabel, in
  // ShowRegion and in the switch of OnRegionEdited. A change of order has to be made in all of
  // them together.
  const char* editIds[4] = {"1074", "1076", "1075", "1077"};
  const char* labelIds[4] = {"1301", "1303", "1302", "1304"};
  const char* labels[4] = {"X:", "Y:", "Width:", "Height:"};
  for (int i = 0; i < 4; ++i) {
    m_regionLabel[i] = Named(new QLabel(labels[i]), labelIds[i]);
    m_region[i] = Named(new CNumberEdit, editIds[i]);
    // Two pairs go on each row below the radio buttons. Height, i = 3, lands on row 2 + 3 / 2 = 3
    // with its label in column 2 and its edit in column 3.
    xg->addWidget(m_regionLabel[i], 2 + i / 2, (i % 2) * 2);
    xg->addWidget(m_region[i], 2 + i / 2, (i % 2) * 2 + 1);
  }
  top->addWidget(roi);

  for (QSpinBox* s : {m_setpointStep, m_openingStep, m_closingStep}) {
    // An up-down beside its edit: the arrows only, the edit shows the value.
    s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    s->setFixedWidth(22);
    // The number in the step box is hidden because it is not the value the user sets: the setpoint
    // box counts tenths of a degree (-60.0 is -600) and the delay boxes count step positions.
    s->setStyleSheet("QSpinBox { color: transparent; selection-color: transparent; }");
  }

  connect(m_refresh, &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    Refresh(false);
  });
  // currentIndexChanged also fires when code clears or fills a list, so the list handlers do
  // nothing while m_bFilling is set.
  connect(m_name, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bFilling) OnCameraSelected();
  });
  connect(m_quality, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bFilling) OnQualitySelected();
  });
  connect(m_speed, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bFilling) OnSpeedSelected();
  });
  // FillGains also serves as the store step here. It rebuilds the list for the same quality and
  // speed, offers the text just picked as a candidate and writes the resulting gain to m_Settings.
  connect(m_gain, &QComboBox::currentIndexChanged, this, [this] {
    if (m_bFilling) return;
    CWaitCursor wait;
    FillGains();
  });
  connect(m_readoutMode, &QComboBox::currentIndexChanged, this, [this] {
    if (m_bFilling || !m_pCamera) return;
    m_Settings.ReadoutControlMode = m_pCamera->GetReadoutControlModeValue(Text(m_readoutMode));
  });
  connect(m_shutterMode, &QComboBox::currentIndexChanged, this, [this] {
    if (m_bFilling || !m_pCamera) return;
    CWaitCursor wait;
    m_Settings.ShutterTimingMode = m_pCamera->GetShutterTimingModeValue(Text(m_shutterMode));
  });
  connect(m_triggerMode, &QComboBox::currentIndexChanged, this, [this] {
    if (m_bFilling || !m_pCamera) return;
    CWaitCursor wait;
    m_Settings.TriggerOutputMode = m_pCamera->GetTriggerOutputModeValue(Text(m_triggerMode));
  });
  // editingFinished comes on Return or loss of focus, not per keystroke, so a half-typed number is
  // not clamped while the user is still typing.
  connect(m_emGain, &QLineEdit::editingFinished, this, [this] { OnEmGainEdited(); });
  // The check boxes use clicked, which setChecked does not emit, so Refresh can set them without
  // raising m_bFilling. The gain is clamped again here because its limits depend on the extended
  // range flag.
  connect(m_emExtended, &QCheckBox::clicked, this, [this](bool checked) {
    m_Settings.AdcEmGainExtendedRange = checked ? TRUE : FALSE;
    OnEmGainEdited();
  });
  connect(m_pixelBias, &QCheckBox::clicked, this,
          [this](bool checked) { m_Settings.EnablePixelBiasCorrection = checked ? TRUE : FALSE; });
  connect(m_invert, &QCheckBox::clicked, this,
          [this](bool checked) { m_Settings.InvertTriggerOutput = checked ? TRUE : FALSE; });
  // The box and the setting have opposite senses: checked stores AllowCoolerDisabling as FALSE.
  // GetSettings and Refresh make the same inversion.
  connect(m_neverDisable, &QCheckBox::clicked, this,
          [this](bool checked) { m_Settings.AllowCoolerDisabling = checked ? FALSE : TRUE; });
  connect(m_fullSensor, &QRadioButton::clicked, this, [this] { OnRegionMode(false); });
  connect(m_customRoi, &QRadioButton::clicked, this, [this] { OnRegionMode(true); });
  connect(m_setpoint, &QLineEdit::editingFinished, this, [this] { OnSetpointEdited(); });
  connect(m_setpointStep, &QSpinBox::valueChanged, this, [this](int position) {
    if (!m_bFilling) OnSetpointStep(position);
  });
  connect(m_opening, &QLineEdit::editingFinished, this, [this] { OnDelayEdited(false); });
  connect(m_closing, &QLineEdit::editingFinished, this, [this] { OnDelayEdited(true); });
  connect(m_openingStep, &QSpinBox::valueChanged, this, [this](int position) {
    if (!m_bFilling) OnDelayStep(false, position);
  });
  connect(m_closingStep, &QSpinBox::valueChanged, this, [this](int position) {
    if (!m_bFilling) OnDelayStep(true, position);
  });
  // The index is captured by value; a reference to the loop variable would dangle once the
  // constructor has returned.
  for (int i = 0; i < 4; ++i)
    connect(m_region[i], &QLineEdit::editingFinished, this, [this, i] { OnRegionEdited(i); });
}

CPicamTabDlg::~CPicamTabDlg() = default;

// Gives null when there is no source, when the source has no camera, or when the camera is of
// another kind, since the dynamic cast then fails.
std::shared_ptr<CPicamBase> CPicamTabDlg::Driver() {
  return std::dynamic_pointer_cast<CPicamBase>(m_source ? m_source() : nullptr);
}

std::string CPicamTabDlg::Text(QComboBox* list) const {
  return list->currentText().toStdString();
}

// --- the page's operations

void CPicamTabDlg::EnableControls(BOOL enable) {
  // m_name and m_refresh get their final state from the second loop. With enable FALSE and no
  // lock, they therefore stay usable while the other widgets listed here are disabled.
  for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_refresh, m_quality, m_speed,
                                                    m_bitDepth, m_setpoint, m_setpointStep})
    w->setEnabled(enable);
  // A locked camera choice stays locked, whatever the argument.
  for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_refresh, m_description})
    w->setEnabled(!m_bLocked);
}

// There is nothing left to reject at this point, because the handlers correct values as they are
// entered. The call only gives up the camera and reports success.
BOOL CPicamTabDlg::ValidateAndSaveSelections() {
  LeavePage();
  return TRUE;
}

void CPicamTabDlg::RefreshControls() {
  EnableControls(TRUE);
  Refresh(false);
}

// Returns a new copy, so later edits on the page do not alter a record already handed out. The
// cooler flag is read from its box again; the other values are taken as the handlers left them.
std::shared_ptr<_CAMERA_SETTINGS> CPicamTabDlg::GetSettings() {
  m_Settings.AllowCoolerDisabling = m_neverDisable->isChecked() ? FALSE : TRUE;
  return std::make_shared<_PICAM_SETTINGS>(m_Settings);
}

// A null record or one of another camera kind is ignored and the current settings stay. With
// refresh FALSE the record is replaced but the widgets keep showing the earlier values until the
// next Refresh.
void CPicamTabDlg::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) {
  auto* s = dynamic_cast<_PICAM_SETTINGS*>(settings.get());
  if (!s || s->CameraType != CAMERA_PICAM) return;
  m_Settings = *s;
  if (refresh) Refresh(false);
}

void CPicamTabDlg::LeavePage() {
  // Only a camera the page opened itself is closed.
  if (m_pCamera && !m_bCameraWasOpen && m_pCamera->IsCameraOpen()) m_pCamera->CloseCamera();
}

// Return and Escape commonly end the surrounding dialog, so the camera is dealt with first. The
// event then goes to QWidget, which leaves it unaccepted and so lets it travel on to the parent.
void CPicamTabDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape)
    LeavePage();
  QWidget::keyPressEvent(event);
}

// --- refresh

std::string CPicamTabDlg::FillList(QComboBox* list, const std::vector<std::string>& texts,
                                   std::vector<std::string> candidates) {
  // The flag is not nested: it is plainly set here and cleared at the end. Calling FillList inside
  // another guarded section would end that section's protection early.
  m_bFilling = true;
  list->clear();
  for (const auto& t : texts) list->addItem(Q(t));
  std::string selected;
  if (!texts.empty()) {
    // A negative index falls back to the first entry, so a list with entries always ends up with a
    // selection. The text returned is the one shown, and callers derive the stored value from it;
    // an empty list returns an empty text and they leave the setting alone.
    int index = PicamListSelection(texts, candidates);
    list->setCurrentIndex(index < 0 ? 0 : index);
    selected = Text(list);
  }
  m_bFilling = false;
  return selected;
}

// Reads the driver and rebuilds the whole page. With selectionChanged the setpoint comes from the
// new camera's default, otherwise from the stored record. Without a suitable driver the page and
// the settings stay as they are.
void CPicamTabDlg::Refresh(bool selectionChanged) {
  auto driver = Driver();
  if (!driver) return;
  m_pCamera = driver;
  CPicamBase& cam = *driver;
  _PICAM_SETTINGS& s = m_Settings;

  const PAGE_LIST cameras =
      ChooseStoredCamera(cam.GetCameraNames(TRUE), s.CameraName, CameraNameMatch::Beginning);
  ShowPageList(m_name, cameras);
  const std::string name = cameras.Selected();
  if (cameras.items.empty()) {
    platform::GetPrompt().Ask(
        "There doesn't seem to be any Princeton Instruments cameras connected. Please verify all "
        "connections.",
        "Connection error", platform::MB_OK | platform::MB_ICONWARNING);
  } else {
    s.CameraName = name;
    m_bCameraWasOpen = cam.IsCameraOpen() != FALSE;
    if (!m_bCameraWasOpen) cam.OpenCameraByName(name);
  }
  m_description->setText(Q(cam.GetCameraSensorName(s.CameraName)));
  // Read after the camera has been opened and kept in the member, because the edit and step
  // handlers later take their limits from this copy rather than from the driver. caps below refers
  // to the same object.
  m_Capabilities = cam.GetCapabilities();
  const _PICAM_CAPABILITIES& caps = m_Capabilities;

  const std::string quality =
      FillList(m_quality, cam.GetAdcQualityStrings(), {cam.GetAdcQualityString(s.AdcQuality)});
  if (!quality.empty()) s.AdcQuality = cam.GetAdcQualityValue(quality);
  // The order matters: speeds are looked up under the quality stored just above, gains need both
  // quality and speed, and the bit depth is read for the texts selected in the two lists.
  FillSpeeds();
  FillGains();
  ShowBitDepth();
  ShowEmGain();

  if (caps.pixelBiasCorrectionSupported)
    m_pixelBias->setChecked(selectionChanged ? caps.pixelBiasCorrectionDefault != FALSE
                                             : s.EnablePixelBiasCorrection != FALSE);
  const std::string mode = FillList(m_readoutMode, cam.GetReadoutControlModeStrings(),
                                    {cam.GetReadoutControlModeString(s.ReadoutControlMode)});
  if (!mode.empty()) s.ReadoutControlMode = cam.GetReadoutControlModeValue(mode);
  ShowReadoutTime();

  double setpoint = selectionChanged ? caps.setpointDefault : s.TempSetpoint;
  // Nested min and max stay defined even if the limits are crossed, in which case the lower limit
  // wins; std::clamp would be undefined there. With limits of -80 and 20, a stored 30 becomes 20.
  setpoint = std::max(std::min(setpoint, caps.setpointMax), caps.setpointMin);
  s.TempSetpoint = setpoint;
  m_bFilling = true;
  // The step box works in whole tenths of a degree, so limits of -80.0 and 20.0 become -800 and
  // 200. The range is set before the value because setValue is bounded by the current range, and
  // both calls can emit valueChanged, hence the guard.
  m_setpointStep->setRange(static_cast<int>(std::lround(caps.setpointMin * 10)),
                           static_cast<int>(std::lround(caps.setpointMax * 10)));
  m_setpointStep->setValue(static_cast<int>(std::lround(setpoint * 10)));
  m_bFilling = false;
  m_setpoint->SetNumber(setpoint, 1);
  m_neverDisable->setChecked(s.AllowCoolerDisabling == FALSE);

  auto texts = [](const std::vector<_PICAM_ENUM_OPTION>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.text);
    return out;
  };
  // The candidates are the stored mode and the camera's default mode. The mode of the entry
  // actually selected is then stored, so the record does not keep a mode that the list lacks.
  const std::string shutter =
      FillList(m_shutterMode, texts(caps.shutterTimingModes),
               {cam.GetShutterTimingModeString(s.ShutterTimingMode),
                cam.GetShutterTimingModeString(caps.defaultShutterTimingMode)});
  if (!shutter.empty()) s.ShutterTimingMode = cam.GetShutterTimingModeValue(shutter);
  ShowDelay(true);
  ShowDelay(false);
  const std::string trigger =
      FillList(m_triggerMode, texts(caps.triggerOutputModes),
               {cam.GetTriggerOutputModeString(s.TriggerOutputMode),
                cam.GetTriggerOutputModeString(caps.defaultTriggerOutputMode)});
  if (!trigger.empty()) s.TriggerOutputMode = cam.GetTriggerOutputModeValue(trigger);
  if (caps.hasInvertOutput) m_invert->setChecked(s.InvertTriggerOutput != FALSE);

  char full[64];
  // Two ints of up to 11 characters each plus 17 fixed characters and the terminator take at most
  // 40 bytes, which fits the buffer.
  std::snprintf(full, sizeof full, "Full Sensor (%d x %d)", caps.sensorWidth, caps.sensorHeight);
  m_fullSensor->setText(full);
  // Both calls are needed because the buttons exclude each other. Unchecking the button that is
  // currently checked has no effect by itself, so a change back to the full sensor happens only
  // when m_fullSensor is checked.
  m_customRoi->setChecked(s.CustomRoi != FALSE);
  m_fullSensor->setChecked(s.CustomRoi == FALSE);
  // The region is brought into line with the capabilities before ShowRegion copies it into the
  // edits, so the edits show the numbers that are stored.
  NormalisePicamRegion(s, caps);
  ShowRegion();
  ApplyVisibility();
  // What the page shows is this camera's: the driver given this record
  // keeps it when it opens the camera, instead of the camera's defaults.
  if (!cameras.items.empty()) s.DefaultsTaken = TRUE;
}

void CPicamTabDlg::FillSpeeds() {
  if (!m_pCamera) return;
  _PICAM_SETTINGS& s = m_Settings;
  // The text has to be taken before FillList clears the list. As a candidate, it lets a speed of
  // the same name stay selected when the quality changes.
  const std::string before = Text(m_speed);
  // A camera without a quality list leaves the combo box empty; the driver's text for the stored
  // quality is then used for the lookup.
  const std::string quality =
      Text(m_quality).empty() ? m_pCamera->GetAdcQualityString(s.AdcQuality) : Text(m_quality);
  const std::string speed =
      FillList(m_speed, m_pCamera->GetAdcSpeedStrings(quality),
               {before, m_pCamera->GetAdcSpeedString(s.AdcQuality, s.AdcSpeed)});
  // The index is looked up again by name within this quality, since the same speed text may stand
  // at another place under a different quality.
  if (!speed.empty()) s.AdcSpeed = m_pCamera->GetAdcSpeedIndexByName(quality, speed);
}

void CPicamTabDlg::FillGains() {
  if (!m_pCamera) return;
  _PICAM_SETTINGS& s = m_Settings;
  const std::string before = Text(m_gain);
  const std::string quality = Text(m_quality), speed = Text(m_speed);
  // The stored gain is turned into text through s.AdcQuality and s.AdcSpeed, so callers must have
  // updated both before coming here.
  const std::string gain = FillList(
      m_gain, m_pCamera->GetAdcAnalogGainStrings(quality, speed),
      {before, m_pCamera->GetAdcAnalogGainString(s.AdcQuality, s.AdcSpeed, s.AdcAnalogGain)});
  if (!gain.empty()) s.AdcAnalogGain = m_pCamera->GetAdcAnalogGainValueByName(quality, speed, gain);
}

void CPicamTabDlg::ShowBitDepth() {
  if (m_pCamera)
    m_bitDepth->setText(Q(m_pCamera->GetBitDepthString(Text(m_quality), Text(m_speed))));
}

void CPicamTabDlg::ShowReadoutTime() {
  if (!m_pCamera) return;
  m_readoutTime->setText(
      Q(FormatPicamReadoutTime(m_pCamera->GetReadoutTimeByName(Text(m_quality), Text(m_speed)))));
}

void CPicamTabDlg::ShowEmGain() {
  if (!m_pCamera) return;
  const _PICAM_EM_GAIN_INFO info = m_pCamera->GetEmGainInfoByName(Text(m_quality));
  // At a quality without EM gain the stored gain is left untouched rather than clamped, so it is
  // still there when the user returns to a quality that has it. ApplyVisibility runs in both
  // cases, because the controls must also disappear.
  if (info.capable) {
    m_Settings.AdcEmGain =
        ClampPicamEmGain(m_Settings.AdcEmGain, info, m_Settings.AdcEmGainExtendedRange != FALSE);
    m_emGain->setText(Q(Int(m_Settings.AdcEmGain)));
    m_emExtended->setChecked(m_Settings.AdcEmGainExtendedRange != FALSE);
  }
  ApplyVisibility();
}

void CPicamTabDlg::ShowDelay(bool closing) {
  const _PICAM_CAPABILITIES& c = m_Capabilities;
  const int min = closing ? c.closingDelayMin : c.openingDelayMin;
  const int max = closing ? c.closingDelayMax : c.openingDelayMax;
  const int inc = closing ? c.closingDelayIncrement : c.openingDelayIncrement;
  const int def = closing ? c.closingDelayDefault : c.openingDelayDefault;
  // A reference, so the default and the snapped value assigned below go straight into m_Settings.
  int& delay = closing ? m_Settings.ShutterClosingDelay : m_Settings.ShutterOpeningDelay;
  QSpinBox* step = closing ? m_closingStep : m_openingStep;
  QLineEdit* edit = closing ? m_closing : m_opening;
  // A negative delay means that none has been chosen, and the camera's default takes its place
  // before snapping.
  if (delay < 0) delay = def;
  const PicamDelayStep snapped = SnapPicamDelay(delay, min, max, inc);
  // What is shown is what is stored.
  delay = snapped.value;
  m_bFilling = true;
  // The box counts positions from 0, not delay units; OnDelayStep turns a position back into a
  // delay. Range and value are set under the guard, as a shrinking range can itself emit
  // valueChanged.
  step->setRange(0, PicamDelaySteps(min, max, inc));
  step->setValue(snapped.position);
  m_bFilling = false;
  edit->setText(Q(Int(snapped.value)));
}

void CPicamTabDlg::ShowRegion() {
  const int values[4] = {m_Settings.X, m_Settings.Y, m_Settings.W, m_Settings.H};
  for (int i = 0; i < 4; ++i) m_region[i]->setText(Q(Int(values[i])));
}

void CPicamTabDlg::ApplyVisibility() {
  // With no driver a default-constructed gain record and a speed count of 0 are passed on, so this
  // can run before a camera has been found.
  const _PICAM_EM_GAIN_INFO info =
      m_pCamera ? m_pCamera->GetEmGainInfoByName(Text(m_quality)) : _PICAM_EM_GAIN_INFO{};
  const PicamPageVisibility v = PicamPageControls(m_pCamera ? m_pCamera->SpeedTable().size() : 0,
                                                  info, m_Capabilities, m_Settings.CustomRoi);
  m_quality->setVisible(v.quality);
  m_qualityLabel->setVisible(v.quality);
  for (QWidget* w : std::initializer_list<QWidget*>{m_emLabel, m_emGain, m_emExtended})
    w->setVisible(v.emGain);
  m_pixelBias->setVisible(v.pixelBias);
  // The readout mode list is only disabled, so it stays visible; the other optional controls here
  // are hidden.
  m_readoutMode->setEnabled(v.readoutModes);
  for (QWidget* w : std::initializer_list<QWidget*>{m_openingLabel, m_opening, m_openingStep})
    w->setVisible(v.openingDelay);
  for (QWidget* w : std::initializer_list<QWidget*>{m_closingLabel, m_closing, m_closingStep})
    w->setVisible(v.closingDelay);
  m_invert->setVisible(v.invertOutput);
  for (int i = 0; i < 4; ++i) {
    m_region[i]->setVisible(v.region);
    m_regionLabel[i]->setVisible(v.region);
  }
}

// --- handlers

void CPicamTabDlg::OnCameraSelected() {
  CWaitCursor wait;
  if (!m_pCamera) return;
  const std::string name = Text(m_name);
  // Choosing the current camera again must not close it.
  if (name == m_Settings.CameraName) return;
  m_pCamera->CloseCamera();
  // If the camera was open before the page used it, the new one is opened here, so Refresh finds
  // it open and keeps m_bCameraWasOpen set. Otherwise Refresh opens it itself. The name is stored
  // before Refresh, which selects by it.
  if (m_bCameraWasOpen) m_pCamera->OpenCameraByName(name);
  m_Settings.CameraName = name;
  Refresh(true);
}

void CPicamTabDlg::OnQualitySelected() {
  CWaitCursor wait;
  if (!m_pCamera) return;
  const int value = m_pCamera->GetAdcQualityValue(Text(m_quality));
  if (value == m_Settings.AdcQuality) return;
  // Stored before the refills, which read it. FillSpeeds changes the speed list under the guard,
  // so OnSpeedSelected does not run, and everything that depends on the speed has to be refreshed
  // from here.
  m_Settings.AdcQuality = value;
  FillSpeeds();
  FillGains();
  ShowBitDepth();
  ShowEmGain();
  ShowReadoutTime();
}

void CPicamTabDlg::OnSpeedSelected() {
  CWaitCursor wait;
  if (!m_pCamera) return;
  const int index = m_pCamera->GetAdcSpeedIndexByName(Text(m_quality), Text(m_speed));
  if (index == m_Settings.AdcSpeed) return;
  // FillGains below reads this index when it builds the text of the stored gain, so it has to be
  // stored first.
  m_Settings.AdcSpeed = index;
  ShowBitDepth();
  FillGains();
  ShowReadoutTime();
}

void CPicamTabDlg::OnEmGainEdited() {
  if (!m_pCamera) return;
  const _PICAM_EM_GAIN_INFO info = m_pCamera->GetEmGainInfoByName(Text(m_quality));
  // An edit without a number counts as 0 and goes through the same clamp. The result is written
  // back, so the user sees the gain that was stored.
  m_Settings.AdcEmGain =
      ClampPicamEmGain(IntOf(m_emGain), info, m_Settings.AdcEmGainExtendedRange != FALSE);
  m_emGain->setText(Q(Int(m_Settings.AdcEmGain)));
}

void CPicamTabDlg::OnSetpointEdited() {
  const _PICAM_CAPABILITIES& c = m_Capabilities;
  // An edit that holds no number is taken as the lowest setpoint the camera allows.
  double v = m_setpoint->GetNumber().value_or(c.setpointMin);
  v = std::max(std::min(v, c.setpointMax), c.setpointMin);
  m_Settings.TempSetpoint = v;
  m_setpoint->SetNumber(v, 1);
  // The guard keeps the step box from overwriting the typed precision. An entry of -60.25 moves
  // the box to -603, and an unguarded OnSetpointStep would then store -60.3.
  m_bFilling = true;
  m_setpointStep->setValue(static_cast<int>(std::lround(v * 10)));
  m_bFilling = false;
}

void CPicamTabDlg::OnSetpointStep(int position) {
  const _PICAM_CAPABILITIES& c = m_Capabilities;
  // Dividing by 10.0 keeps the tenth: position -605 gives -60.5, where integer division would give
  // -60. The limits are applied again because the box's range was rounded to tenths.
  const double v = std::max(std::min(position / 10.0, c.setpointMax), c.setpointMin);
  m_Settings.TempSetpoint = v;
  m_setpoint->SetNumber(v, 1);
}

// Stores the raw entry and leaves the correction to ShowDelay. An empty edit counts as 0 and is
// snapped, while an entry of -5 is negative and so brings back the camera's default.
void CPicamTabDlg::OnDelayEdited(bool closing) {
  (closing ? m_Settings.ShutterClosingDelay : m_Settings.ShutterOpeningDelay) =
      IntOf(closing ? m_closing : m_opening);
  ShowDelay(closing);
}

// The step box already stands at this position, so only the setting and the edit are updated.
void CPicamTabDlg::OnDelayStep(bool closing, int position) {
  const _PICAM_CAPABILITIES& c = m_Capabilities;
  const int value = closing ? PicamDelayAtPosition(position, c.closingDelayMin, c.closingDelayMax,
                                                   c.closingDelayIncrement)
                            : PicamDelayAtPosition(position, c.openingDelayMin, c.openingDelayMax,
                                                   c.openingDelayIncrement);
  (closing ? m_Settings.ShutterClosingDelay : m_Settings.ShutterOpeningDelay) = value;
  (closing ? m_closing : m_opening)->setText(Q(Int(value)));
}

void CPicamTabDlg::OnRegionMode(bool custom) {
  // A click on the button that is already selected arrives here too and must not touch the region.
  // The comparison with FALSE turns the BOOL into a bool, so any nonzero value counts as custom.
  if ((m_Settings.CustomRoi != FALSE) == custom) return;
  m_Settings.CustomRoi = custom ? TRUE : FALSE;
  NormalisePicamRegion(m_Settings, m_Capabilities);
  ShowRegion();
  ApplyVisibility();
}

void CPicamTabDlg::OnRegionEdited(int which) {
  const _PICAM_CAPABILITIES& c = m_Capabilities;
  _PICAM_SETTINGS& s = m_Settings;
  const int v = IntOf(m_region[which]);
  switch (which) {
    case 0:
      // The start is handed over together with the size of the same axis, while the size cases
      // below leave the start as it is and fit the size to it.
      SnapPicamRegionStart(v, c.xIncrement, c.xMin, c.xMax, c.widthMax, s.X, s.W);
      break;
    case 1:
      SnapPicamRegionStart(v, c.yIncrement, c.yMin, c.yMax, c.heightMax, s.Y, s.H);
      break;
    case 2:
      s.W = SnapPicamRegionSize(v, c.widthIncrement, c.widthMin, c.widthMax, s.X);
      break;
    default:
      s.H = SnapPicamRegionSize(v, c.heightIncrement, c.heightMin, c.heightMax, s.Y);
      break;
  }
  // All four edits are rewritten, not just the one edited, so they match the stored region
  // whatever the snapping changed.
  ShowRegion();
}
