#pragma once
// A device type for a cloud-cover sensor with no hardware behind it: every
// operation answers at once. It is not one of the manager's prototypes.
#include "devicemanager/device/Device.h"

namespace Device {

inline constexpr const char* kCloudSensorTypeId = "ec8b51da-cdc5-488a-949b-51c946fffc1c";

class CloudSensorDevice : public Device {
 public:
  CloudSensorDevice();

  DevicePtr CreateInstance() override;
  bool Activate() override { return IsOpen(); }
  bool Deactivate() override { return IsOpen(); }
  bool Open() override { return true; }
  bool Close() override { return true; }
  bool IsOpen() override { return true; }
  bool ApplySettings() override { return true; }
  bool Test() override { return false; }
  bool OnOutOfRange() override { return false; }
  bool OnInRange() override { return false; }
};

}  // namespace Device
