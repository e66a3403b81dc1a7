#include "devicemanager/device/DeviceExceptions.h"

namespace DeviceManager::Exceptions {

DeviceAlreadyExistsException::DeviceAlreadyExistsException(const Device::DeviceInterface& device) {
  m_message = "Device already configured [instanceId=" + UuidToString(device.GetInstanceId()) +
              ", name=" + device.GetName() + "]";
}

DeviceNotFoundException::DeviceNotFoundException(const Device::DeviceInterface& device) {
  m_message = "Device not found [instanceId=" + UuidToString(device.GetInstanceId()) +
              ", name=" + device.GetName() + "]";
}

DeviceNotFoundException::DeviceNotFoundException(const Device::GUID& typeId,
                                                 const std::string& name) {
  m_message = "Device not found [typeId=" + UuidToString(typeId) + ", name=" + name + "]";
}

InvalidDeviceIdException::InvalidDeviceIdException(const Device::GUID& id)
    : InvalidDeviceIdException(UuidToString(id)) {}

InvalidDeviceIdException::InvalidDeviceIdException(const std::string& text) {
  m_message = "Invalid device ID [id=" + text + "]";
}

InvalidDeviceNameException::InvalidDeviceNameException(const std::string& name) {
  m_message = "Invalid device name [name=" + name + "]";
}

}  // namespace DeviceManager::Exceptions
