#pragma once
// The sun shields' settings pages: the port list and "Advanced..." for
// both models, and the three overrides of the second model. The pages edit
// the settings of the device they were given; the port and "Advanced..."
// results are stored at once, the overrides when the device manager's OK
// finds the page shown. What they decide is in DevicePages.
#include "devicemanager/dialogs/DeviceManagerDlg.h"

class CSerialComboBox;
class QCheckBox;
class QPushButton;

class CTovrinDeviceDlg : public CDeviceManagerSettingsDlg {
  Q_OBJECT
 public:
  explicit CTovrinDeviceDlg(QWidget* parent = nullptr) : CTovrinDeviceDlg(393, false, parent) {}

  // Enabled exactly when the device is, whatever the argument.
  void EnableControls(BOOL enable) override;
  // Stores nothing: the page stores as the user acts.
  BOOL ValidateAndSaveSelections() override { return TRUE; }
  void RefreshControls() override;

  void OnPortSelected();
  void OnAdvanced();

 protected:
  CTovrinDeviceDlg(unsigned templateId, bool overrides, QWidget* parent);
  BOOL OnInitDialog() override;

  const bool m_bOverrides;
  CSerialComboBox* m_ports = nullptr;
  QPushButton* m_advanced = nullptr;
  QCheckBox* m_override[3] = {};
};

class CTovrin2DeviceDlg : public CTovrinDeviceDlg {
  Q_OBJECT
 public:
  explicit CTovrin2DeviceDlg(QWidget* parent = nullptr) : CTovrinDeviceDlg(431, true, parent) {}
  // The three check boxes into their settings; TRUE.
  BOOL ValidateAndSaveSelections() override;
};
