#pragma once
// The camera settings page of Princeton Instruments cameras ("Princeton
// Instruments" in the camera tab strip). It edits one _PICAM_SETTINGS
// record; everything it offers comes from the PICam driver of the
// instrument: the camera list, the speed table and the capabilities. To
// read them the page opens the selected camera when it is not open, and
// closes it again when it is left. Every control stores its value as it
// changes; typed numbers (the display kit's number edits) are brought
// within the camera's limits when the edit loses the focus (PicamPage). Object names are the
// control ids
// ("1146", ...), so that tests find them.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/base/CameraChoice.h"
#include "cameras/picam/PicamSettings.h"

class CCameraBase;
class CNumberEdit;
class CPicamBase;
struct _INSTRUMENT_SETTINGS;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CPicamTabDlg : public QWidget {
  Q_OBJECT
 public:
  // The driver the page works on; by default the camera of theInstrument.
  using CameraSource = ::CameraSource;

  explicit CPicamTabDlg(QWidget* parent = nullptr, CameraSource source = nullptr);
  ~CPicamTabDlg() override;

  // The operations of a camera settings page.
  void EnableControls(BOOL enable);
  BOOL ValidateAndSaveSelections();
  void RefreshControls();
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings();
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh);
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS&) {}
  void SetInstrumentSettings(const _INSTRUMENT_SETTINGS&) {}
  void LockCameraSelection(BOOL lock) { m_bLocked = lock; }

  const _PICAM_SETTINGS& Settings() const { return m_Settings; }
  bool CameraWasOpen() const { return m_bCameraWasOpen; }

 protected:
  void keyPressEvent(class QKeyEvent* event) override;

 private:
  std::shared_ptr<CPicamBase> Driver();
  void Refresh(bool selectionChanged);
  void LeavePage();
  // Fills a list and answers the text selected (empty for an empty list).
  std::string FillList(QComboBox* list, const std::vector<std::string>& texts,
                       std::vector<std::string> candidates);
  void FillSpeeds();
  void FillGains();
  void ShowBitDepth();
  void ShowEmGain();
  void ShowReadoutTime();
  void ShowDelay(bool closing);
  void ShowRegion();
  void ApplyVisibility();
  std::string Text(QComboBox* list) const;

  // Handlers.
  void OnCameraSelected();
  void OnQualitySelected();
  void OnSpeedSelected();
  void OnEmGainEdited();
  void OnSetpointEdited();
  void OnSetpointStep(int position);
  void OnDelayEdited(bool closing);
  void OnDelayStep(bool closing, int position);
  void OnRegionMode(bool custom);
  void OnRegionEdited(int which);

  CameraSource m_source;
  std::shared_ptr<CPicamBase> m_pCamera;
  _PICAM_SETTINGS m_Settings;
  _PICAM_CAPABILITIES m_Capabilities;
  bool m_bCameraWasOpen = true;
  BOOL m_bLocked = FALSE;
  bool m_bFilling = false;  // list changes made by the page itself

  QComboBox* m_name = nullptr;           // 1146
  QPushButton* m_refresh = nullptr;      // 1287
  QLineEdit* m_description = nullptr;    // 1085
  QLabel* m_qualityLabel = nullptr;      // 32888
  QComboBox* m_quality = nullptr;        // 1290
  QComboBox* m_speed = nullptr;          // 1291
  QComboBox* m_gain = nullptr;           // 1292
  QLineEdit* m_bitDepth = nullptr;       // 1293
  QLabel* m_emLabel = nullptr;           // 1308
  CNumberEdit* m_emGain = nullptr;       // 1078
  QCheckBox* m_emExtended = nullptr;     // 1173
  QCheckBox* m_pixelBias = nullptr;      // 1311
  QComboBox* m_readoutMode = nullptr;    // 1309
  QLineEdit* m_readoutTime = nullptr;    // 1310
  CNumberEdit* m_setpoint = nullptr;     // 1288
  QSpinBox* m_setpointStep = nullptr;    // 1289
  QCheckBox* m_neverDisable = nullptr;   // 1042
  QComboBox* m_shutterMode = nullptr;    // 1294
  QLabel* m_openingLabel = nullptr;      // 32890
  CNumberEdit* m_opening = nullptr;      // 1295
  QSpinBox* m_openingStep = nullptr;     // 1092
  QLabel* m_closingLabel = nullptr;      // 32891
  CNumberEdit* m_closing = nullptr;      // 1296
  QSpinBox* m_closingStep = nullptr;     // 1297
  QComboBox* m_triggerMode = nullptr;    // 1298
  QCheckBox* m_invert = nullptr;         // 1172
  QRadioButton* m_fullSensor = nullptr;  // 1299
  QRadioButton* m_customRoi = nullptr;   // 1300
  CNumberEdit* m_region[4] = {};         // X 1074, Y 1076, W 1075, H 1077
  QLabel* m_regionLabel[4] = {};         // 1301, 1303, 1302, 1304
};
