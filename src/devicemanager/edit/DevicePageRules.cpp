#include "devicemanager/edit/DevicePageRules.h"

#include <exception>
#include <memory>

#include "appbase/util/CustomException.h"
#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/settings/SettingExceptions.h"

namespace DevicePages {

namespace {

// Null when the device has no serial collection.
std::shared_ptr<Settings::SerialCollectionSetting> Serial(Device::DeviceInterface& device) {
  try {
    return std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
        device.GetSettings()->GetSetting("serialSettings"));
  } catch (const Settings::Exceptions::SettingNotFoundException&) {
    return nullptr;
  }
}

std::string Refusal(const std::string& reason) {
  return "Invalid serial settings: " + reason;
}

}  // namespace

PAGE_VALUES ReadPageValues(Device::DeviceInterface& device, bool overrides) {
  PAGE_VALUES values;
  try {
    auto serial = Serial(device);
    if (!serial) return values;
    auto port = serial->GetIntSetting("port");
    if (!port) return values;
    values.port = port->GetValue();
    if (!overrides) return values;
    for (const char* name : kOverrideNames) {
      auto setting = device.GetSettings()->GetBoolSetting(name);
      if (!setting) return values;
      values.overrides.push_back(setting->GetValue());
    }
  } catch (const Settings::Exceptions::SettingNotFoundException&) {
  }
  return values;
}

bool StorePort(Device::DeviceInterface& device, int port, std::string& error) {
  try {
    auto serial = Serial(device);
    auto setting = serial ? serial->GetIntSetting("port") : nullptr;
    if (!setting) return false;
    setting->SetValue(port);
    return true;
  } catch (const Settings::Exceptions::SettingNotFoundException&) {
    return false;
  } catch (const Utilities::CustomException& e) {
    error = Refusal(e.what());
    return false;
  }
}

void StoreOverrides(Device::DeviceInterface& device, const bool (&ticked)[3]) {
  for (int i = 0; i < 3; ++i) {
    try {
      if (auto setting = device.GetSettings()->GetBoolSetting(kOverrideNames[i]))
        setting->SetValue(ticked[i]);
    } catch (const Settings::Exceptions::SettingNotFoundException&) {
    }
  }
}

std::optional<_COM_SETTINGS> ReadSerialSettings(Device::DeviceInterface& device) {
  auto serial = Serial(device);
  if (!serial) return std::nullopt;
  try {
    return serial->GetSerialSettings();
  } catch (const std::exception&) {
    // A child missing or a rate that is no number: nothing to edit.
    return std::nullopt;
  }
}

StoreResult StoreSerialSettings(Device::DeviceInterface& device, const _COM_SETTINGS& settings,
                                std::string& message) {
  auto serial = Serial(device);
  if (!serial) return StoreResult::Missing;
  std::string reason;
  if (serial->TrySetSerialSettings(settings, reason)) return StoreResult::Stored;
  message = Refusal(reason);
  return StoreResult::Refused;
}

bool TestSerialSettings(Device::DeviceInterface& device, const _COM_SETTINGS& settings,
                        std::string& message) {
  auto serial = Serial(device);
  auto kept = ReadSerialSettings(device);
  if (!serial || !kept) return false;
  std::string reason;
  if (!serial->TrySetSerialSettings(settings, reason)) {
    message = Refusal(reason);
    return false;
  }
  const bool ok = device.Test();
  serial->TrySetSerialSettings(*kept, reason);  // read from it, so it is taken
  return ok;
}

bool PageControlsEnabled(const Device::DeviceInterface& device) {
  return device.IsEnabled();
}

}  // namespace DevicePages
