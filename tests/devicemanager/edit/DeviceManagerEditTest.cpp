// The device manager dialogs' decisions without widgets: the clones the
// dialog edits, its add and remove, the list rows, the item look, "Edit
// Device" and the main window's edit of the program's manager.
#include "devicemanager/edit/DeviceManagerEdit.h"

#include <gtest/gtest.h>

#include "appbase/xml/XmlDocument.h"
#include "devicemanager/device/CloudSensorDevice.h"
#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "hardware/serial/SerialTestDevice.h"

using namespace DeviceManagerDialogs;

namespace {

// Checks the decisions behind the device manager dialogs without opening a window. The fixture's
// program manager holds two shields and a cloud sensor; a CDeviceManagerEdit built from it works
// on clones, and the tests compare both sides, mostly as the XML text they would store.
// EditDeviceManager receives a callback in place of the dialog: it returns the edited manager for
// OK or nothing for cancel. Pure functions for list rows, item look, edit fields and the
// availability of the command are called directly.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Looks a type up among the prototypes the manager offers, comparing ids as text. An unknown type
// gives null.
DevicePtr Prototype(const DeviceManager::DeviceManager& m, const char* typeId) {
  for (const auto& p : m.GetAvailableDevices())
    if (UuidToString(p->GetTypeId()) == typeId) return p;
  return nullptr;
}

int Port(Device::DeviceInterface& d) {
  auto serial = std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      d.GetSettings()->GetSetting("serialSettings"));
  return serial->GetIntSetting("port")->GetValue();
}

// Writes straight into the port setting and assumes the device has serial settings.
void SetPort(Device::DeviceInterface& d, int port) {
  auto serial = std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      d.GetSettings()->GetSetting("serialSettings"));
  serial->GetIntSetting("port")->SetValue(port);
}

// Stores the manager into a fresh document and returns just its own section, so two managers can
// be compared as strings. The flag true means storing; the test that loads passes false.
std::string SectionXml(DeviceManager::DeviceManager& m) {
  XmlDocument doc;
  doc.Create("project");
  m.SerializeXML(doc, true);
  return doc.GetDocumentElement()->GetChild("deviceManager", FALSE)->GetXml();
}

class ManagerEdit : public ::testing::Test {
 protected:
  ManagerEdit() {
    auto first = std::make_shared<Device::TovrinDevice>();
    // The name, the port and the override are set so that a clone which lost one of them would no
    // longer match the original's XML.
    first->SetDisplayName("East shield");
    SetPort(*first, 7);
    auto second = std::make_shared<Device::Tovrin2Device>();
    second->GetSettings()->GetBoolSetting("ledOverride")->SetValue(true);
    program.AddDevice(first);
    program.AddDevice(second);
    program.AddDevice(std::make_shared<Device::CloudSensorDevice>());
  }
  DeviceManager::DeviceManager program;
};

TEST_F(ManagerEdit, TheDialogEditsClonesThatStoreAsTheOriginals) {
  const std::string before = SectionXml(program);
  CDeviceManagerEdit edit(program);
  const auto originals = program.GetDevices();
  const auto clones = edit.Manager().GetDevices();
  ASSERT_EQ(clones.size(), originals.size());
  for (size_t i = 0; i < clones.size(); ++i) {
    // Another object with the same instance id: the clone stands for the original and is not a new
    // device.
    EXPECT_NE(clones[i], originals[i]);
    EXPECT_EQ(clones[i]->GetInstanceId(), originals[i]->GetInstanceId());
    EXPECT_EQ(clones[i]->GetDescription(), originals[i]->GetDescription());
    // The pointers are dereferenced so that typeid reports the actual device class and not the
    // interface.
    EXPECT_EQ(typeid(*clones[i]), typeid(*originals[i]));
  }
  EXPECT_EQ(SectionXml(edit.Manager()), before);
  // The prototypes are the program's own.
  EXPECT_EQ(edit.Manager().GetAvailableDevices(), program.GetAvailableDevices());

  // Edits of every kind leave the program's devices as they were.
  clones[0]->SetEnabled(false);
  clones[0]->SetDisplayName("Renamed");
  SetPort(*clones[0], 3);
  clones[1]->GetSettings()->GetBoolSetting("ledOverride")->SetValue(false);
  edit.Remove(clones[2]);
  edit.Add(Prototype(program, Device::kTovrinTypeId));
  // Comparing the whole stored section covers all the edits above at once, including the removal
  // and the addition.
  EXPECT_EQ(SectionXml(program), before);
  EXPECT_TRUE(originals[0]->IsEnabled());
  EXPECT_EQ(Port(*originals[0]), 7);
  EXPECT_EQ(program.GetDevices().size(), 3u);
}

TEST_F(ManagerEdit, KeptElementsStayInTheirPlaceInTheCopy) {
  XmlDocument doc;
  doc.Create("project");
  program.SerializeXML(doc, true);
  // An element of a type this program does not know, between two devices.
  auto section = doc.GetDocumentElement()->GetChild("deviceManager", FALSE);
  std::string xml = section->GetXml();
  // The closing tag is 9 characters long, so the new element goes in right behind the first
  // device.
  const auto cut = xml.find("</device>") + 9;
  xml.insert(cut, "<device><typeId>11111111-2222-3333-4444-555555555555</typeId></device>");
  XmlDocument in;
  ASSERT_TRUE(in.LoadXml("<project>" + xml + "</project>"));
  // Loads the altered section back into the same manager, which now has to keep the element it
  // cannot turn into a device.
  program.SerializeXML(in, false);
  ASSERT_EQ(program.GetKeptElements().size(), 2u);  // with the cloud sensor
  CDeviceManagerEdit edit(program);
  // Equal text also proves the order, because an element kept in another place would change the
  // string.
  EXPECT_EQ(SectionXml(edit.Manager()), SectionXml(program));
}

TEST_F(ManagerEdit, AddGivesFreshDevicesAndRemoveTakesThemOut) {
  CDeviceManagerEdit edit(program);
  auto proto = Prototype(program, Device::kTovrin2TypeId);
  ASSERT_TRUE(proto);
  auto a = edit.Add(proto);
  auto b = edit.Add(proto);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, proto);
  EXPECT_NE(a->GetInstanceId(), b->GetInstanceId());
  EXPECT_EQ(a->GetName(), b->GetName());
  // Three devices from the fixture and two added.
  EXPECT_EQ(edit.Manager().GetDevices().size(), 5u);
  // A null prototype adds nothing and answers null, and removing null is harmless, so neither
  // changes the count.
  EXPECT_EQ(edit.Add(nullptr), nullptr);
  edit.Remove(nullptr);
  edit.Remove(a);
  EXPECT_EQ(FindDeviceRow(edit.Manager().GetDevices(), a), -1);
  // The added devices stood at 3 and 4; with the first of them gone, the second moves up to 3.
  EXPECT_EQ(FindDeviceRow(edit.Manager().GetDevices(), b), 3);
}

TEST_F(ManagerEdit, ListRowsAreSortedByNameAndFoundById) {
  CDeviceManagerEdit edit(program);
  auto rows = DeviceListEntries(edit.Manager(), LIST_CONFIGURED);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->GetName(), "Cloud Sensor");
  EXPECT_EQ(rows[1]->GetName(), "Tovrin");
  EXPECT_EQ(rows[2]->GetName(), "Tovrin v2");
  // The manager's own order differs from the list's: device 1 is "Tovrin v2", which sorts to row 2
  // behind the cloud sensor and "Tovrin".
  EXPECT_EQ(FindDeviceRow(rows, edit.Manager().GetDevices()[1]), 2);
  EXPECT_EQ(FindDeviceRow(rows, nullptr), -1);
  // The available list: the two shields, and never the cloud sensor.
  auto offered = DeviceListEntries(edit.Manager(), LIST_AVAILABLE);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0]->GetName(), "Tovrin");
  EXPECT_EQ(offered[1]->GetName(), "Tovrin v2");
  // Equal names keep the order they were added in.
  auto later = edit.Add(Prototype(program, Device::kTovrinTypeId));
  rows = DeviceListEntries(edit.Manager(), LIST_CONFIGURED);
  // The rows are now the cloud sensor, the old "Tovrin", the new one and "Tovrin v2", so the later
  // device is at 2.
  EXPECT_EQ(FindDeviceRow(rows, later), 2);
}

TEST(DeviceItem, LookAndGeometry) {
  // Disabled wins over the other two states and leaves the item unfilled. Selection brings the
  // grey fill, the frames and the darker text, while focus alone brings only the fill.
  struct Case {
    bool disabled, selected, focused;
    bool fill;
    RGB_COLOR background;
    bool frames;
    RGB_COLOR text;
  } cases[] = {
      {true, true, true, false, {255, 255, 255}, false, {90, 90, 90}},
      {false, true, false, true, {197, 197, 197}, true, {58, 58, 58}},
      {false, true, true, true, {197, 197, 197}, true, {58, 58, 58}},
      {false, false, true, true, {197, 197, 197}, false, {90, 90, 90}},
      {false, false, false, true, {255, 255, 255}, false, {90, 90, 90}},
  };
  for (const auto& c : cases) {
    auto look = DeviceItemLook(c.disabled, c.selected, c.focused);
    EXPECT_EQ(look.fill, c.fill) << c.disabled << c.selected << c.focused;
    // The background has no meaning for an item that is not filled, so it is compared only for
    // filled ones.
    if (c.fill) {
      EXPECT_EQ(look.background, c.background);
    }
    EXPECT_EQ(look.frames, c.frames);
    EXPECT_EQ(look.text, c.text);
  }
  EXPECT_EQ(StatusDotColor(true), (RGB_COLOR{96, 154, 135}));
  EXPECT_EQ(StatusDotColor(false), (RGB_COLOR{203, 80, 47}));
  // In an item 200 wide and 30 high, the dot of 10 by 10 starts at 180, which leaves 10 to its
  // right, above and below.
  EXPECT_EQ(StatusDotRect(200, 30), (ITEM_RECT{180, 10, 10, 10}));
  EXPECT_EQ(ItemFontPoints(30), 10);
  // Only the position counts here; width and height stay 0.
  EXPECT_EQ(ItemTextOrigin(30), (ITEM_RECT{10, 6, 0, 0}));
}

TEST(EditDevice, ShowsTheIdentityAndStoresOnlyFlagsAndName) {
  Device::Tovrin2Device device;
  auto f = ReadEditFields(device);
  EXPECT_TRUE(f.enabled);
  EXPECT_FALSE(f.isVirtual);
  EXPECT_EQ(f.displayName, "Tovrin v2");
  EXPECT_EQ(f.typeId, Device::kTovrin2TypeId);
  EXPECT_EQ(f.instanceId, UuidToString(device.GetInstanceId()));
  const auto id = device.GetInstanceId();
  // Both flags are set to the opposite of what was read above, so that each one is seen to be
  // stored.
  ApplyEditFields(device, false, true, "West shield");
  EXPECT_FALSE(device.IsEnabled());
  EXPECT_TRUE(device.IsVirtual());
  EXPECT_EQ(device.GetDisplayName(), "West shield");
  // The name of the type and the instance id stay; only the display name follows the edit.
  EXPECT_EQ(device.GetName(), "Tovrin v2");
  EXPECT_EQ(device.GetInstanceId(), id);
}

TEST_F(ManagerEdit, OkTakesTheEditsAndMarksModifiedCancelChangesNothing) {
  serial_test::TestLog log;
  const std::string before = SectionXml(program);
  int modified = 0;
  // Cancel after every kind of edit.
  bool ok = EditDeviceManager(
      program,
      [&](const DeviceManager::DeviceManager& source)
          -> std::optional<DeviceManager::DeviceManager> {
        CDeviceManagerEdit edit(source);
        edit.Manager().GetDevices()[0]->SetEnabled(false);
        SetPort(*edit.Manager().GetDevices()[0], 9);
        edit.Add(Prototype(source, Device::kTovrinTypeId));
        // No manager returned means cancel: the edited clones are dropped with the local edit
        // object.
        return std::nullopt;
      },
      [&] { ++modified; }, log.log.get());
  EXPECT_FALSE(ok);
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(SectionXml(program), before);
  EXPECT_TRUE(Contains(log.Text(), "User pressed cancel from device manager."));

  DevicePtr added;
  ok = EditDeviceManager(
      program,
      [&](const DeviceManager::DeviceManager& source)
          -> std::optional<DeviceManager::DeviceManager> {
        CDeviceManagerEdit edit(source);
        SetPort(*edit.Manager().GetDevices()[0], 9);
        edit.Remove(edit.Manager().GetDevices()[2]);
        added = edit.Add(Prototype(source, Device::kTovrin2TypeId));
        // The returned manager still shares its device objects with the edit, which is why the
        // added pointer is found again in the program below.
        return edit.Manager();
      },
      [&] { ++modified; }, log.log.get());
  EXPECT_TRUE(ok);
  EXPECT_EQ(modified, 1);
  auto devices = program.GetDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(Port(*devices[0]), 9);
  // The cloud sensor was removed from slot 2, so the added device now takes that place.
  EXPECT_EQ(devices[2], added);
  const std::string text = log.Text();
  for (const char* line : {"CMainFrame::OnSettingsDeviceManager() User editing device manager.",
                           "CMainFrame::OnSettingsDeviceManager() User pressed okay from device "
                           "manager.",
                           "CMainFrame::OnSettingsDeviceManager() Finished editing device "
                           "manager."})
    EXPECT_TRUE(Contains(text, line)) << line;
}

// The first argument must be 1 or -1 and the connection 0; each is varied here while the other
// stays acceptable.
TEST(DeviceManagerCommand, OfferedOnlyWhileStoppedAndDisconnected) {
  EXPECT_TRUE(CanEditDeviceManager(1, 0));
  EXPECT_TRUE(CanEditDeviceManager(-1, 0));
  EXPECT_FALSE(CanEditDeviceManager(2, 0));
  EXPECT_FALSE(CanEditDeviceManager(3, 0));  // a run waiting in standby
  for (int connection : {1, 2, 3}) EXPECT_FALSE(CanEditDeviceManager(1, connection));
}

}  // namespace
