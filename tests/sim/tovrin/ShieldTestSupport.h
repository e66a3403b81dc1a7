#pragma once
// Sun shields under test: a private settings store, a log to read, and a
// device whose "serialSettings" point at a simulator's COM number.
#include <memory>
#include <string>

#include "devicemanager/device/DeviceInterface.h"
#include "devicemanager/settings/SerialSettings.h"
#include "hardware/serial/SerialTestDevice.h"
#include "support/TestSupport.h"

namespace shield_test {

// Replies that must come may take this long on a loaded machine; a test
// that expects a time-out installs a fast clock around the command.
inline constexpr std::chrono::milliseconds kReplyBound = std::chrono::seconds(20);

inline void SetPort(::Device::DeviceInterface& device, int com) {
  auto serial = std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      device.GetSettings()->GetSetting("serialSettings"));
  serial->GetIntSetting("port")->SetValue(com);
}

template <typename Shield>
std::shared_ptr<Shield> MakeShield(int com, std::shared_ptr<CLogFile> log) {
  auto device = std::make_shared<Shield>(std::move(log));
  SetPort(*device, com);
  device->SetReplyTimeout(kReplyBound);
  return device;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The time a fast clock turns a reply bound into: 20 s in 20 ms.
struct ExpectTimeouts {
  testing_support::FastClockScope clock{1000.0};
};

}  // namespace shield_test
