#pragma once
// The Atik cameras' page of the camera settings tab strip: the camera
// choice, the cooler and the region of interest, filled from the
// instrument's current Atik driver. The arithmetic is AtikPage's and
// RegionRules'.
#include <functional>
#include <memory>

#include "cameras/atik/ArtemisCam.h"
#include "cameras/base/CameraChoice.h"
#include "cameras/base/dialogs/CameraTabDlg.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class CAtikTabDlg : public CCameraTabDlg {
  Q_OBJECT
 public:
  // `source` defaults to theInstrument's camera.
  explicit CAtikTabDlg(QWidget* parent = nullptr, CameraSource source = nullptr);

  void EnableControls(BOOL) override {}
  BOOL ValidateAndSaveSelections() override;
  void RefreshControls() override;
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override;
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) override;
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS*) override {}
  void SetInstrumentSettings(_INSTRUMENT_SETTINGS) override {}

  const _ATIK_SETTINGS& Settings() const { return m_settings; }
  QComboBox* CameraList() const { return m_name; }
  QSpinBox* Spin(const char* id) const;
  QCheckBox* CoolerBox() const { return m_cooler; }

 private:
  std::shared_ptr<CArtemisCam> Driver() const;
  void OnCameraChosen();
  void LoadControls(CArtemisCam& driver);
  void OnWidth(int w);
  void OnHeight(int h);
  void OnOffset(QSpinBox* offset, QSpinBox* size, int value);

  CameraSource m_source;
  _ATIK_SETTINGS m_settings;
  int m_lastW = 0, m_lastH = 0;
  bool m_loading = false;
  QComboBox* m_name = nullptr;
  QLineEdit* m_description = nullptr;
  QCheckBox* m_cooler = nullptr;
  QCheckBox* m_preview = nullptr;
  QSpinBox *m_setpoint = nullptr, *m_w = nullptr, *m_h = nullptr, *m_x = nullptr, *m_y = nullptr;
};
