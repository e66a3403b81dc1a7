#include "cameras/atik/dialogs/AtikTabDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include "cameras/atik/AtikPage.h"
#include "cameras/base/RegionRules.h"
#include "cameras/base/dialogs/CameraSelection.h"
#include "cameras/base/dialogs/RegionSpins.h"

CAtikTabDlg::CAtikTabDlg(QWidget* parent, CameraSource source)
    : CCameraTabDlg(parent), m_source(InstrumentCameraUnless(std::move(source))) {
  const CAMERA_SELECTION choice =
      MakeCameraSelection(this, {.listId = "1081", .greyDescription = true});
  QGroupBox* selection = choice.group;
  m_name = choice.list;
  m_description = choice.description;

  const COOLER_BOX coolerBox = MakeCoolerBox(this);
  QGroupBox* cooler = coolerBox.group;
  m_cooler = coolerBox.enable;
  m_setpoint = coolerBox.setpoint;

  REGION_SPINS spins{new QSpinBox, new QSpinBox};
  QGroupBox* region = MakeRegionBox(this, spins);
  m_w = spins.w;
  m_h = spins.h;
  m_x = spins.x;
  m_y = spins.y;

  auto* misc = new QGroupBox("Misc.", this);
  auto* mg = new QVBoxLayout(misc);
  m_preview = new QCheckBox("Enable Preview Mode", misc);
  m_preview->setObjectName("1043");
  mg->addWidget(m_preview);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(selection);
  layout->addWidget(cooler);
  layout->addWidget(region);
  layout->addWidget(misc);
  layout->addStretch();

  connect(m_name, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_loading) OnCameraChosen();
  });
  connect(m_cooler, &QCheckBox::toggled, m_setpoint, &QWidget::setEnabled);
  connect(m_w, &QSpinBox::valueChanged, this, &CAtikTabDlg::OnWidth);
  connect(m_h, &QSpinBox::valueChanged, this, &CAtikTabDlg::OnHeight);
  connect(m_x, &QSpinBox::valueChanged, this, [this](int v) { OnOffset(m_x, m_w, v); });
  connect(m_y, &QSpinBox::valueChanged, this, [this](int v) { OnOffset(m_y, m_h, v); });
}

QSpinBox* CAtikTabDlg::Spin(const char* id) const {
  return findChild<QSpinBox*>(id);
}

std::shared_ptr<CArtemisCam> CAtikTabDlg::Driver() const {
  return DriverOfType<CArtemisCam>(m_source, CAMERA_ATIK);
}

void CAtikTabDlg::RefreshControls() {
  auto driver = Driver();
  if (!driver) return;
  if (ShowCameraList(*driver, m_name, m_settings.CameraName).items.empty()) return;
  OnCameraChosen();
}

void CAtikTabDlg::OnCameraChosen() {
  m_settings.CameraName = m_name->currentText().toStdString();
  auto driver = Driver();
  if (!driver) return;
  ReadWithCameraOpen(*driver, m_settings.CameraName,
                     [this](CArtemisCam& camera) { LoadControls(camera); });
}

void CAtikTabDlg::LoadControls(CArtemisCam& driver) {
  const std::string& name = m_settings.CameraName;
  m_loading = true;
  m_description->setText(QString::fromStdString(driver.GetCameraDescription(name)));
  const ATIK_PAGE_VIEW v =
      LoadAtikPage(m_settings, driver.GetMinTempSetpoint(name), driver.GetMaxTempSetpoint(name),
                   driver.GetSensorWidth(name), driver.GetSensorHeight(name));
  m_cooler->setChecked(m_settings.EnableCooler);
  m_preview->setChecked(m_settings.PreviewMode);
  m_setpoint->setEnabled(m_settings.EnableCooler);
  m_setpoint->setRange(v.setpointMin, v.setpointMax);
  m_setpoint->setValue(v.setpoint);
  ShowRegion({m_w, m_h, m_x, m_y}, v);
  m_lastW = m_w->value();
  m_lastH = m_h->value();
  m_loading = false;
}

void CAtikTabDlg::OnWidth(int w) {
  if (m_loading) return;
  m_x->setValue(CentredRegionOffset(m_x->value(), m_lastW, w, 1, 0, m_x->maximum()));
  m_lastW = w;
}

void CAtikTabDlg::OnHeight(int h) {
  if (m_loading) return;
  m_y->setValue(CentredRegionOffset(m_y->value(), m_lastH, h, 1, 0, m_y->maximum()));
  m_lastH = h;
}

void CAtikTabDlg::OnOffset(QSpinBox* offset, QSpinBox* size, int value) {
  if (!m_loading) KeepOffsetOnSensor(offset, value, size->value());
}

BOOL CAtikTabDlg::ValidateAndSaveSelections() {
  auto driver = Driver();
  if (!driver) return FALSE;
  m_settings.CameraId = driver->GetCameraIdFromName(m_settings.CameraName);
  m_settings.EnableCooler = m_cooler->isChecked();
  m_settings.PreviewMode = m_preview->isChecked();
  m_settings.TargetTemp = m_setpoint->value();
  m_settings.RoiX = m_x->value();
  m_settings.RoiY = m_y->value();
  m_settings.RoiW = m_w->value();
  m_settings.RoiH = m_h->value();
  return TRUE;
}

std::shared_ptr<_CAMERA_SETTINGS> CAtikTabDlg::GetSettings() {
  return std::make_shared<_ATIK_SETTINGS>(m_settings);
}

void CAtikTabDlg::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) {
  auto* atik = dynamic_cast<_ATIK_SETTINGS*>(settings.get());
  if (!atik || atik->CameraType != CAMERA_ATIK) return;
  m_settings = *atik;
  if (refresh) RefreshControls();
}
