// A project holding both sun-shield models and a cloud sensor, run through
// the program's device manager against the simulated controllers.
#include <gtest/gtest.h>

#include "ShieldTestSupport.h"
#include "app/project/ProjectTestSupport.h"
#include "appbase/log/LogFile.h"
#include "appbase/xml/XmlDocument.h"
#include "devicemanager/device/CloudSensorDevice.h"
#include "devicemanager/device/DeviceManager.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "sim/TovrinSims.h"

using namespace shield_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Loads a project with three device entries, opens the two shields that come out of it, sends them
// out of range and back, closes them and saves. The section built here is both the input and the
// expected output, so a save must reproduce it character for character, including the cloud sensor
// that was never created. The device manager, the main log and the instrument are global and
// outlive a test, so the fixture has to put them back. Each shield finds its simulator through the
// COM number in its serial settings.
constexpr int kCom1 = 47, kCom2 = 48;

// The saved section is compared as text, so the order of these elements and their default values
// must match what the program writes.
std::string Serial(int port) {
  return "<serialSettings><baud><index>2</index><value>9600</value></baud>"
         "<dataBits><index>8</index><value>8</value></dataBits>"
         "<flowControl><index>0</index><value>None</value></flowControl>"
         "<parity><index>0</index><value>None</value></parity>"
         "<port><value>" +
         std::to_string(port) +
         "</value><defaultValue>0</defaultValue><minValue>0</minValue><maxValue>256</maxValue>"
         "</port><stopBits><index>0</index><value>1</value></stopBits></serialSettings>";
}

// Leaves the device element open; the caller adds the settings and the closing tag.
std::string Head(const char* typeId, const char* id, const char* name, const char* display) {
  return std::string("<device><typeId>") + typeId + "</typeId><instanceId>" + id +
         "</instanceId><name>" + name + "</name><displayName>" + display +
         "</displayName><enabled>true</enabled><virtual>false</virtual>";
}

// The section as this program writes it.
std::string Section() {
  // The cloud sensor stands between the shields in the text, but no device is made for it, so the
  // shields have the indexes 0 and 1.
  return "<deviceManager>" +
         Head(Device::kTovrinTypeId, "5d1c1c2e-7a0b-4c7e-9a51-0d8b2f7e4a10", "Tovrin",
              "East shield") +
         "<settings>" + Serial(kCom1) + "</settings></device>" +
         Head(Device::kCloudSensorTypeId, "6e2d2d3f-8b1c-4d8f-8b62-1e9c3f8f5b21", "Cloud Sensor",
              "Cloud Sensor") +
         "<settings/></device>" +
         Head(Device::kTovrin2TypeId, "7f3e3e40-9c2d-4e90-9c73-2fad40906c32", "Tovrin v2",
              "West shield") +
         "<settings><externalMode><index>0</index><value>RISE+FALL</value></externalMode>"
         "<externalOverride><value>false</value><defaultValue>false</defaultValue>"
         "</externalOverride><ledOverride><value>true</value><defaultValue>false</defaultValue>"
         "</ledOverride><manualOverride><value>false</value><defaultValue>false</defaultValue>"
         "</manualOverride><serialNumber><value>1234</value><defaultValue>0</defaultValue>"
         "</serialNumber>" +
         Serial(kCom2) + "</settings></device></deviceManager>";
}

std::string SectionXml(const std::string& path) {
  XmlDocument doc;
  EXPECT_TRUE(doc.Load(path));
  return doc.GetDocumentElement()->GetChild("deviceManager", FALSE)->GetXml();
}

class ShieldProject : public ::testing::Test {
 protected:
  ShieldProject() {
    // Has to be stored before the project creates its devices. A small value keeps the pause
    // between commands from slowing the tests.
    env.settings().WriteInt(Device::kTovrinTimeoutsSection, Device::kTimeBetweenCommandsKey, 2);
    // The device manager writes to the main log, so that has to be the log the tests read.
    CLogFile::SetMainLog(log.log);
  }
  ~ShieldProject() override {
    // The devices go with their simulators still there.
    theDeviceManager = DeviceManager::DeviceManager();
    // The log member is destroyed after this body, so the global pointer must not keep pointing at
    // it.
    CLogFile::SetMainLog(nullptr);
    theInstrument.Reset();
  }
  void LoadProject() {
    auto in = env.root() / "in.crv";
    WriteFile(in, ProjectXml("<Version>1.4.23.1</Version>" + Section()));
    ASSERT_TRUE(doc.OnOpenDocument(in.string()));
    // A failed ASSERT leaves only this helper and not the test that called it.
    ASSERT_EQ(theDeviceManager.GetDevices().size(), 2u);
  }
  // An index out of range throws, and a device of another type gives null, which a caller has to
  // check.
  template <typename T>
  std::shared_ptr<T> Shield(size_t index) {
    return std::dynamic_pointer_cast<T>(theDeviceManager.GetDevices().at(index));
  }

  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  FakeHost host;
  CCorvaneDoc doc{host};
  // The simulators are declared last and so are destroyed first. That is why the destructor must
  // clear the device manager in its body.
  sim::TovrinSim east{kCom1};
  sim::Tovrin2Sim west{kCom2};
};

TEST_F(ShieldProject, RunsTheShieldsAndSavesTheSectionAsItWas) {
  LoadProject();
  auto first = Shield<Device::TovrinDevice>(0);
  auto second = Shield<Device::Tovrin2Device>(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetDisplayName(), "East shield");
  EXPECT_TRUE(
      Contains(log.Text(), "[ERROR] DeviceManager::SerializeXML() Device not found [typeId=" +
                               std::string(Device::kCloudSensorTypeId)));

  ASSERT_TRUE(theDeviceManager.OpenAll());
  EXPECT_EQ(east.ModeBits(), 0b1000);  // SP1 manual
  EXPECT_TRUE(west.GetOverride(sim::Tovrin2Sim::LED));
  // The west shield is opened by hand so that the next call has to move it to 1, closed.
  west.SetState(0);

  EXPECT_TRUE(theDeviceManager.NotifyOutOfRange());
  EXPECT_TRUE(east.IsShieldClosed());
  EXPECT_EQ(west.State(), 1);
  EXPECT_TRUE(theDeviceManager.NotifyInRange());
  EXPECT_FALSE(east.IsShieldClosed());
  EXPECT_EQ(west.State(), 0);
  // Both shields are closed again before the fault, so closing the devices has real work to do.
  EXPECT_TRUE(theDeviceManager.NotifyOutOfRange());

  // The second controller stops answering: both are still closed.
  west.Peer().SetFault(sim::Fault::Silent);
  second->SetReplyTimeout(std::chrono::milliseconds(200));
  // The result is false because one shield did not answer, yet the loop still goes through both
  // devices.
  EXPECT_FALSE(theDeviceManager.CloseAll());
  EXPECT_FALSE(first->IsOpen());
  EXPECT_FALSE(second->IsOpen());
  EXPECT_TRUE(theDeviceManager.AreAllClosed());
  EXPECT_EQ(east.ModeBits(), 0);  // back in automatic mode
  // The command to open the shield was sent, although no answer came back.
  EXPECT_EQ(west.Peer().Commands().back(), "S0");

  auto out = env.root() / "out.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  EXPECT_EQ(SectionXml(out.string()), Section());
}

// A dead line must not keep the devices after it open.
TEST_F(ShieldProject, ADisconnectedShieldDoesNotStopTheOthersClosing) {
  LoadProject();
  ASSERT_TRUE(theDeviceManager.OpenAll());
  ASSERT_TRUE(theDeviceManager.NotifyOutOfRange());
  east.Peer().Disconnect();
  EXPECT_FALSE(theDeviceManager.NotifyInRange());
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] DeviceManager::NotifyInRange() East shield (Tovrin) "
                       "failed to go in range; the sun shield may still be closed."));
  // Set to closed by hand, so the open state found below can only come from closing the devices.
  west.SetState(1);
  EXPECT_FALSE(theDeviceManager.CloseAll());
  EXPECT_TRUE(theDeviceManager.AreAllClosed());
  EXPECT_EQ(west.State(), 0);  // opened by its Deactivate
}

TEST_F(ShieldProject, ASilentShieldStopsTheOpen) {
  LoadProject();
  east.Peer().SetFault(sim::Fault::Silent);
  Shield<Device::TovrinDevice>(0)->SetReplyTimeout(std::chrono::milliseconds(200));
  EXPECT_FALSE(theDeviceManager.OpenAll());
  EXPECT_FALSE(theDeviceManager.AreAllOpen());
  // Opening stops at the first device that fails, whereas closing carries on to the end.
  EXPECT_TRUE(west.Peer().Commands().empty());  // never reached
  EXPECT_TRUE(Contains(log.Text(), "No Tovrin controller connected to COM port."));
}

// Every save writes the section, a new project's included.
TEST_F(ShieldProject, EverySaveWritesTheSection) {
  auto empty = env.root() / "empty.crv";
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_TRUE(doc.OnSaveDocument(empty.string()));
  // With no devices the element is written empty and not left out.
  EXPECT_EQ(SectionXml(empty.string()), "<deviceManager/>");

  LoadProject();
  ASSERT_TRUE(doc.OnNewDocument());  // a new project keeps the configured devices
  auto kept = env.root() / "new.crv";
  ASSERT_TRUE(doc.OnSaveDocument(kept.string()));
  EXPECT_EQ(SectionXml(kept.string()), Section());
}

}  // namespace
