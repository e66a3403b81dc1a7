/*
 * Edits a private copy of a ZWO record through the page's widgets. SetSettings takes the copy in,
 * and a refresh lists the cameras, reads the chosen one's limits and fills the controls. Edits
 * stay in the widgets until ValidateAndSaveSelections writes them to the copy, so it has to run
 * before GetSettings for them to be returned. The camera name is the exception: it follows the
 * list at once. While m_loading is set, the handlers ignore changes made by the page itself.
 */
#include "cameras/zwo/dialogs/ZwoTabDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include "cameras/base/RegionRules.h"
#include "cameras/base/dialogs/CameraSelection.h"
#include "cameras/base/dialogs/PageWidgets.h"
#include "cameras/base/dialogs/RegionSpins.h"
#include "cameras/base/dialogs/UnitSpinBox.h"
#include "cameras/zwo/ZwoPage.h"

namespace {

// The same numbers as ZWO_GAIN, ZWO_TARGET_TEMP and ZWO_COOLER_ON in the driver's header.
constexpr int kAsiGain = 0;
constexpr int kAsiTargetTemp = 16;
constexpr int kAsiCoolerOn = 17;

}  // namespace

CZwoTabDlg::CZwoTabDlg(QWidget* parent, CameraSource source)
    : CCameraTabDlg(parent), m_source(InstrumentCameraUnless(std::move(source))) {
  const CAMERA_SELECTION choice =
      MakeCameraSelection(this, {.listId = "1081", .greyDescription = true});
  QGroupBox* selection = choice.group;
  m_name = choice.list;
  m_description = choice.description;

  auto* picture = new QGroupBox("Picture", this);
  auto* pg = new QGridLayout(picture);
  m_slider = Named(new QSlider(Qt::Horizontal, picture), "1277");
  m_slider->setTickPosition(QSlider::TicksBelow);
  m_gain = Named(new QSpinBox(picture), "1092");
  m_format = Named(new QComboBox(picture), "1281");
  pg->addWidget(new QLabel("Gain:"), 0, 0);
  pg->addWidget(m_slider, 0, 1);
  pg->addWidget(m_gain, 0, 2);
  pg->addWidget(new QLabel("Image Format:"), 1, 0);
  pg->addWidget(m_format, 1, 1, 1, 2);

  const COOLER_BOX coolerBox = MakeCoolerBox(this);
  QGroupBox* cooler = coolerBox.group;
  m_cooler = coolerBox.enable;
  m_setpoint = coolerBox.setpoint;

  m_w = new CUnitSpinBox(kZwoWidthUnit);
  m_h = new CUnitSpinBox(kZwoHeightUnit);
  REGION_SPINS spins{m_w, m_h};
  QGroupBox* region = MakeRegionBox(this, spins);
  // The offset spins are created by MakeRegionBox, so they can be read from the struct only after
  // that call.
  m_x = spins.x;
  m_y = spins.y;

  auto* layout = new QVBoxLayout(this);
  for (QWidget* group : {static_cast<QWidget*>(selection), static_cast<QWidget*>(picture),
                         static_cast<QWidget*>(cooler), static_cast<QWidget*>(region)})
    layout->addWidget(group);
  layout->addStretch();

  connect(m_name, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_loading) OnCameraChosen();
  });
  // The two connections do not loop forever, because setValue emits valueChanged only when the
  // value really changes.
  connect(m_slider, &QSlider::valueChanged, m_gain, &QSpinBox::setValue);
  connect(m_gain, &QSpinBox::valueChanged, m_slider, &QSlider::setValue);
  connect(m_cooler, &QCheckBox::toggled, m_setpoint, &QWidget::setEnabled);
  connect(m_w, &QSpinBox::valueChanged, this, [this](int v) { OnSize(m_w, m_x, m_lastW, v); });
  connect(m_h, &QSpinBox::valueChanged, this, [this](int v) { OnSize(m_h, m_y, m_lastH, v); });
  connect(m_x, &QSpinBox::valueChanged, this, [this](int v) { OnOffset(m_x, m_w, v); });
  connect(m_y, &QSpinBox::valueChanged, this, [this](int v) { OnOffset(m_y, m_h, v); });
}

QSpinBox* CZwoTabDlg::Spin(const char* id) const {
  return findChild<QSpinBox*>(id);
}

std::shared_ptr<CZWOCam> CZwoTabDlg::Driver() const {
  return DriverOfType<CZWOCam>(m_source, CAMERA_ZWO);
}

// Without a driver or any listed camera the record stays as it is, so a stored camera name is not
// lost.
void CZwoTabDlg::EnableControls(BOOL) {
  auto driver = Driver();
  if (!driver) return;
  const PAGE_LIST cameras = ShowCameraList(*driver, m_name, m_settings.CameraName);
  if (cameras.items.empty()) return;
  // The list may end up on another camera than the recorded one; name and id then move together,
  // and the other settings are kept.
  if (cameras.Selected() != m_settings.CameraName) {
    m_settings.CameraName = m_name->currentText().toStdString();
    m_settings.CameraId = driver->GetCameraIdFromName(m_settings.CameraName);
  }
  OnCameraChosen();
}

void CZwoTabDlg::OnCameraChosen() {
  m_settings.CameraName = m_name->currentText().toStdString();
  auto driver = Driver();
  if (!driver) return;
  ReadWithCameraOpen(*driver, m_settings.CameraName,
                     [this](CZWOCam& camera) { LoadControls(camera); });
}

void CZwoTabDlg::LoadControls(CZWOCam& driver) {
  const std::string& name = m_settings.CameraName;
  // Setting a range can clamp a value and emit valueChanged. Without the flag, OnSize would move
  // the offsets while the region is half loaded.
  m_loading = true;
  m_description->setText(QString::fromStdString(driver.GetCameraDescription(name)));
  const ZWO_PAGE_VIEW v =
      LoadZwoPage(m_settings, driver.GetControlCaps(name, kAsiGain),
                  driver.GetControlCaps(name, kAsiTargetTemp),
                  driver.GetControlCaps(name, kAsiCoolerOn), driver.GetSupportedImageFormats(name),
                  driver.GetMaxWidth(name), driver.GetMaxHeight(name), m_w->value(), m_h->value());
  // Ranges go before values, since setValue clamps to the current range: a gain of 300 on a new
  // spin box, which ends at 99, would become 99.
  m_slider->setRange(v.gainMin, v.gainMax);
  m_slider->setTickInterval(v.gainTicks);
  m_gain->setRange(v.gainMin, v.gainMax);
  m_slider->setValue(v.gain);
  m_gain->setValue(v.gain);
  m_cooler->setEnabled(v.coolerWritable);
  m_cooler->setChecked(v.cooler);
  // Set directly as well, because toggled is not emitted when the check box keeps its state.
  m_setpoint->setEnabled(v.cooler);
  m_setpoint->setRange(v.setpointMin, v.setpointMax);
  m_setpoint->setValue(v.setpoint);
  m_format->clear();
  for (const std::string& f : v.formats) m_format->addItem(QString::fromStdString(f));
  m_format->setCurrentIndex(v.format);
  ShowRegion({m_w, m_h, m_x, m_y}, v);
  // The sizes just shown become the starting point for the next OnSize.
  m_lastW = m_w->value();
  m_lastH = m_h->value();
  m_loading = false;
}

// Sizes here are in spin units and offsets in pixels, hence the unit argument. `last` is the size
// before this change and is replaced only after the offset has been worked out from it.
void CZwoTabDlg::OnSize(QSpinBox* size, QSpinBox* offset, int& last, int value) {
  if (m_loading) return;
  const int unit = static_cast<CUnitSpinBox*>(size)->Unit();
  offset->setValue(CentredRegionOffset(offset->value(), last, value, unit, 0, offset->maximum()));
  last = value;
}

void CZwoTabDlg::OnOffset(QSpinBox* offset, QSpinBox* size, int value) {
  // The size is converted to pixels to match the offset: 125 width units are 1000 pixels.
  if (!m_loading)
    KeepOffsetOnSensor(offset, value, size->value() * static_cast<CUnitSpinBox*>(size)->Unit());
}

// Returns FALSE without a driver, leaving the record untouched. Otherwise the shown values are
// stored, so fields that were unset now hold what the page displayed.
BOOL CZwoTabDlg::ValidateAndSaveSelections() {
  auto driver = Driver();
  if (!driver) return FALSE;
  m_settings.CameraId = driver->GetCameraIdFromName(m_settings.CameraName);
  m_settings.Gain = m_gain->value();
  m_settings.EnableCooler = m_cooler->isChecked();
  m_settings.TargetTemp = m_setpoint->value();
  // With no format selected the stored one is kept, even if this camera does not list it.
  if (m_format->currentIndex() >= 0)
    m_settings.ImageFormat = CZWOCam::TextToImageFormat(m_format->currentText().toStdString());
  m_settings.RoiX = m_x->value();
  m_settings.RoiY = m_y->value();
  // Back to pixels in whole units: a stored width of 1004 is shown as 125 and saved as 1000.
  m_settings.RoiW = m_w->value() * kZwoWidthUnit;
  m_settings.RoiH = m_h->value() * kZwoHeightUnit;
  return TRUE;
}

std::shared_ptr<_CAMERA_SETTINGS> CZwoTabDlg::GetSettings() {
  // Returns a fresh copy, so later edits on the page do not reach the caller's record.
  return std::make_shared<_ZWO_SETTINGS>(m_settings);
}

void CZwoTabDlg::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) {
  // A null record or one of another camera kind is ignored. Without a refresh the widgets keep
  // showing their old values.
  auto* zwo = dynamic_cast<_ZWO_SETTINGS*>(settings.get());
  if (!zwo || zwo->CameraType != CAMERA_ZWO) return;
  m_settings = *zwo;
  if (refresh) EnableControls(TRUE);
}
