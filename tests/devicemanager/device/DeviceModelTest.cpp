// The device model: identity, flags, the device element of the project file
// and the exceptions of the device manager.
#include <gtest/gtest.h>

#include "appbase/xml/XmlDocument.h"
#include "devicemanager/device/CloudSensorDevice.h"
#include "devicemanager/device/DeviceExceptions.h"
#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"

namespace {

// For writing, the device receives the parent and adds its own element to it. The inner text of
// the root is therefore the device element alone.
std::string WrittenDevice(Device::DeviceInterface& device) {
  XmlDocument doc;
  EXPECT_TRUE(doc.Create("Settings"));
  auto root = doc.GetDocumentElement();
  device.SerializeXML(doc, *root, true);
  return root->GetInnerXml();
}

// Reads the single "device" element of `body` into the device.
void ReadDevice(Device::DeviceInterface& device, const std::string& body) {
  // For reading, the device receives its own element, not the parent as in writing. A child that
  // does not exist comes back as an object answering IsNull, so that is checked before the element
  // is used.
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<deviceManager>" + body + "</deviceManager>"));
  auto element = doc.GetDocumentElement()->GetChild("device", FALSE);
  ASSERT_FALSE(element->IsNull());
  device.SerializeXML(doc, *element, false);
  // Reading takes the element out.
  EXPECT_TRUE(doc.GetDocumentElement()->GetChild("device", FALSE)->IsNull());
}

TEST(DeviceModel, InstancesOfOnePrototype) {
  // The prototype serves as a factory: instances share its type identifier, but each gets an
  // instance identifier of its own, which the manager needs to tell two devices of one type apart.
  Device::Tovrin2Device prototype;
  auto a = prototype.CreateInstance();
  auto b = prototype.CreateInstance();
  EXPECT_EQ(a->GetTypeId(), b->GetTypeId());
  EXPECT_EQ(UuidToString(a->GetTypeId()), Device::kTovrin2TypeId);
  EXPECT_NE(a->GetInstanceId(), b->GetInstanceId());
  EXPECT_NE(a->GetInstanceId(), prototype.GetInstanceId());
  EXPECT_FALSE(a->IsVirtual());
  EXPECT_TRUE(a->IsEnabled());
  EXPECT_NE(dynamic_cast<Device::Tovrin2Device*>(a.get()), nullptr);
  // Fresh defaults, not the prototype's state.
  prototype.SetName("renamed");
  EXPECT_EQ(prototype.CreateInstance()->GetName(), "Tovrin v2");
}

TEST(DeviceModel, IdentitiesOfTheDeviceClasses) {
  // The settings number counts direct children only. The Tovrin has one, its serial settings,
  // although that group holds several values of its own.
  struct Case {
    std::shared_ptr<Device::DeviceInterface> device;
    const char* typeId;
    const char* name;
    int dialog;
    size_t settings;
  } cases[] = {
      {std::make_shared<Device::TovrinDevice>(), Device::kTovrinTypeId, "Tovrin", 393, 1},
      {std::make_shared<Device::Tovrin2Device>(), Device::kTovrin2TypeId, "Tovrin v2", 431, 6},
      {std::make_shared<Device::CloudSensorDevice>(), Device::kCloudSensorTypeId, "Cloud Sensor",
       401, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UuidToString(c.device->GetTypeId()), c.typeId);
    EXPECT_EQ(c.device->GetName(), c.name);
    EXPECT_EQ(c.device->GetDisplayName(), c.name);
    EXPECT_EQ(c.device->GetSettingsDialogId(), c.dialog);
    EXPECT_EQ(c.device->GetSettings()->GetName(), "settings");
    EXPECT_EQ(c.device->GetSettings()->GetChildren().size(), c.settings) << c.name;
    // Without a dialogs layer there is no settings page.
    EXPECT_EQ(c.device->CreateSettingsDialog(), nullptr);
  }
}

TEST(DeviceModel, WrittenElement) {
  Device::TovrinDevice device;
  device.SetDisplayName("East shield");
  device.SetVirtual(true);
  // The instance identifier differs from run to run, so it is read from the device and spliced
  // into the expected text.
  const std::string id = UuidToString(device.GetInstanceId());
  // Compares the complete text, which pins the order of the elements and the lower-case spelling
  // of identifiers and flags. Choices are stored with index and value, the port with its default
  // and limits.
  EXPECT_EQ(WrittenDevice(device),
            "<device><typeId>d3c9cc8c-496d-45c1-a048-02ab72c28a77</typeId><instanceId>" + id +
                "</instanceId><name>Tovrin</name><displayName>East shield</displayName>"
                "<enabled>true</enabled><virtual>true</virtual><settings><serialSettings>"
                "<baud><index>2</index><value>9600</value></baud>"
                "<dataBits><index>8</index><value>8</value></dataBits>"
                "<flowControl><index>0</index><value>None</value></flowControl>"
                "<parity><index>0</index><value>None</value></parity>"
                "<port><value>0</value><defaultValue>0</defaultValue><minValue>0</minValue>"
                "<maxValue>256</maxValue></port>"
                "<stopBits><index>0</index><value>1</value></stopBits>"
                "</serialSettings></settings></device>");
}

TEST(DeviceModel, RoundTripIntoANewDevice) {
  Device::Tovrin2Device original;
  original.SetName("Shield A");
  original.SetDisplayName("Roof");
  // Name, display name and both flags are moved away from what a new device has, so a field that
  // was not read back would show up in the copy.
  original.SetEnabled(false);
  original.SetVirtual(true);
  original.SetDescription("changed description");
  original.GetSettings()->GetIntSetting("serialNumber")->SetValue(1234);
  original.GetSettings()->GetBoolSetting("ledOverride")->SetValue(true);
  // The port sits one level down, inside the serial settings, so the group is fetched and cast
  // before its values can be reached.
  auto serial = std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      original.GetSettings()->GetSetting("serialSettings"));
  serial->GetIntSetting("port")->SetValue(12);
  const std::string written = WrittenDevice(original);

  Device::Tovrin2Device copy;
  ReadDevice(copy, written);
  // Reading takes over the stored identity too: the copy gives up the identifier it was created
  // with, and both objects now carry the same one.
  EXPECT_EQ(copy.GetInstanceId(), original.GetInstanceId());
  EXPECT_EQ(copy.GetName(), "Shield A");
  EXPECT_EQ(copy.GetDisplayName(), "Roof");
  EXPECT_FALSE(copy.IsEnabled());
  EXPECT_TRUE(copy.IsVirtual());
  EXPECT_EQ(copy.GetSettings()->GetIntSetting("serialNumber")->GetValue(), 1234);
  EXPECT_TRUE(copy.GetSettings()->GetBoolSetting("ledOverride")->GetValue());
  // The description is the class's: it is not stored.
  EXPECT_EQ(copy.GetDescription(),
            "Clamshell shutter device for blocking the sun's harmful rays during the day.");
  // Writing the copy again must give the same text, which also covers the serial port set above.
  EXPECT_EQ(WrittenDevice(copy), written);
}

TEST(DeviceModel, ReadingFlagsAndIdentifiers) {
  struct Case {
    // The word "true" is accepted in any mix of cases, while "yes" does not enable the device. The
    // last case has no elements at all, and the device keeps the flags it had.
    const char* children;
    bool enabled, isVirtual;
  } cases[] = {{"<enabled>TRUE</enabled>", true, false},
               {"<enabled>yes</enabled>", false, false},
               {"<enabled>False</enabled><virtual>tRuE</virtual>", false, true},
               {"", false, false}};
  for (const auto& c : cases) {
    Device::CloudSensorDevice device;
    // Starts from disabled, the opposite of a new device, so the first case has to switch the flag
    // on and the last one shows that a missing element does not fall back to enabled.
    device.SetEnabled(false);
    ReadDevice(device, std::string("<device>") + c.children + "</device>");
    EXPECT_EQ(device.IsEnabled(), c.enabled) << c.children;
    EXPECT_EQ(device.IsVirtual(), c.isVirtual) << c.children;
  }

  Device::CloudSensorDevice device;
  // Remembered to show that the valid identifier in the element replaces it, while the broken type
  // identifier and the empty name in the same element leave the current values in place.
  const auto before = device.GetInstanceId();
  // Upper case reads as the same identifier; a broken one keeps the current.
  ReadDevice(device,
             "<device><instanceId>0123ABCD-4567-89EF-0123-456789ABCDEF</instanceId>"
             "<typeId>not-an-id</typeId><name></name></device>");
  EXPECT_NE(device.GetInstanceId(), before);
  EXPECT_EQ(UuidToString(device.GetInstanceId()), "0123abcd-4567-89ef-0123-456789abcdef");
  EXPECT_EQ(UuidToString(device.GetTypeId()), Device::kCloudSensorTypeId);
  EXPECT_EQ(device.GetName(), "Cloud Sensor");

  // Braces around an identifier are refused, upper case is accepted. The class does not restrict
  // the value: this cloud sensor ends up carrying the Tovrin's type identifier.
  EXPECT_FALSE(device.SetTypeId("{d3c9cc8c-496d-45c1-a048-02ab72c28a77}"));
  EXPECT_TRUE(device.SetTypeId("D3C9CC8C-496D-45C1-A048-02AB72C28A77"));
  EXPECT_EQ(UuidToString(device.GetTypeId()), Device::kTovrinTypeId);
}

TEST(DeviceModel, CloudSensorAnswersWithoutHardware) {
  Device::CloudSensorDevice sensor;
  // The state does not depend on Open or Close: the sensor reports itself open before the first
  // and after the second. The test and both range changes answer false, the other operations true.
  EXPECT_TRUE(sensor.IsOpen());  // before Open
  EXPECT_TRUE(sensor.Open());
  EXPECT_TRUE(sensor.Activate());
  EXPECT_TRUE(sensor.ApplySettings());
  EXPECT_FALSE(sensor.Test());
  EXPECT_FALSE(sensor.OnOutOfRange());
  EXPECT_FALSE(sensor.OnInRange());
  EXPECT_TRUE(sensor.Deactivate());
  EXPECT_TRUE(sensor.Close());
  EXPECT_TRUE(sensor.IsOpen());  // after Close
  EXPECT_NE(dynamic_cast<Device::CloudSensorDevice*>(sensor.CreateInstance().get()), nullptr);
}

TEST(DeviceModel, ExceptionMessages) {
  Device::TovrinDevice device;
  // Changes the name but not the display name, so the expected messages show that the exceptions
  // quote the former.
  device.SetName("East");
  const std::string id = UuidToString(device.GetInstanceId());
  namespace E = DeviceManager::Exceptions;
  EXPECT_EQ(std::string(E::DeviceAlreadyExistsException(device).what()),
            "Device already configured [instanceId=" + id + ", name=East]");
  EXPECT_EQ(std::string(E::DeviceNotFoundException(device).what()),
            "Device not found [instanceId=" + id + ", name=East]");
  // This form takes a type identifier and a name instead of a device, for the case where no device
  // object exists yet, as when an element of the project cannot be loaded.
  EXPECT_EQ(std::string(E::DeviceNotFoundException(device.GetTypeId(), "x").what()),
            "Device not found [typeId=d3c9cc8c-496d-45c1-a048-02ab72c28a77, name=x]");
  EXPECT_EQ(std::string(E::InvalidDeviceIdException(device.GetInstanceId()).what()),
            "Invalid device ID [id=" + id + "]");
  EXPECT_EQ(std::string(E::InvalidDeviceNameException("tovrin").what()),
            "Invalid device name [name=tovrin]");
}

}  // namespace
