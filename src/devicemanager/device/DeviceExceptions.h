#pragma once
// The device manager's errors, in terms of devices. Each composes its
// message once, when it is built.
#include <string>

#include "appbase/util/CustomException.h"
#include "devicemanager/device/DeviceInterface.h"

namespace DeviceManager::Exceptions {

class DeviceAlreadyExistsException : public Utilities::CustomException {
 public:
  explicit DeviceAlreadyExistsException(const Device::DeviceInterface& device);
};

class DeviceNotFoundException : public Utilities::CustomException {
 public:
  explicit DeviceNotFoundException(const Device::DeviceInterface& device);
  DeviceNotFoundException(const Device::GUID& typeId, const std::string& name);
};

class InvalidDeviceIdException : public Utilities::CustomException {
 public:
  explicit InvalidDeviceIdException(const Device::GUID& id);
  // A text that is no identifier.
  explicit InvalidDeviceIdException(const std::string& text);
};

class InvalidDeviceNameException : public Utilities::CustomException {
 public:
  explicit InvalidDeviceNameException(const std::string& name);
};

}  // namespace DeviceManager::Exceptions
