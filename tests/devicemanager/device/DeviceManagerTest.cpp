// The device manager: configured list, project section, and the group
// operations on scripted devices.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "appbase/log/LogFile.h"
#include "appbase/xml/XmlDocument.h"
#include "devicemanager/device/CloudSensorDevice.h"
#include "devicemanager/device/DeviceExceptions.h"
#include "devicemanager/device/DeviceManager.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "hardware/serial/SerialTestDevice.h"
#include "support/TestSupport.h"

namespace {

using DeviceManager::DeviceList;
namespace E = DeviceManager::Exceptions;

// Every call of every scripted device, in order.
struct Trace {
  // Held both while appending and while handing the list out, so an operation on another thread
  // cannot change the vector halfway through a Take.
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& call) {
    std::lock_guard g(lock);
    calls.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard g(lock);
    // Leaves an empty list behind, so each Take returns just the calls made since the one before.
    // A Take whose result is dropped clears the calls of a test's setup.
    return std::exchange(calls, {});
  }
};

// A device whose operations answer as scripted ("Open" -> false ...).
class ScriptedDevice : public ::Device::Device {
 public:
  // The type identifier is the same for every scripted device, so two of them differ by instance
  // identifier and name. The lookup by type relies on this when it expects the first of several
  // matches.
  ScriptedDevice(std::string name, Trace& trace)
      : Device("0c1d2e3f-0000-4000-8000-000000000001", name, name, "scripted", true, 0),
        m_trace(trace) {}
  ::Device::DevicePtr CreateInstance() override {
    // The new instance shares the name and the trace but none of the state: its fails map is empty
    // and it starts closed.
    return std::make_shared<ScriptedDevice>(GetName(), m_trace);
  }
  bool Activate() override { return Call("Activate"); }
  bool Deactivate() override { return Call("Deactivate"); }
  bool Open() override {
    // The open flag follows the scripted answer: a failed Open leaves the device closed, and a
    // failed Close leaves it open. Activate has no influence on it, so a device whose activation
    // fails still counts as open.
    bool ok = Call("Open");
    if (ok) m_open = true;
    return ok;
  }
  bool Close() override {
    bool ok = Call("Close");
    if (ok) m_open = false;
    return ok;
  }
  // Answers from the flag without going through Call, so asking for the state leaves no entry in
  // the trace.
  bool IsOpen() override { return m_open; }
  bool ApplySettings() override { return Call("ApplySettings"); }
  bool Test() override { return Call("Test"); }
  bool OnOutOfRange() override { return Call("OnOutOfRange"); }
  bool OnInRange() override { return Call("OnInRange"); }

  // An operation without an entry succeeds. Setting fails["Activate"] = true makes Activate answer
  // false until the entry is cleared, so a test can change the script between two group
  // operations.
  std::map<std::string, bool> fails;  // operations that answer false
  // Atomic because one thread may ask for the state while another opens or closes the device.
  std::atomic<bool> m_open{false};

 private:
  bool Call(const std::string& op) {
    // Recorded before the answer is looked up, so a failing operation shows in the trace as well
    // as a successful one.
    m_trace.Add(GetName() + "." + op);
    // Uses find, not the index operator, which would insert an entry for each operation asked
    // about and so modify the map while answering.
    auto it = fails.find(op);
    return it == fails.end() || !it->second;
  }
  // A reference, not a copy: the trace has to outlive every device that writes to it.
  Trace& m_trace;
};

// Gives each test a fresh manager with its own log and trace. Members are destroyed in reverse
// order, so the manager lets go of its devices before the trace they refer to disappears. The log
// comes before the manager because the manager is constructed with it.
class Manager : public ::testing::Test {
 protected:
  // Returns the same object the manager holds, so a test can script failures or read the open flag
  // after the device has been added.
  std::shared_ptr<ScriptedDevice> Add(const std::string& name, bool enabled = true) {
    auto d = std::make_shared<ScriptedDevice>(name, trace);
    d->SetEnabled(enabled);
    manager.AddDevice(d);
    return d;
  }
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  Trace trace;
  DeviceManager::DeviceManager manager{log.log};
};

// Pins the order of the categories and prototypes as well as their number. The sizes are asserted,
// because the index accesses that follow would be invalid on a shorter list.
TEST_F(Manager, CategoriesAndPrototypes) {
  const auto& types = manager.GetDeviceTypes();
  ASSERT_EQ(types.size(), 6u);
  EXPECT_EQ(types[0].GetName(), "Filterwheel");
  EXPECT_EQ(types[3].GetName(), "Photo Multiplier Tube");
  EXPECT_EQ(types[5].GetDescription(), "Miscellaneous devices.");
  auto prototypes = manager.GetAvailableDevices();
  ASSERT_EQ(prototypes.size(), 2u);  // no cloud sensor is offered
  EXPECT_EQ(UuidToString(prototypes[0]->GetTypeId()), Device::kTovrinTypeId);
  EXPECT_EQ(UuidToString(prototypes[1]->GetTypeId()), Device::kTovrin2TypeId);
  EXPECT_TRUE(manager.GetDevices().empty());
}

// Walks one list through adding, each kind of lookup and removal. The devices are compared as
// shared pointers, so a lookup must return the very object that was added, not an equal one.
TEST_F(Manager, AddRemoveAndLookups) {
  auto a = Add("A");
  auto b = Add("B");
  auto tovrin = std::make_shared<Device::TovrinDevice>();
  manager.AddDevice(tovrin);
  EXPECT_EQ(manager.GetDevices(), (DeviceList{a, b, tovrin}));

  // The second add of the same device is refused and the list keeps its three entries. A and B
  // share a type identifier and were both accepted, so the type alone does not make a duplicate.
  EXPECT_THROW(manager.AddDevice(a), E::DeviceAlreadyExistsException);
  EXPECT_EQ(manager.GetDevices().size(), 3u);

  EXPECT_EQ(manager.GetDevice(a->GetInstanceId()), a);
  EXPECT_EQ(manager.GetDevice(UuidToString(b->GetInstanceId())), b);
  EXPECT_THROW(manager.GetDevice("not an id"), E::InvalidDeviceIdException);
  EXPECT_EQ(manager.GetDeviceByType(Device::kTovrinTypeId), tovrin);
  EXPECT_EQ(manager.GetDeviceByType(a->GetTypeId()), a);  // the first of that type
  EXPECT_THROW(manager.GetDeviceByType(Device::kTovrin2TypeId), E::InvalidDeviceIdException);
  EXPECT_EQ(manager.GetDeviceByName("B"), b);
  // Caught by hand instead of with EXPECT_THROW because the message is checked too; ADD_FAILURE
  // reports the case where nothing is thrown. Asking for "b" while "B" is configured shows that
  // names are matched with their case.
  try {
    manager.GetDeviceByName("b");
    ADD_FAILURE();
  } catch (const E::InvalidDeviceNameException& e) {
    EXPECT_STREQ(e.what(), "Invalid device name [name=b]");
  }

  manager.RemoveDevice(a);
  EXPECT_EQ(manager.GetDevices(), (DeviceList{b, tovrin}));
  try {
    // Removing a device that has already gone is an error, not a silent success, and the message
    // names the device by instance identifier and name.
    manager.RemoveDevice(a);
    ADD_FAILURE();
  } catch (const E::DeviceNotFoundException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Device not found [instanceId=" + UuidToString(a->GetInstanceId()) + ", name=A]");
  }
}

TEST_F(Manager, CopiesShareDevicesButNotTheList) {
  auto a = Add("A");
  DeviceManager::DeviceManager copy(manager);
  // The list is a separate container, but its entries point to the same objects, so a change to a
  // device shows through both managers.
  copy.GetDevices()[0]->SetDisplayName("renamed through the copy");
  EXPECT_EQ(a->GetDisplayName(), "renamed through the copy");
  copy.AddDevice(std::make_shared<ScriptedDevice>("C", trace));
  EXPECT_EQ(manager.GetDevices().size(), 1u);
  EXPECT_EQ(copy.GetDevices().size(), 2u);
  // Assignment replaces the whole list: the manager goes from one device to the two of the copy.
  // The prototypes compare equal as pointers, so they are shared as well.
  manager = copy;
  EXPECT_EQ(manager.GetDevices().size(), 2u);
  EXPECT_EQ(manager.GetAvailableDevices(), copy.GetAvailableDevices());
}

TEST_F(Manager, NothingEnabledIsAllOpenAndAllClosed) {
  // With its one device disabled, the manager has nothing to act on, so the group operations
  // succeed and both state questions are true at once. The empty trace shows that the disabled
  // device was not called at all.
  Add("off", false);
  EXPECT_TRUE(manager.OpenAll());
  EXPECT_TRUE(manager.CloseAll());
  EXPECT_TRUE(manager.NotifyOutOfRange());
  EXPECT_TRUE(manager.AreAllOpen());
  EXPECT_TRUE(manager.AreAllClosed());
  EXPECT_TRUE(trace.Take().empty());
}

TEST_F(Manager, OpenAllStopsAtTheFirstFailure) {
  auto a = Add("A");
  Add("off", false);
  auto b = Add("B");
  auto c = Add("C");
  // Fails B in the middle of its sequence, after its Open has succeeded. The expected trace shows
  // Open, Activate and ApplySettings run per device before the next one starts, with the disabled
  // device skipped.
  b->fails["Activate"] = true;
  EXPECT_FALSE(manager.OpenAll());
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"A.Open", "A.Activate", "A.ApplySettings",
                                                    "B.Open", "B.Activate"}));
  // Nothing is rolled back: A stays open, B stays open although its activation failed, and C after
  // it was not reached.
  EXPECT_TRUE(a->IsOpen());
  EXPECT_TRUE(b->IsOpen());
  EXPECT_FALSE(c->IsOpen());
  b->fails.clear();
  // A second attempt works with A and B already open, so a caller can retry without closing them
  // first.
  EXPECT_TRUE(manager.OpenAll());
  EXPECT_TRUE(manager.AreAllOpen());
}

// One device that does not answer must not keep the ones after it open.
TEST_F(Manager, CloseAllClosesEveryDeviceAndCombinesTheResults) {
  auto a = Add("A");
  auto b = Add("B");
  auto c = Add("C");
  ASSERT_TRUE(manager.OpenAll());
  // Drops the calls made by OpenAll, so the next comparison sees the closing sequence alone.
  trace.Take();
  // A failed Deactivate must not skip the Close of the same device. All three devices end up
  // closed, yet the combined result is false because one step failed.
  a->fails["Deactivate"] = true;
  EXPECT_FALSE(manager.CloseAll());
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"A.Deactivate", "A.Close", "B.Deactivate",
                                                    "B.Close", "C.Deactivate", "C.Close"}));
  EXPECT_FALSE(a->IsOpen());
  EXPECT_FALSE(c->IsOpen());
  EXPECT_TRUE(manager.AreAllClosed());

  // A is still scripted to fail Deactivate here, which does not matter because opening does not
  // call it.
  ASSERT_TRUE(manager.OpenAll());
  a->fails.clear();
  // Now the Close itself fails in the middle of the list: B stays open, C behind it is still
  // closed, and the result is false.
  b->fails["Close"] = true;
  EXPECT_FALSE(manager.CloseAll());
  EXPECT_TRUE(b->IsOpen());
  EXPECT_FALSE(c->IsOpen());
  b->fails.clear();
  EXPECT_TRUE(manager.CloseAll());
}

// Counts the raises of the main window's error bar.
class CountingErrorBar final : public ErrorBarSink {
 public:
  void ShowErrorBar(BOOL show) override {
    // Requests to hide the bar are not counted, so the number tells how often an error was raised.
    if (show) ++raised;
  }
  std::atomic<int> raised{0};
};

TEST_F(Manager, ARangeChangeThatFailsIsAnError) {
  auto bar = std::make_shared<CountingErrorBar>();
  // The sink is set for the log class as a whole, not for this fixture's log, so it is taken out
  // again at the end of the test to keep later tests from reaching this counter.
  CLogFile::SetErrorBarSink(bar);
  auto a = Add("A");
  auto b = Add("B");
  a->fails["OnOutOfRange"] = true;
  EXPECT_FALSE(manager.NotifyOutOfRange());
  // The failure of A does not keep B from being told about the range change.
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"A.OnOutOfRange", "B.OnOutOfRange"}));
  EXPECT_NE(log.Text().find("[ERROR] DeviceManager::NotifyOutOfRange() A (A) failed to go out of "
                            "range; the sun shield may still be open."),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(bar->raised, 1);
  // Succeeds with the failure still scripted, because coming into range calls a different
  // operation. The count staying at one after this and the next call shows that successful
  // notifications raise nothing.
  EXPECT_TRUE(manager.NotifyInRange());
  a->fails.clear();
  EXPECT_TRUE(manager.NotifyOutOfRange());
  EXPECT_EQ(bar->raised, 1);
  CLogFile::SetErrorBarSink(nullptr);
}

// A run takes its snapshot; the user interface replaces the list meanwhile.
TEST_F(Manager, AListReplacedDuringARunLeavesTheRunItsOwnList) {
  for (int i = 0; i < 8; ++i) Add("D" + std::to_string(i));
  // The edits are made on this copy, which the other thread does not touch. The two threads meet
  // at the manager itself: one assigns to it while the other walks its list.
  DeviceManager::DeviceManager edited(manager);
  std::atomic<bool> stop{false};
  std::thread run([&] {
    while (!stop) {
      manager.NotifyOutOfRange();
      manager.AreAllClosed();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Each round appends one device and drops the front one, so the size stays at eight. After
    // eight rounds D0 to D7 are gone, and after all 200 the list holds N192 to N199.
    edited.AddDevice(std::make_shared<ScriptedDevice>("N" + std::to_string(i), trace));
    edited.RemoveDevice(edited.GetDevices().front());
    manager = edited;
  }
  // Must be set before the join, since the loop in the other thread ends on nothing else.
  stop = true;
  run.join();
  EXPECT_EQ(manager.GetDevices().size(), 8u);
  EXPECT_EQ(manager.GetDevices().back()->GetName(), "N199");
}

// --- The project section ---------------------------------------------------

std::string Section(DeviceManager::DeviceManager& m) {
  // The manager writes into a scratch document with an empty root, so the returned text holds its
  // section and nothing of a surrounding project.
  XmlDocument doc;
  EXPECT_TRUE(doc.Create("Settings"));
  m.SerializeXML(doc, true);
  return doc.GetDocumentElement()->GetChild("deviceManager", FALSE)->GetXml();
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this function but not the
// calling test. An empty section string yields a project without any deviceManager element.
void Load(DeviceManager::DeviceManager& m, const std::string& section) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<Settings><Version>1.4.0</Version>" + section + "</Settings>"));
  m.SerializeXML(doc, false);
}

// Builds a device with a chosen instance identifier, which tests need to provoke duplicates or
// recognise a device after loading. Elements such as displayName and enabled are left out, so
// loading must cope without them.
std::string Element(const char* typeId, const std::string& instanceId, const std::string& name) {
  return std::string("<device><typeId>") + typeId + "</typeId><instanceId>" + instanceId +
         "</instanceId><name>" + name + "</name><virtual>true</virtual></device>";
}

const char kId1[] = "11111111-1111-4111-8111-111111111111";
const char kId2[] = "22222222-2222-4222-8222-222222222222";
const char kId3[] = "33333333-3333-4333-8333-333333333333";

TEST_F(Manager, EmptySectionAndNoSection) {
  EXPECT_EQ(Section(manager), "<deviceManager/>");
  // A device is present before loading, so the empty list afterwards proves that a project without
  // the section clears the list instead of leaving it alone.
  Add("A");
  Load(manager, "");
  EXPECT_TRUE(manager.GetDevices().empty());
}

TEST_F(Manager, LoadsInFileOrderAndReplacesTheList) {
  Add("left over");
  // The element with the capital D shows that element names are matched with their case: it yields
  // no device and does not disturb the order of the others.
  Load(manager, "<deviceManager>" + Element(Device::kTovrin2TypeId, kId1, "one") +
                    "<Device><name>not a device</name></Device>" +
                    Element(Device::kTovrinTypeId, kId2, "two") +
                    Element(Device::kTovrin2TypeId, kId3, "three") + "</deviceManager>");
  auto devices = manager.GetDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0]->GetName(), "one");
  EXPECT_EQ(devices[1]->GetName(), "two");
  EXPECT_EQ(devices[2]->GetName(), "three");
  // The type identifier decides which class is created; the name plays no part in it.
  EXPECT_NE(dynamic_cast<Device::TovrinDevice*>(devices[1].get()), nullptr);
  EXPECT_EQ(UuidToString(devices[2]->GetInstanceId()), kId3);
  EXPECT_TRUE(devices[0]->IsVirtual());

  // Reuses the identifier that "three" had a moment ago. This is not a duplicate, because the
  // earlier list does not count against the new one.
  Load(manager,
       "<deviceManager>" + Element(Device::kTovrinTypeId, kId3, "only") + "</deviceManager>");
  ASSERT_EQ(manager.GetDevices().size(), 1u);
  EXPECT_EQ(manager.GetDevices()[0]->GetName(), "only");
}

// An element the manager cannot load is reported and written back as it
// was, in its place; the devices after it load.
TEST_F(Manager, UnloadableElementsAreSkippedAndKept) {
  // Four elements that cannot become devices, each for its own reason: a type that is not offered,
  // no type at all, an instance identifier already used by "first", and an element that is not a
  // device.
  const std::string cloud = Element(Device::kCloudSensorTypeId, kId1, "clouds");
  const std::string noType = "<device><name>Sun shield</name><port>5</port></device>";
  const std::string duplicate = Element(Device::kTovrinTypeId, kId2, "again");
  const std::string other = "<Device><name>not a device</name></Device>";
  const std::string first = Element(Device::kTovrinTypeId, kId2, "first");
  const std::string last = Element(Device::kTovrin2TypeId, kId3, "last");
  Load(manager,
       "<deviceManager>" + cloud + first + noType + duplicate + other + last + "</deviceManager>");
  auto devices = manager.GetDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->GetName(), "first");
  EXPECT_EQ(devices[1]->GetName(), "last");
  // The elements are kept as text, character for character and in file order, so nothing the
  // manager fails to understand is lost.
  EXPECT_EQ(manager.GetKeptElements(), (std::vector<std::string>{cloud, noType, duplicate, other}));
  const std::string text = log.Text();
  EXPECT_NE(text.find("[ERROR] DeviceManager::SerializeXML() Device not found [typeId=" +
                      std::string(Device::kCloudSensorTypeId) +
                      ", name=clouds]; the element is kept in the project as it is."),
            std::string::npos)
      << text;
  // An element without a type is reported with the nil identifier, so the name is what lets a
  // reader of the log recognise it.
  EXPECT_NE(text.find("Device not found [typeId=00000000-0000-0000-0000-000000000000, "
                      "name=Sun shield]"),
            std::string::npos);
  // The first device with an identifier wins; the later one is reported under its own name,
  // "again".
  EXPECT_NE(
      text.find("Device already configured [instanceId=" + std::string(kId2) + ", name=again]"),
      std::string::npos);

  // Written back in place: each kept element before the device that followed it.
  const std::string section = Section(manager);
  // Positions in the written text stand for the order of the elements. A missing text gives npos,
  // the largest value, so once the last position is known to be real, the chain of comparisons
  // also proves that the others were found.
  const size_t pCloud = section.find("clouds"), pFirst = section.find("<name>first"),
               pNoType = section.find("Sun shield"), pDup = section.find("<name>again"),
               pOther = section.find("not a device"), pLast = section.find("<name>last");
  ASSERT_NE(pLast, std::string::npos);
  EXPECT_LT(pCloud, pFirst);
  EXPECT_LT(pFirst, pNoType);
  EXPECT_LT(pNoType, pDup);
  EXPECT_LT(pDup, pOther);
  EXPECT_LT(pOther, pLast);
  EXPECT_NE(section.find(noType), std::string::npos);
  EXPECT_NE(section.find(cloud), std::string::npos);
}

TEST_F(Manager, WrittenSectionReadsBackTheSame) {
  auto t1 = std::make_shared<Device::TovrinDevice>();
  auto t2 = std::make_shared<Device::Tovrin2Device>();
  // Moves the flag away from the value a new device starts with, so reading it back shows that it
  // came from the text.
  t2->SetEnabled(false);
  t2->GetSettings()->GetIntSetting("serialNumber")->SetValue(77);
  manager.AddDevice(t1);
  manager.AddDevice(t2);
  const std::string written = Section(manager);
  DeviceManager::DeviceManager other(log.log);
  Load(other, written);
  ASSERT_EQ(other.GetDevices().size(), 2u);
  EXPECT_EQ(other.GetDevices()[1]->GetInstanceId(), t2->GetInstanceId());
  EXPECT_FALSE(other.GetDevices()[1]->IsEnabled());
  // Comparing the whole text also covers the fields that are not checked one by one.
  EXPECT_EQ(Section(other), written);
}

}  // namespace
