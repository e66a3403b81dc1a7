// The "Device Manager", "Add Device" and "Edit Device" dialogs on the
// offscreen platform: the operator adds, edits and removes devices, Cancel
// leaves the program's devices as they were and OK hands the edits over.
#include "devicemanager/dialogs/DeviceManagerDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "app/project/CorvaneDoc.h"
#include "app/project/ProjectTestSupport.h"
#include "appbase/xml/XmlDocument.h"
#include "devicemanager/device/CloudSensorDevice.h"
#include "devicemanager/dialogs/CloudSensorDeviceDlg.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "support/TestSupport.h"

using dm_test::Find;
using dm_test::ScriptedDialogs;

namespace {

// Registered while static objects are initialised, so it is in place before the tests start; gtest
// then owns the object and deletes it. The variable exists just to make the call happen.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Picks the entry of that name in "Add Device" and presses OK.
ScriptedDialogs::Step Choose(const QString& name) {
  // The name is captured by value because the step runs later, when the dialog opens, long after
  // Choose has returned.
  return [name](QDialog& d) {
    auto* add = qobject_cast<CAddDeviceDlg*>(&d);
    EXPECT_NE(add, nullptr);
    // The step must return a dialog result, so the ASSERT macros, which return nothing, cannot be
    // used here. A failed check is followed by an explicit return that ends the dialog as
    // cancelled.
    if (!add) return int(QDialog::Rejected);
    auto items = add->List()->findItems(name, Qt::MatchExactly);
    EXPECT_FALSE(items.isEmpty()) << name.toStdString();
    if (items.isEmpty()) return int(QDialog::Rejected);
    add->List()->setCurrentItem(items.front());
    add->accept();
    return add->result();
  };
}

QStringList Names(QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

// Compares each channel separately and allows small differences from drawing. The dot's two
// colours, (96, 154, 135) and (203, 80, 47), differ by 107 in red alone, so the tolerance cannot
// confuse them.
bool Near(QColor a, QColor b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor PixelOfRow(QListWidget* list, int row, QPoint offset) {
  // The offset counts from the row's top left corner, and both the rectangle and the grabbed
  // picture use the viewport's coordinates. The row has to be scrolled into view for its pixel to
  // be in the picture.
  const QRect r = list->visualItemRect(list->item(row));
  return list->viewport()->grab().toImage().pixelColor(r.topLeft() + offset);
}

class ManagerDialog : public ::testing::Test {
 protected:
  // The program's device manager is a global that outlives the fixture, so it is emptied here;
  // otherwise devices added by one test would appear in the next.
  ~ManagerDialog() override { theDeviceManager = DeviceManager::DeviceManager(); }
  void Open(const DeviceManager::DeviceManager& from) {
    // The devices are handed over before the dialog is shown, and it is shown without running its
    // own event loop, so the test keeps control and can click and inspect it step by step.
    dlg = std::make_unique<CDeviceManagerDlg>();
    dlg->SetDeviceManager(from);
    dlg->show();
  }
  // Controls are found by their number as text. In these tests 1009 opens "Add Device", 1010
  // removes the selected device and 1011 edits it.
  QPushButton* Button(const char* id) { return Find<QPushButton>(*dlg, id); }
  CTabCtrlDlg* Page() { return dlg->Tabs()->CurrentPage(); }
  Device::DevicePtr PageDevice() {
    // The default page is of another class and has no device, so the result is null while it is
    // shown.
    auto* page = dynamic_cast<CDeviceManagerSettingsDlg*>(Page());
    return page ? page->GetDevice() : nullptr;
  }

  testing_support::ScopedEnvironment env;
  DeviceManager::DeviceManager program;
  std::unique_ptr<CDeviceManagerDlg> dlg;
};

TEST_F(ManagerDialog, AnEmptyProjectShowsTheDefaultPage) {
  ScriptedDialogs dialogs;
  Open(program);
  EXPECT_EQ(dlg->windowTitle(), "Device Manager");
  EXPECT_EQ(dlg->List()->count(), 0);
  // The tab control is hidden but its page is visible. Qt reports a widget as visible only when
  // its ancestors are shown too, so the page cannot be a child of the tab control; it is laid over
  // its display area instead.
  EXPECT_TRUE(dlg->Tabs()->isHidden());
  auto* page = dynamic_cast<CDeviceManagerDefaultTabDlg*>(Page());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->geometry(), dlg->Tabs()->DisplayArea());
  EXPECT_EQ(Find<QLabel>(*page, "1030")->text(), "Please add a device.");
  dm_test::SaveScreenshot(*dlg, "device_manager_empty");
  // Nothing selected: neither opens anything nor changes anything.
  Button("1011")->click();
  Button("1010")->click();
  EXPECT_EQ(dialogs.Opened(), 0);
  EXPECT_EQ(dlg->GetDeviceManager().GetDevices().size(), 0u);
  // An empty list drawn with the focus draws nothing and does not fail.
  dlg->List()->setFocus();
  EXPECT_FALSE(dlg->List()->grab().isNull());
}

// Enter with an entry highlighted (the list's current row, not selected:
// the keyboard's focus moved there) adds that entry.
TEST_F(ManagerDialog, EnterAddsTheHighlightedEntry) {
  Open(program);
  {
    ScriptedDialogs dialogs;
    dialogs.Then([](QDialog& d) {
      auto* add = qobject_cast<CAddDeviceDlg*>(&d);
      EXPECT_NE(add, nullptr);
      if (!add) return int(QDialog::Rejected);
      auto* list = add->List();
      list->setFocus();
      // Moves the current row without selecting it, which setCurrentRow would do as well. This is
      // the state where a check of the selection alone would find nothing to add.
      list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                              QItemSelectionModel::NoUpdate);
      EXPECT_TRUE(list->selectedItems().isEmpty());
      EXPECT_EQ(list->currentItem()->text(), "Tovrin");
      QTest::keyClick(list, Qt::Key_Return);
      return add->result();
    });
    // The step has to be queued before this click, because the dialog opens and finishes within
    // it.
    Button("1009")->click();
    EXPECT_EQ(dialogs.Opened(), 1);
  }
  EXPECT_EQ(Names(dlg->List()), (QStringList{"Tovrin"}));
}

TEST_F(ManagerDialog, AddingShowsTheNewDeviceAndCancelDropsIt) {
  Open(program);
  {
    ScriptedDialogs dialogs;
    dialogs.Then([](QDialog& d) {
      auto* add = qobject_cast<CAddDeviceDlg*>(&d);
      EXPECT_NE(add, nullptr);
      if (!add) return int(QDialog::Rejected);
      EXPECT_EQ(add->windowTitle(), "Add Device");
      EXPECT_EQ(add->Description()->text(), "Choose a device to add.");
      // Both shields are offered; the cloud sensor is not.
      EXPECT_EQ(Names(add->List()), (QStringList{"Tovrin", "Tovrin v2"}));
      // Selecting a row replaces the prompt with the description of that device.
      add->List()->setCurrentRow(1);
      EXPECT_EQ(add->Description()->text().toStdString(),
                add->GetSelectedDevice(FALSE)->GetDescription());
      dm_test::SaveScreenshot(*add, "add_device");
      add->accept();
      return add->result();
    });
    // Steps are used in order, one per dialog opened: the first click runs the step above, the
    // second click this one.
    dialogs.Then(Choose("Tovrin v2"));
    Button("1009")->click();
    Button("1009")->click();
  }
  EXPECT_EQ(Names(dlg->List()), (QStringList{"Tovrin v2", "Tovrin v2"}));
  auto devices = dlg->GetDeviceManager().GetDevices();
  ASSERT_EQ(devices.size(), 2u);
  // Both devices come from the same prototype, so distinct identifiers are what lets the manager
  // hold the two side by side.
  EXPECT_NE(devices[0]->GetInstanceId(), devices[1]->GetInstanceId());
  // The second one is selected and its page shown.
  EXPECT_EQ(dlg->List()->GetSelectedDevice(), devices[1]);
  EXPECT_EQ(PageDevice(), devices[1]);
  EXPECT_TRUE(Page()->isVisible());
  EXPECT_EQ(dlg->Tabs()->GetItemCount(), 2);

  dlg->reject();
  EXPECT_TRUE(program.GetDevices().empty());
}

TEST_F(ManagerDialog, RemovingSelectsTheFirstRemainingAndFinallyTheDefaultPage) {
  auto a = std::make_shared<Device::Tovrin2Device>();
  auto b = std::make_shared<Device::TovrinDevice>();
  // Added with the v2 device first, yet the list shows "Tovrin" first, so its rows follow the
  // names and not the order of the manager. Row 0 is therefore b.
  program.AddDevice(a);
  program.AddDevice(b);
  Open(program);
  ASSERT_EQ(Names(dlg->List()), (QStringList{"Tovrin", "Tovrin v2"}));
  // The first item is selected and shown when the dialog opens.
  EXPECT_EQ(dlg->List()->currentRow(), 0);
  // Identifiers are compared, not pointers, because the dialog works on clones of the program's
  // devices.
  EXPECT_EQ(PageDevice()->GetInstanceId(), b->GetInstanceId());
  dlg->List()->setCurrentRow(1);
  EXPECT_EQ(PageDevice()->GetInstanceId(), a->GetInstanceId());

  // The selected row 1 goes and the selection moves to row 0. Removing that one as well empties
  // the list and brings the default page back.
  Button("1010")->click();
  EXPECT_EQ(Names(dlg->List()), QStringList{"Tovrin"});
  EXPECT_EQ(dlg->List()->currentRow(), 0);
  EXPECT_EQ(PageDevice()->GetInstanceId(), b->GetInstanceId());
  Button("1010")->click();
  EXPECT_EQ(dlg->List()->count(), 0);
  EXPECT_NE(dynamic_cast<CDeviceManagerDefaultTabDlg*>(Page()), nullptr);
  EXPECT_TRUE(Page()->isVisible());
  // Not yet anywhere but in the dialog.
  EXPECT_EQ(program.GetDevices().size(), 2u);
}

TEST_F(ManagerDialog, EditDeviceTurnsTheDotRedAndCancelKeepsTheDeviceEnabled) {
  auto shield = std::make_shared<Device::TovrinDevice>();
  program.AddDevice(shield);
  Open(program);
  // The status dot is drawn near the right edge, so its position is worked out from the row's
  // width: 15 pixels in from the right and 15 down from the top.
  const QPoint dot = QPoint(dlg->List()->visualItemRect(dlg->List()->item(0)).width() - 15, 15);
  // Green marks an enabled device; after the edit below the same spot has to be red.
  EXPECT_TRUE(Near(PixelOfRow(dlg->List(), 0, dot), QColor(96, 154, 135)));
  // Selected: the grey fill.
  EXPECT_TRUE(Near(PixelOfRow(dlg->List(), 0, QPoint(60, 26)), QColor(197, 197, 197)));
  {
    ScriptedDialogs dialogs;
    dialogs.Then([](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), "Edit Device");
      auto* enabled = Find<QCheckBox>(d, "1042");
      EXPECT_TRUE(enabled->isChecked());
      EXPECT_FALSE(Find<QCheckBox>(d, "1043")->isChecked());
      // The type identifier is shown for information and cannot be edited, unlike the display name
      // in field 1275.
      EXPECT_FALSE(Find<QLineEdit>(d, "1276")->isEnabled());
      EXPECT_EQ(Find<QLineEdit>(d, "1276")->text().toStdString(), Device::kTovrinTypeId);
      enabled->setChecked(false);
      Find<QLineEdit>(d, "1275")->setText("East shield");
      dm_test::SaveScreenshot(d, "edit_device");
      d.accept();
      return d.result();
    });
    Button("1011")->click();
  }
  auto edited = dlg->List()->GetSelectedDevice();
  // The inner dialog's OK takes effect at once on the outer dialog's own device, so the list can
  // redraw the dot before the outer dialog is closed.
  EXPECT_FALSE(edited->IsEnabled());
  EXPECT_EQ(edited->GetDisplayName(), "East shield");
  EXPECT_TRUE(Near(PixelOfRow(dlg->List(), 0, dot), QColor(203, 80, 47)));
  dm_test::SaveScreenshot(*dlg, "device_manager_disabled_device");

  // Button 2 cancels. The program's own device keeps its flag and its name, although the edited
  // one had already changed in the list.
  Find<QPushButton>(*dlg, "2")->click();
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_TRUE(shield->IsEnabled());
  EXPECT_EQ(shield->GetDisplayName(), "Tovrin");
}

TEST_F(ManagerDialog, OkMarksTheProjectModifiedAndTheSavedProjectHoldsTheEdits) {
  auto sensor = std::make_shared<Device::CloudSensorDevice>();
  // Uses the global manager instead of the fixture's, because RunDeviceManagerDialog takes no
  // manager and works on the global one.
  theDeviceManager.AddDevice(sensor);
  auto shield = std::make_shared<Device::TovrinDevice>();
  theDeviceManager.AddDevice(shield);
  FakeHost host;
  CCorvaneDoc doc{host};
  // Clears the flag first, so that a modified document later can be put down to the callback.
  doc.SetModifiedFlag(false);

  ScriptedDialogs dialogs;
  // Cancel first: nothing changes, nothing is marked.
  dialogs.Then([](QDialog& d) { return int(QDialog::Rejected); });
  // Serves the second run. The edits are made directly on the device returned by the list, which
  // is the dialog's clone, and then accepted.
  dialogs.Then([](QDialog& d) {
    auto& manager = dynamic_cast<CDeviceManagerDlg&>(d);
    // The cloud sensor's page is an empty page of its own.
    manager.List()->setCurrentRow(0);
    EXPECT_NE(dynamic_cast<CCloudSensorDeviceDlg*>(manager.Tabs()->CurrentPage()), nullptr);
    EXPECT_EQ(manager.Tabs()->CurrentPage()->TemplateId(), 401u);
    dm_test::SaveScreenshot(manager, "device_manager_cloud_sensor");
    manager.List()->setCurrentRow(1);
    auto device = manager.List()->GetSelectedDevice();
    device->SetDisplayName("North shield");
    device->SetVirtual(true);
    manager.accept();
    return manager.result();
  });
  // The dialog function knows nothing of the document; it is given this callback, which must run
  // on OK and not on Cancel.
  auto mark = [&] { doc.SetModifiedFlag(true); };
  EXPECT_FALSE(RunDeviceManagerDialog(nullptr, mark));
  EXPECT_FALSE(doc.IsModified());
  // After Cancel the global list still holds the very same object, not a clone of it.
  EXPECT_EQ(theDeviceManager.GetDevices()[1], shield);
  EXPECT_TRUE(RunDeviceManagerDialog(nullptr, mark));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(shield->GetDisplayName(), "Tovrin");  // the edits went to its clone
  // Fetched again because OK replaced the objects. The new one has the identifier of the old, so
  // the device is still recognised as the same.
  auto now = theDeviceManager.GetDevices();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1]->GetInstanceId(), shield->GetInstanceId());
  EXPECT_EQ(now[1]->GetDisplayName(), "North shield");

  const auto path = env.root() / "edited.crv";
  // The document was not given the devices; the saved section shows that it takes them from the
  // global manager when saving.
  ASSERT_TRUE(doc.OnSaveDocument(path.string()));
  XmlDocument saved;
  ASSERT_TRUE(saved.Load(path.string()));
  // Reads the section back from the file, so the check covers what was stored and not what is in
  // memory.
  const std::string section =
      saved.GetDocumentElement()->GetChild("deviceManager", FALSE)->GetXml();
  EXPECT_NE(section.find("<displayName>North shield</displayName>"), std::string::npos) << section;
  EXPECT_NE(section.find("<virtual>true</virtual>"), std::string::npos);
}

}  // namespace
