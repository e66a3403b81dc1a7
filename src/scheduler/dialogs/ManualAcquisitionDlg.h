#pragma once
// "Acquisition Configuration": the manual acquire or continuous settings.
// Section 1 shows the settings page of the instrument's camera with the
// camera choice locked, section 2 the acquisition values of the
// instrument kind (and the sphere lamp and attenuator in calibration mode
// with the sphere), section 3 the file naming. What Save stores is
// SaveManualSettings'; object names are the control ids.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "cameras/base/dialogs/CameraTabDlg.h"
#include "scheduler/acquisitions/ManualDialogRules.h"

class CLogFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
struct _CAMERA_SETTINGS;

struct MANUAL_DIALOG_CONTEXT {
  ACQUISITION_DIALOG_CONTEXT Acquisition;
  bool SphereLightSource = false;    // "LightSource" is the sphere
  int VAMaxSteps = -1;               // -1: the setting is missing
  int StoredAcquisitionNumber = -1;  // of the application's acquire settings
};

class CManualAcquisitionDlg : public QDialog {
  Q_OBJECT
 public:
  // `pages`: the camera settings pages of the tab strip (a kind without
  // one shows the placeholder); `instrument`: whose camera the strip's
  // page shows (theInstrument when not given).
  CManualAcquisitionDlg(const CManualSettings& settings, bool continuous,
                        const MANUAL_DIALOG_CONTEXT& context, CLogFile* log,
                        QWidget* parent = nullptr, const std::vector<CAMERA_PAGE_ENTRY>& pages = {},
                        CCameraSettingsTabCtrl::InstrumentSource instrument = nullptr);
  ~CManualAcquisitionDlg() override;

  CCameraSettingsTabCtrl* CameraPages() const { return m_cameraPages; }
  // After Save: the working copy with the dialog's values.
  const CManualSettings& GetSettings() const { return m_settings; }
  BOOL SaveSettings();
  void accept() override;
  // What the controls hold.
  MANUAL_DIALOG_VALUES Values() const;

 private:
  void BuildCameraPage(QWidget* host, const std::vector<CAMERA_PAGE_ENTRY>& pages,
                       CCameraSettingsTabCtrl::InstrumentSource instrument);
  void UpdateEnabling();
  void OnFilenameLeft();
  void UpdateSample();

  CManualSettings m_settings;
  bool m_continuous;
  MANUAL_DIALOG_CONTEXT m_ctx;
  CLogFile* m_log;
  std::string m_filenameOnFocus;

  // The camera settings tab strip with the page of the camera's kind.
  CCameraSettingsTabCtrl* m_cameraPages = nullptr;

  QComboBox* m_filter;
  QSpinBox* m_exposure;
  QSpinBox* m_number;
  QComboBox* m_binning;  // or the gate time
  QComboBox* m_fov;
  QComboBox* m_shutter;
  QCheckBox* m_ignoreTemp;
  QRadioButton* m_lampOn;
  QRadioButton* m_lampOff;
  QRadioButton* m_fullOpen;
  QRadioButton* m_fullClose;
  QRadioButton* m_custom;
  QSpinBox* m_position;
  QLineEdit* m_rootPath;
  QLineEdit* m_filename;
  QSpinBox* m_acquisitionNumber;
  QCheckBox* m_overwrite;
  QLineEdit* m_sample;
  QLabel* m_exposureLabel;
  QLabel* m_numberLabel;
  QLabel* m_binningLabel;
};
