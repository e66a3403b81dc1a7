// The COM-port drop-down list and "Advanced COM Settings" driven through
// their widgets, the test run on a simulated temperature controller.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include "hardware/devices/DeviceTestSupport.h"
#include "hardware/devices/OmegaTempController.h"
#include "hardware/dialogs/AdvancedComDlg.h"
#include "hardware/dialogs/SerialComboBox.h"
#include "sim/TempControllerSims.h"
#include "ui/qt/KitTestSupport.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

TEST(SerialComboBoxTest, ListsSelectsAndAnswersThePort) {
  CSerialComboBox box({1, 3, 10});
  EXPECT_EQ(Items(box), (QStringList{"COM1", "COM3", "COM10"}));
  EXPECT_EQ(box.GetSelectedPort(), 1);
  box.SelectPort(10);
  EXPECT_EQ(box.GetSelectedPort(), 10);
  box.SelectPort(1);
  EXPECT_EQ(box.currentText(), "COM1");
  box.SelectPort(2);  // not there: unchanged
  EXPECT_EQ(box.GetSelectedPort(), 1);

  CSerialComboBox empty(std::vector<int>{});
  EXPECT_EQ(empty.GetSelectedPort(), -1);
}

TEST(SerialComboBoxTest, DiscoveredPortsAreListed) {
  testing_support::ScopedEnvironment env;
  sim::PtyPeer com201(201), com210(210);
  CSerialComboBox box;
  EXPECT_TRUE(Items(box).contains("COM201"));
  EXPECT_TRUE(Items(box).contains("COM210"));
  box.SelectPort(210);
  EXPECT_EQ(box.GetSelectedPort(), 210);
}

class AdvancedComTest : public device_test::DeviceTest {};

TEST_F(AdvancedComTest, OpensOnTheStoredSettingsAndStoresTheChoiceOnOk) {
  CAdvancedCom dlg({1, 10});
  dlg.m_settings.port = 1;
  dlg.m_settings.parity = 1;
  dlg.m_settings.flowControl = 1;
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Advanced COM Settings");
  EXPECT_EQ(dlg.List(0)->currentText(), "COM1");
  EXPECT_EQ(dlg.List(3)->currentText(), "Odd");
  EXPECT_EQ(dlg.List(5)->currentText(), "Xon/Xoff");
  EXPECT_TRUE(dlg.TestButton()->isVisible());
  kit_test::SaveScreenshot(dlg.grab().toImage(), "advanced_com_settings");

  dlg.List(0)->setCurrentText("COM10");
  dlg.List(1)->setCurrentText("152000");
  dlg.List(3)->setCurrentText("Even");
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_settings.port, 10);
  EXPECT_EQ(dlg.m_settings.baud, 152000);
  EXPECT_EQ(dlg.m_settings.parity, 2);
  EXPECT_TRUE(env.prompt().Questions().empty());
}

TEST_F(AdvancedComTest, OkWithAnUnselectedListIsRefusedAndKeepsTheSettings) {
  CAdvancedCom dlg({10});
  dlg.m_settings.port = 1;  // only COM10 exists
  dlg.show();
  EXPECT_EQ(dlg.List(0)->currentText(), kSelectOneEntry);
  QTest::mouseClick(dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
  ASSERT_EQ(env.prompt().Questions().size(), 1u);
  EXPECT_EQ(env.prompt().Questions()[0].text,
            "Input error! Please make a selection for each setting.");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.m_settings.port, 1);
  dlg.reject();
  EXPECT_EQ(dlg.m_settings.port, 1);
}

TEST_F(AdvancedComTest, TestRunsOnTheDeviceAndLeavesItsSettings) {
  sim::OmegaSim omega(8);
  sim::PtyPeer silent(9);
  SetOmegaTimeout(200);
  COmegaTempController controller(log);
  controller.SetCOMSettings(device_test::Port(3));

  CAdvancedCom dlg({3, 8, 9});
  dlg.m_settings = device_test::Port(8);
  dlg.SetSerialPort(&controller);
  dlg.show();
  QTest::mouseClick(dlg.TestButton(), Qt::LeftButton);
  dlg.List(0)->setCurrentText("COM9");
  QTest::mouseClick(dlg.TestButton(), Qt::LeftButton);
  const auto asked = env.prompt().Questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Success! Settings are correct.");
  EXPECT_EQ(asked[1].text, "Error! Connection to device failed.");
  EXPECT_EQ(controller.GetCOMSettings(), device_test::Port(3));
  EXPECT_FALSE(controller.IsOpen());
  // Testing is not choosing: the dialog's settings change only on OK.
  EXPECT_EQ(dlg.m_settings.port, 8);
}

TEST_F(AdvancedComTest, TestTargetAndHiddenButton) {
  std::vector<_COM_SETTINGS> seen;
  CAdvancedCom dlg({2});
  dlg.m_settings.port = 2;
  dlg.SetTest([&](const _COM_SETTINGS& s) {
    seen.push_back(s);
    return false;
  });
  dlg.show();
  dlg.OnTestSettings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].port, 2);

  CAdvancedCom hidden({2});
  hidden.HideTestButton();
  hidden.show();
  EXPECT_FALSE(hidden.TestButton()->isVisible());
}

}  // namespace
