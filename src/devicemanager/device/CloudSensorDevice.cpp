#include "devicemanager/device/CloudSensorDevice.h"

namespace Device {

CloudSensorDevice::CloudSensorDevice()
    : Device(kCloudSensorTypeId, "Cloud Sensor", "Cloud Sensor",
             "Sensor for monitoring cloud cover.", true, 401) {}

DevicePtr CloudSensorDevice::CreateInstance() {
  return std::make_shared<CloudSensorDevice>();
}

}  // namespace Device
