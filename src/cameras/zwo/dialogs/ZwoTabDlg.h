#pragma once
// The ZWO ASI cameras' page of the camera settings tab strip: camera,
// gain, image format, cooler and region of interest, filled from the
// instrument's current ZWO driver. The rules are ZwoPage's and
// RegionRules'.
#include <functional>
#include <memory>

#include "cameras/base/CameraChoice.h"
#include "cameras/base/dialogs/CameraTabDlg.h"
#include "cameras/zwo/ZWOCam.h"

class CUnitSpinBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;

class CZwoTabDlg : public CCameraTabDlg {
  Q_OBJECT
 public:
  explicit CZwoTabDlg(QWidget* parent = nullptr, CameraSource source = nullptr);

  // Fills the camera list, whatever `enable` says.
  void EnableControls(BOOL enable) override;
  BOOL ValidateAndSaveSelections() override;
  void RefreshControls() override {}
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override;
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) override;
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS*) override {}
  void SetInstrumentSettings(_INSTRUMENT_SETTINGS) override {}

  const _ZWO_SETTINGS& Settings() const { return m_settings; }
  QComboBox* CameraList() const { return m_name; }
  QComboBox* FormatList() const { return m_format; }
  QSlider* GainSlider() const { return m_slider; }
  QSpinBox* Spin(const char* id) const;
  QCheckBox* CoolerBox() const { return m_cooler; }

 private:
  std::shared_ptr<CZWOCam> Driver() const;
  void OnCameraChosen();
  void LoadControls(CZWOCam& driver);
  void OnSize(QSpinBox* size, QSpinBox* offset, int& last, int value);
  void OnOffset(QSpinBox* offset, QSpinBox* size, int value);

  CameraSource m_source;
  _ZWO_SETTINGS m_settings;
  int m_lastW = 0, m_lastH = 0;
  bool m_loading = false;
  QComboBox* m_name = nullptr;
  QLineEdit* m_description = nullptr;
  QSlider* m_slider = nullptr;
  QSpinBox* m_gain = nullptr;
  QComboBox* m_format = nullptr;
  QCheckBox* m_cooler = nullptr;
  QSpinBox* m_setpoint = nullptr;
  CUnitSpinBox *m_w = nullptr, *m_h = nullptr;
  QSpinBox *m_x = nullptr, *m_y = nullptr;
};
