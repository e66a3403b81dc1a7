// The sun-shield pages in the device manager on the offscreen platform,
// against the simulated controllers: the port list, "Advanced..." with its
// test, the overrides, and a shield added, set up and run end to end.
#include "devicemanager/dialogs/TovrinDeviceDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "hardware/dialogs/AdvancedComDlg.h"
#include "hardware/serial/ComSettingsChoice.h"
#include "sim/TovrinSims.h"
#include "sim/tovrin/ShieldTestSupport.h"

using dm_test::Find;
using dm_test::ScriptedDialogs;
using shield_test::ExpectTimeouts;

namespace {

// Plays a user in the device manager dialog with two shields, one of each model, while simulated
// controllers listen on two ports. Open hands the program's manager to the dialog, which edits
// clones: Edited gives the clone behind a row, while first and second stay the program's own
// devices, so a test can compare both sides. Dialogs opened from a page or from the manager are
// answered by ScriptedDialogs steps, queued before the click that opens them. Messages to the user
// are collected by the environment's prompt and read back through Messages and Said.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The simulated first model answers on port 61 and the second model on 62.
constexpr int kCom1 = 61, kCom2 = 62;

// Gives null when the setting is absent or of another type; the callers here dereference the
// result at once, so it suits only devices that still have it.
std::shared_ptr<Settings::SerialCollectionSetting> Serial(Device::DeviceInterface& d) {
  return std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      d.GetSettings()->GetSetting("serialSettings"));
}

int Port(Device::DeviceInterface& d) {
  return Serial(d)->GetIntSetting("port")->GetValue();
}

void SelectText(QComboBox* list, const QString& text) {
  const int i = list->findText(text);
  // findText gives -1 for a text that is not in the list, and selecting -1 would clear the choice,
  // so a miss is reported with the text that was wanted.
  EXPECT_GE(i, 0) << text.toStdString();
  list->setCurrentIndex(i);
}

class ShieldPages : public ::testing::Test {
 protected:
  ShieldPages() {
    // Written before the devices are made, so that the short pause is in the settings from the
    // start.
    env.settings().WriteInt(Device::kTovrinTimeoutsSection, Device::kTimeBetweenCommandsKey, 2);
    first = std::make_shared<Device::TovrinDevice>(log.log);
    second = std::make_shared<Device::Tovrin2Device>(log.log);
    second->SetDisplayName("West shield");
    // Only the first device gets a port; the second stays at 0, which the tests below use as "no
    // port chosen".
    Serial(*first)->GetIntSetting("port")->SetValue(kCom1);
    program.AddDevice(first);
    program.AddDevice(second);
  }
  ~ShieldPages() override {
    // The dialog goes first, then the global manager is emptied, so that no device from this test,
    // with its use of the log, outlives the fixture or reaches the next test.
    dlg.reset();
    theDeviceManager = DeviceManager::DeviceManager();
  }
  void Open() {
    dlg = std::make_unique<CDeviceManagerDlg>();
    dlg->SetDeviceManager(program);
    dlg->show();
    // Replies on a loaded machine may take longer than the product's second.
    for (const auto& d : dlg->GetDeviceManager().GetDevices())
      if (auto s = std::dynamic_pointer_cast<Device::SunShieldDevice>(d))
        s->SetReplyTimeout(shield_test::kReplyBound);
  }
  // Shows the page of the row and answers it.
  CTovrinDeviceDlg* Show(int row) {
    // Changing the row is what switches the page, so the current page is read only afterwards. A
    // page of another kind makes the cast null, and callers check for that.
    dlg->List()->setCurrentRow(row);
    auto* page = dynamic_cast<CTovrinDeviceDlg*>(dlg->Tabs()->CurrentPage());
    EXPECT_NE(page, nullptr);
    return page;
  }
  // The clone the dialog is editing, not the program's device.
  Device::DevicePtr Edited(int row) { return dlg->List()->DeviceAt(row); }
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& q : env.prompt().Questions()) texts.push_back(q.text);
    return texts;
  }
  bool Said(const std::string& part) {
    for (const auto& t : Messages())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  // Declared first and therefore destroyed last: the log, the simulators, the devices and the
  // dialog all live within it.
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  sim::TovrinSim east{kCom1};
  sim::Tovrin2Sim west{kCom2};
  std::shared_ptr<Device::TovrinDevice> first;
  std::shared_ptr<Device::Tovrin2Device> second;
  DeviceManager::DeviceManager program;
  std::unique_ptr<CDeviceManagerDlg> dlg;
};

TEST_F(ShieldPages, ThePortChosenInTheListIsStoredAtOnceAndCancelKeepsTheProgramsDevice) {
  Open();
  ASSERT_EQ(dlg->List()->item(0)->text(), "Tovrin");
  auto* page = Show(0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->TemplateId(), 393u);
  auto* ports = Find<QComboBox>(*page, "1166");
  EXPECT_EQ(ports->currentText(), QString("COM%1").arg(kCom1));
  EXPECT_EQ(page->findChild<QCheckBox*>("1045"), nullptr);  // no overrides on the first model
  dm_test::SaveScreenshot(*dlg, "device_manager_tovrin_page");

  SelectText(ports, QString("COM%1").arg(kCom2));
  // The selection was made in code, so the page's handler is called here directly.
  page->OnPortSelected();
  EXPECT_EQ(Port(*Edited(0)), kCom2);
  // Showing the page again reloads it from the device.
  Show(1);
  page = Show(0);
  EXPECT_EQ(Find<QComboBox>(*page, "1166")->currentText(), QString("COM%1").arg(kCom2));

  dlg->reject();
  // Cancel drops the clone with port 62; the program's device still has 61.
  EXPECT_EQ(Port(*first), kCom1);
}

TEST_F(ShieldPages, AdvancedStoresOnOkNothingOnCancelAndRefusesDataBitsTheDeviceCannotKeep) {
  Open();
  auto* page = Show(0);
  ASSERT_NE(page, nullptr);
  auto device = Edited(0);
  {
    // Three steps for three clicks on the button: OK, cancel, and OK with refused values. The
    // block ends before the final checks, so a dialog that never opened is reported first.
    ScriptedDialogs dialogs;
    dialogs.Then([](QDialog& d) {
      auto* com = qobject_cast<CAdvancedCom*>(&d);
      EXPECT_NE(com, nullptr);
      if (!com) return int(QDialog::Rejected);
      EXPECT_EQ(com->List(0)->currentText(), QString("COM%1").arg(kCom1));
      EXPECT_EQ(com->List(1)->currentText(), "9600");
      SelectText(com->List(1), "19200");
      dm_test::SaveScreenshot(*com, "advanced_com_from_tovrin_page");
      com->accept();
      return com->result();
    });
    dialogs.Then([](QDialog& d) {
      // The baud rate is changed but the dialog is left as cancelled, so 57600 must not reach the
      // device.
      SelectText(qobject_cast<CAdvancedCom*>(&d)->List(1), "57600");
      return int(QDialog::Rejected);
    });
    dialogs.Then([](QDialog& d) {
      auto* com = qobject_cast<CAdvancedCom*>(&d);
      SelectText(com->List(2), "5");
      // A valid baud rate goes along with the refused data bits, so that a partial store would
      // show up as 38400.
      SelectText(com->List(1), "38400");
      com->accept();
      return com->result();
    });
    Find<QPushButton>(*page, "1009")->click();
    EXPECT_EQ(Serial(*device)->GetSerialSettings().baud, 19200u);
    Find<QPushButton>(*page, "1009")->click();
    EXPECT_EQ(Serial(*device)->GetSerialSettings().baud, 19200u);
    Find<QPushButton>(*page, "1009")->click();
  }
  // Five data bits: a message, and the device keeps what it had.
  EXPECT_TRUE(Said("Invalid serial settings")) << testing::PrintToString(Messages());
  EXPECT_EQ(Serial(*device)->GetSerialSettings().baud, 19200u);
  EXPECT_EQ(Serial(*device)->GetSerialSettings().dataBits, 8);
  EXPECT_TRUE(dlg->isVisible());
  // The edits went to the clone, so the program's device keeps its 9600.
  EXPECT_EQ(Serial(*first)->GetSerialSettings().baud, 9600u);
}

TEST_F(ShieldPages, TestSettingsRunsTheDevicesTestOnTheEditedSettings) {
  Open();
  auto* page = Show(1);  // "Tovrin v2"
  ASSERT_NE(page, nullptr);
  auto device = Edited(1);
  ScriptedDialogs dialogs;
  dialogs.Then([&](QDialog& d) {
    auto* com = qobject_cast<CAdvancedCom*>(&d);
    EXPECT_NE(com, nullptr);
    if (!com) return int(QDialog::Rejected);
    // The device itself has port 0; the port under test exists only in this dialog's lists.
    SelectText(com->List(0), QString("COM%1").arg(kCom2));
    com->OnTestSettings();
    EXPECT_TRUE(Said(kComTestSucceeded)) << testing::PrintToString(Messages());
    // Commands at the simulator prove that the test went out on port 62 and did not merely report
    // success.
    EXPECT_FALSE(west.Peer().Commands().empty());

    west.Peer().SetFault(sim::Fault::Silent);
    {
      // Covers just the one run against the silent controller.
      ExpectTimeouts fast;
      com->OnTestSettings();
    }
    EXPECT_EQ(Messages().back(), kComTestFailed);
    west.Peer().SetFault(sim::Fault::None);

    // Six data bits cannot be kept by the device: a message, no test.
    SelectText(com->List(2), "6");
    // Counted before the refused test, so that an unchanged number shows nothing was sent to the
    // controller.
    const size_t sent = west.Peer().Commands().size();
    com->OnTestSettings();
    EXPECT_TRUE(Said("Invalid serial settings"));
    EXPECT_EQ(Messages().back(), kComTestFailed);
    EXPECT_EQ(west.Peer().Commands().size(), sent);
    // Cancelled, so the port used for the test must not remain in the device.
    return int(QDialog::Rejected);
  });
  Find<QPushButton>(*page, "1009")->click();
  // The test put the device's own settings back.
  EXPECT_EQ(Port(*device), 0);
  EXPECT_FALSE(device->IsOpen());
}

TEST_F(ShieldPages, OverridesAreStoredOnlyWhenOkFindsTheirPageShown) {
  // Set before Open, so the dialog's clone starts with this override on.
  second->GetSettings()->GetBoolSetting("externalOverride")->SetValue(true);
  Open();
  auto* page = Show(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->TemplateId(), 431u);
  // Port 0 names no port: nothing is shown as chosen.
  EXPECT_EQ(Find<QComboBox>(*page, "1166")->currentIndex(), -1);
  EXPECT_FALSE(Find<QCheckBox>(*page, "1042")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(*page, "1044")->isChecked());
  // On this page "1045" stands for ledOverride and "1044" for externalOverride, as the checks
  // after OK show.
  Find<QCheckBox>(*page, "1045")->setChecked(true);
  dm_test::SaveScreenshot(*dlg, "device_manager_tovrin2_page");
  // Ticked, then another device shown: not stored, and reloaded when shown again.
  Show(0);
  EXPECT_FALSE(Edited(1)->GetSettings()->GetBoolSetting("ledOverride")->GetValue());
  page = Show(1);
  EXPECT_FALSE(Find<QCheckBox>(*page, "1045")->isChecked());

  // One box is ticked and one cleared, so that OK is seen to store both directions.
  Find<QCheckBox>(*page, "1045")->setChecked(true);
  Find<QCheckBox>(*page, "1044")->setChecked(false);
  dlg->accept();
  auto handed = dlg->GetDeviceManager().GetDevices();
  EXPECT_TRUE(handed[1]->GetSettings()->GetBoolSetting("ledOverride")->GetValue());
  EXPECT_FALSE(handed[1]->GetSettings()->GetBoolSetting("externalOverride")->GetValue());
  // Until the caller takes them, the program's device is untouched.
  EXPECT_FALSE(second->GetSettings()->GetBoolSetting("ledOverride")->GetValue());
}

TEST_F(ShieldPages, ADisabledDevicesPageIsGreyed) {
  Open();
  {
    ScriptedDialogs dialogs;
    dialogs.Then([](QDialog& d) {
      // Ids are unique only within their own dialog or page: here "1042" is the enabled flag of
      // the edit dialog, while on the shield page it is an override.
      Find<QCheckBox>(d, "1042")->setChecked(false);
      d.accept();
      return d.result();
    });
    // The row must be selected first, as the button edits the current device.
    dlg->List()->setCurrentRow(1);
    Find<QPushButton>(*dlg, "1011")->click();
  }
  // Fetched only after the edit dialog has closed, so the check sees the page as it stands with
  // the device disabled.
  auto* page = dynamic_cast<CTovrinDeviceDlg*>(dlg->Tabs()->CurrentPage());
  ASSERT_NE(page, nullptr);
  for (const char* id : {"1166", "1009", "1042", "1044", "1045"})
    EXPECT_FALSE(Find<QWidget>(*page, id)->isEnabled()) << id;
  // Whatever the page is asked.
  page->EnableControls(TRUE);
  EXPECT_FALSE(Find<QWidget>(*page, "1166")->isEnabled());
  // The other device is still enabled, so the greying belongs to the device and not to the dialog.
  page = Show(0);
  EXPECT_TRUE(Find<QWidget>(*page, "1166")->isEnabled());
}

TEST_F(ShieldPages, AShieldAddedAndSetUpInTheDialogRunsAfterOk) {
  // Starts from an empty global manager, because this test runs the program's own command and not
  // the fixture's dialog.
  theDeviceManager = DeviceManager::DeviceManager(log.log);
  bool modified = false;
  ScriptedDialogs dialogs;
  dialogs.Then([&](QDialog& d) {
    auto& manager = dynamic_cast<CDeviceManagerDlg&>(d);
    // Takes over as the modal runner while the manager dialog is open. Its destructor puts the
    // outer script back, so the two must nest and end in reverse order.
    ScriptedDialogs inner;
    inner.Then([](QDialog& add) {
      auto* a = qobject_cast<CAddDeviceDlg*>(&add);
      a->List()->setCurrentRow(1);  // "Tovrin v2"
      a->accept();
      return a->result();
    });
    // "1009" is the add button when looked up in the manager, and the button for the advanced
    // settings when looked up in a shield page.
    Find<QPushButton>(manager, "1009")->click();
    auto* page = dynamic_cast<CTovrinDeviceDlg*>(manager.Tabs()->CurrentPage());
    EXPECT_NE(page, nullptr);
    if (!page) return int(QDialog::Rejected);
    SelectText(Find<QComboBox>(*page, "1166"), QString("COM%1").arg(kCom2));
    page->OnPortSelected();
    Find<QCheckBox>(*page, "1045")->setChecked(true);
    manager.accept();
    return manager.result();
  });
  ASSERT_TRUE(RunDeviceManagerDialog(nullptr, [&] { modified = true; }));
  EXPECT_TRUE(modified);
  auto devices = theDeviceManager.GetDevices();
  ASSERT_EQ(devices.size(), 1u);
  // Open was not used here, so the longer reply bound is set on the adopted device before it is
  // opened.
  std::dynamic_pointer_cast<Device::SunShieldDevice>(devices[0])
      ->SetReplyTimeout(shield_test::kReplyBound);
  ASSERT_TRUE(theDeviceManager.OpenAll());
  // The box ticked in the dialog has travelled through the stored setting to the simulated
  // controller on port 62.
  EXPECT_TRUE(west.GetOverride(sim::Tovrin2Sim::LED));
  EXPECT_TRUE(theDeviceManager.CloseAll());
}

}  // namespace
