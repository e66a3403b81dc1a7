#pragma once
// The cloud sensor's page: an empty page, since the sensor has no settings.
#include "devicemanager/dialogs/DeviceManagerDlg.h"

class CCloudSensorDeviceDlg : public CDeviceManagerSettingsDlg {
  Q_OBJECT
 public:
  explicit CCloudSensorDeviceDlg(QWidget* parent = nullptr)
      : CDeviceManagerSettingsDlg(401, parent) {}
  void EnableControls(BOOL) override {}
  BOOL ValidateAndSaveSelections() override { return TRUE; }
  void RefreshControls() override {}
};
