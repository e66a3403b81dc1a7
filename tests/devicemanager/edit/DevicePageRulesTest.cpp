// What the sun-shield pages decide, against the devices' real settings and
// the simulated controllers.
#include "devicemanager/edit/DevicePageRules.h"

#include <gtest/gtest.h>

#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "sim/TovrinSims.h"
#include "sim/tovrin/ShieldTestSupport.h"

using namespace DevicePages;
using namespace shield_test;

namespace {

// Tests the rules behind the shield pages directly on devices: reading the page's values, storing
// the port, the overrides and the serial settings, and running a connection test. Settings are
// removed on purpose to show what happens when a device lacks them, and refused values must leave
// the earlier ones in place. Only the connection test needs the fixture, which puts a simulated
// controller on the port defined here.
constexpr int kCom = 51;

// Null when the serial settings are missing, so it is used only while the device still has them.
std::shared_ptr<Settings::SerialCollectionSetting> Serial(Device::DeviceInterface& d) {
  return std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      d.GetSettings()->GetSetting("serialSettings"));
}

// A complete set of line settings at 9600 baud; tests vary the port and the data bits.
_COM_SETTINGS Line(int port, int dataBits = 8) {
  _COM_SETTINGS s;
  s.port = port;
  s.baud = 9600;
  s.dataBits = dataBits;
  s.parity = 0;
  s.stopBits = 0;
  s.flowControl = 0;
  return s;
}

TEST(DevicePage, ReadsThePortThenTheOverridesUpToTheFirstMissingSetting) {
  Device::Tovrin2Device device;
  Serial(device)->GetIntSetting("port")->SetValue(4);
  device.GetSettings()->GetBoolSetting("externalOverride")->SetValue(true);
  auto values = ReadPageValues(device, true);
  EXPECT_EQ(values.port, 4);
  // The order is manual, external, LED, so the one override set above appears in the middle.
  EXPECT_EQ(values.overrides, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(ReadPageValues(device, false).overrides.empty());

  device.GetSettings()->RemoveSetting("externalOverride");
  values = ReadPageValues(device, true);
  // Reading stops at the gap: the LED setting still exists but is not reported, so positions in
  // the list keep their meaning.
  EXPECT_EQ(values.overrides, (std::vector<bool>{false}));
  device.GetSettings()->RemoveSetting("serialSettings");
  values = ReadPageValues(device, true);
  // The serial settings come first, so without them neither a port nor any override is read.
  EXPECT_FALSE(values.port.has_value());
  EXPECT_TRUE(values.overrides.empty());
}

TEST(DevicePage, StoresThePortAndTheOverrides) {
  Device::Tovrin2Device device;
  std::string error;
  EXPECT_TRUE(StorePort(device, 3, error));
  EXPECT_EQ(Serial(device)->GetIntSetting("port")->GetValue(), 3);
  EXPECT_FALSE(StorePort(device, 300, error));  // beyond the setting's range
  EXPECT_NE(error.find("Invalid serial settings"), std::string::npos) << error;
  EXPECT_EQ(Serial(device)->GetIntSetting("port")->GetValue(), 3);

  // The rows switch each override on and off again, so a value left over from the row before would
  // be noticed.
  const bool ticks[][3] = {{true, false, true}, {false, true, false}, {false, false, false}};
  for (const auto& t : ticks) {
    StoreOverrides(device, t);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(device.GetSettings()->GetBoolSetting(kOverrideNames[i])->GetValue(), t[i]);
  }
  device.GetSettings()->RemoveSetting("manualOverride");
  const bool all[3] = {true, true, true};
  StoreOverrides(device, all);  // the missing one is skipped, the others stored
  EXPECT_TRUE(device.GetSettings()->GetBoolSetting("ledOverride")->GetValue());

  Device::TovrinDevice first;
  first.GetSettings()->RemoveSetting("serialSettings");
  // Emptied because the text of the refused port 300 may still be in it; the check below needs a
  // message-free start.
  error.clear();
  // A missing setting fails without a message, unlike a refused value, which explains itself.
  EXPECT_FALSE(StorePort(first, 3, error));
  EXPECT_TRUE(error.empty());
}

TEST(DevicePage, RefusedSerialSettingsAreAMessageAndChangeNothing) {
  Device::TovrinDevice device;
  Serial(device)->GetIntSetting("port")->SetValue(2);
  for (int dataBits : {5, 6}) {
    std::string message;
    EXPECT_EQ(StoreSerialSettings(device, Line(9, dataBits), message), StoreResult::Refused);
    EXPECT_NE(message.find("Invalid serial settings"), std::string::npos) << message;
    // The refused settings asked for port 9, so finding 2 shows that not even the valid part was
    // stored.
    EXPECT_EQ(ReadSerialSettings(device)->port, 2);
    EXPECT_EQ(ReadSerialSettings(device)->dataBits, 8);
  }
  std::string message;
  // Seven data bits are accepted, and all three changed values must arrive together.
  auto seven = Line(9, 7);
  seven.baud = 19200;
  EXPECT_EQ(StoreSerialSettings(device, seven, message), StoreResult::Stored);
  auto stored = ReadSerialSettings(device);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->port, 9);
  EXPECT_EQ(stored->dataBits, 7);
  EXPECT_EQ(stored->baud, 19200u);

  device.GetSettings()->RemoveSetting("serialSettings");
  EXPECT_FALSE(ReadSerialSettings(device));
  EXPECT_EQ(StoreSerialSettings(device, Line(9), message), StoreResult::Missing);
}

class PageTest : public ::testing::Test {
 protected:
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  sim::Tovrin2Sim controller{kCom};
};

TEST_F(PageTest, TheTestRunsOnTheGivenSettingsAndPutsTheDevicesOwnBack) {
  // The device's own port is 2 while the controller listens on 51, so a reply can come only
  // through the settings given to the test.
  auto device = MakeShield<Device::Tovrin2Device>(2, log.log);
  std::string message;
  EXPECT_TRUE(TestSerialSettings(*device, Line(kCom), message));
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(ReadSerialSettings(*device)->port, 2);
  EXPECT_FALSE(device->IsOpen());
  EXPECT_FALSE(controller.Peer().Commands().empty());

  controller.Peer().SetFault(sim::Fault::Silent);
  {
    ExpectTimeouts fast;
    // A failed test must clean up as well: the checks after it find the device closed and its port
    // back at 2.
    EXPECT_FALSE(TestSerialSettings(*device, Line(kCom), message));
  }
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(ReadSerialSettings(*device)->port, 2);

  // Settings the device cannot keep are not tried at all.
  controller.Peer().SetFault(sim::Fault::None);
  const size_t before = controller.Peer().Commands().size();
  EXPECT_FALSE(TestSerialSettings(*device, Line(kCom, 5), message));
  EXPECT_NE(message.find("Invalid serial settings"), std::string::npos) << message;
  // No further command reached the controller, so the refusal came before any test traffic.
  EXPECT_EQ(controller.Peer().Commands().size(), before);
  EXPECT_EQ(ReadSerialSettings(*device)->dataBits, 8);
}

TEST(DevicePage, ControlsFollowTheDevicesEnabledFlag) {
  Device::TovrinDevice device;
  EXPECT_TRUE(PageControlsEnabled(device));
  device.SetEnabled(false);
  EXPECT_FALSE(PageControlsEnabled(device));
}

}  // namespace
