#pragma once
// What the sun-shield settings pages decide, without widgets: reading and
// storing the port and the overrides of the device's settings, the serial
// settings for "Advanced..." and their test on the device, and which
// controls are enabled.
//
// A setting the device does not have ends the reading or storing quietly,
// leaving the rest as it is. Serial settings the collection refuses (5 or 6
// data bits, a rate it does not offer) are stored not at all and come back
// as a message for the user.
#include <optional>
#include <string>
#include <vector>

#include "devicemanager/device/DeviceInterface.h"
#include "hardware/serial/ComSettings.h"

namespace DevicePages {

// The three overrides of the second model, in the order the page shows them.
inline constexpr const char* kOverrideNames[3] = {"manualOverride", "externalOverride",
                                                  "ledOverride"};

struct PAGE_VALUES {
  std::optional<int> port;      // none: "serialSettings" or its "port" is missing
  std::vector<bool> overrides;  // those read before the first missing one
};
// The page's values in the order the page loads them: the port, then (with
// `overrides`) the three overrides; the first missing setting ends it.
PAGE_VALUES ReadPageValues(Device::DeviceInterface& device, bool overrides);

// The port chosen in the list, stored at once. False with the reason in
// `error` when the setting refuses it; false with no reason when it is missing.
bool StorePort(Device::DeviceInterface& device, int port, std::string& error);
// Each override is set exactly when its box is ticked; missing ones are skipped.
void StoreOverrides(Device::DeviceInterface& device, const bool (&ticked)[3]);

// "serialSettings" as a port settings record; none when the device cannot
// give it.
std::optional<_COM_SETTINGS> ReadSerialSettings(Device::DeviceInterface& device);
enum class StoreResult { Stored, Missing, Refused };
// The settings "Advanced..." answered; refused ones change nothing and put
// the message to show into `message`.
StoreResult StoreSerialSettings(Device::DeviceInterface& device, const _COM_SETTINGS& settings,
                                std::string& message);
// "Test Settings ...": the device's test run with these settings in place of
// its own, which it has again afterwards. Settings the device cannot take
// fail the test with the reason in `message`.
bool TestSerialSettings(Device::DeviceInterface& device, const _COM_SETTINGS& settings,
                        std::string& message);

// The page's controls follow the device's "Enabled", whatever the page is asked.
bool PageControlsEnabled(const Device::DeviceInterface& device);

}  // namespace DevicePages
