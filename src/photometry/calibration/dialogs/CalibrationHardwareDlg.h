#pragma once
// "Calibration Hardware Configuration": the light source, the variable
// attenuator, the lamp's power supply, the ammeter, the sphere's radiance
// at a wavelength and the sphere calibration file. Attenuator moves and lamp
// ramps run on jobs of the dialog; while one runs, OK and Cancel wait
// (disabled), and closing the dialog joins them.
#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "photometry/calibration/CalibrationHardware.h"
#include "photometry/calibration/CalibrationJobs.h"

class CNumberEdit;
class CVariableAttenuator;
class IIntegratingSphere;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

class CCalibrationHardwareDlg : public QDialog {
  Q_OBJECT
 public:
  // `settings` are the calibration settings now; `ports` the COM ports
  // offered, `gpib` the bench's devices by address.
  CCalibrationHardwareDlg(const CalibrationHardwareChoice& settings, IIntegratingSphere& rig,
                          CVariableAttenuator& attenuator, std::vector<int> ports,
                          std::map<short, std::string> gpib, QWidget* parent = nullptr);
  ~CCalibrationHardwareDlg() override;

  // After OK: the settings to keep.
  const CalibrationHardwareChoice& Choice() const { return m_choice; }
  bool IsBusy() const { return m_attenuatorMoving || m_powerSupplyBusy || m_closing; }

  QRadioButton* SphereRadio() const { return m_sphere; }
  QRadioButton* NoneRadio() const { return m_none; }
  QComboBox* PortList() const { return m_port; }
  QPushButton* ConnectButton() const { return m_connect; }
  QPushButton* SetApertureButton() const { return m_setAperture; }
  QComboBox* PowerSupplyList() const { return m_psDevice; }
  QComboBox* ModeList() const { return m_mode; }
  CNumberEdit* VoltageEdit() const { return m_voltage; }
  CNumberEdit* CurrentEdit() const { return m_current; }
  QLineEdit* RampEdit() const { return m_ramp; }
  QPushButton* OnButton() const { return m_on; }
  QPushButton* OffButton() const { return m_off; }
  QLabel* VoltageReadout() const { return m_voltsRead; }
  QLabel* CurrentReadout() const { return m_ampsRead; }
  QComboBox* AmmeterList() const { return m_ammeter; }
  CNumberEdit* WavelengthEdit() const { return m_wavelength; }
  QSpinBox* WavelengthSpin() const { return m_wavelengthSpin; }
  QPushButton* CalculateButton() const { return m_calculate; }
  QLabel* RadianceReadout() const { return m_radiance; }
  QPushButton* AutoDetectButton() const { return m_autoDetect; }
  QPushButton* TestButton() const { return m_test; }
  QPushButton* AdvancedButton() const { return m_advanced; }
  QPushButton* DisconnectButton() const { return m_disconnect; }
  QLabel* PositionReadout() const { return m_position; }
  QRadioButton* FullOpenRadio() const { return m_fullOpen; }
  QRadioButton* FullCloseRadio() const { return m_fullClose; }
  QRadioButton* CustomRadio() const { return m_custom; }
  QSpinBox* CustomPosition() const { return m_customPos; }
  QProgressBar* AttenuatorProgress() const { return m_vaProgress; }
  QProgressBar* LampProgress() const { return m_lampProgress; }
  QLineEdit* CalFileEdit() const { return m_calFile; }
  QPushButton* OkButton() const { return m_okButton; }
  QPushButton* CancelButton() const { return m_cancelButton; }

  // Called after every change; public for the tests' state changes.
  void UpdateEnables();

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void FillControls();
  void SelectPort(int port);
  void RefreshPosition();
  void RefreshReadouts();
  void OnConnect();
  void OnDisconnect();
  void OnSetAperture();
  void OnLamp(bool on);
  void OnCalculate();
  void OnWavelengthEdited();
  CalibrationHardwareForm Form() const;
  static std::optional<std::pair<std::string, int16_t>> Device(const QComboBox* list);

  IIntegratingSphere& m_rig;
  CVariableAttenuator& m_attenuator;
  std::vector<int> m_ports;
  std::map<short, std::string> m_gpib;
  CalibrationHardwareChoice m_choice;
  _COM_SETTINGS m_vaSettings;
  bool m_lampOnAtOpen = false;
  bool m_attenuatorMoving = false;
  bool m_powerSupplyBusy = false;
  bool m_closing = false;

  QRadioButton *m_sphere, *m_other, *m_none;
  QPushButton *m_autoDetect, *m_test, *m_advanced, *m_connect, *m_disconnect, *m_setAperture;
  QComboBox* m_port;
  QLabel* m_position;
  QRadioButton *m_fullOpen, *m_fullClose, *m_custom;
  QSpinBox* m_customPos;
  QProgressBar* m_vaProgress;
  QTimer* m_vaTimer;
  QComboBox *m_psDevice, *m_mode, *m_ammeter;
  CNumberEdit *m_voltage, *m_current, *m_wavelength;
  QLineEdit *m_ramp, *m_stabilize, *m_calFile;
  QLabel *m_voltsRead, *m_ampsRead, *m_radiance;
  QPushButton *m_on, *m_off, *m_calculate, *m_browse, *m_okButton, *m_cancelButton;
  QProgressBar* m_lampProgress;
  QSpinBox* m_wavelengthSpin;

  // Last: joined before anything they use goes.
  CCalibrationJobThread m_apertureJob;
  CCalibrationJobThread m_lampJob;
};
