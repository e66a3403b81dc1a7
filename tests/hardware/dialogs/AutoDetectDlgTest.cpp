// The two search dialogs: the worker's progress reaches the box, "Done"
// only after a search that was not stopped, and Cancel while a device is
// busy ends the dialog without holding up the event loop.
#include "hardware/dialogs/AutoDetectDlg.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "hardware/devices/DeviceTestSupport.h"
#include "hardware/instrument/InstrumentNames.h"
#include "sim/AttenuatorSim.h"
#include "sim/SmartMotorSim.h"
#include "ui/controls/Edits.h"
#include "ui/qt/KitTestSupport.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class AutoDetectDlgTest : public device_test::DeviceTest {
 protected:
  void SetUp() override { SetMotorTimeouts({300, 800, 2000, 3000, 3000, 2000}); }
};

TEST_F(AutoDetectDlgTest, InstrumentFoundAndDoneEnabled) {
  sim::SmartMotorSim motor(241);
  motor.OverrideReply("GOSUB100", std::string(""));  // no report: a legacy wheel
  CAutoDetectInstrumentDlg dlg(nullptr, std::vector<int>{241});
  EXPECT_EQ(dlg.windowTitle(), "Auto-detecting Instrument ...");
  dlg.show();
  EXPECT_FALSE(dlg.DoneButton()->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return dlg.DoneButton()->isEnabled(); }, 30000))
      << dlg.ProgressText()->toPlainText().toStdString();
  EXPECT_FALSE(dlg.CancelButton()->isEnabled());
  EXPECT_TRUE(dlg.ProgressText()->toPlainText().contains(
      "Searching for multi-filter instruments ...\n\tCOM241: Found a Device!"));
  kit_test::SaveScreenshot(dlg.grab().toImage(), "auto_detect_instrument");
  QTest::mouseClick(dlg.DoneButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(dlg.Found());
  EXPECT_EQ(dlg.DetectedSettings().Type, TYPE_MULTI);
  EXPECT_EQ(dlg.DetectedSettings().InstrumentCOMSettings.port, 241);
}

TEST_F(AutoDetectDlgTest, CancelDuringTheResetEndsWithoutAResult) {
  sim::SmartMotorSim motor(242);
  motor.SetReplyDelay("Z", std::chrono::seconds(1));
  CAutoDetectInstrumentDlg dlg(nullptr, std::vector<int>{242});
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] {
    return dlg.ProgressText()->toPlainText().contains("Resetting device");
  })) << dlg.ProgressText()->toPlainText().toStdString();
  // The event loop keeps running while the worker ends.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(1);
  QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }, 20000));
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(dlg.Found());
  EXPECT_FALSE(dlg.IsSearching());
  EXPECT_FALSE(dlg.DoneButton()->isEnabled());
  EXPECT_GT(ticks, 0);
}

TEST_F(AutoDetectDlgTest, EscapeStopsTheSearchToo) {
  sim::SmartMotorSim motor(243);
  motor.SetReplyDelay("Z", std::chrono::seconds(20));  // the reset outlasts the test
  CAutoDetectInstrumentDlg dlg(nullptr, std::vector<int>{243});
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] {
    return dlg.ProgressText()->toPlainText().contains("Resetting device");
  })) << dlg.ProgressText()->toPlainText().toStdString();
  ASSERT_TRUE(dlg.IsSearching());
  QTest::keyClick(&dlg, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }, 20000));
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(dlg.IsSearching());
  EXPECT_FALSE(dlg.Found());
  EXPECT_FALSE(dlg.DoneButton()->isEnabled());
}

TEST_F(AutoDetectDlgTest, AttenuatorFoundWithItsSettings) {
  sim::AttenuatorSim attenuator(244);
  CAutoDetectVADlg dlg(nullptr, std::vector<int>{243, 244});
  sim::PtyPeer silent(243);
  EXPECT_EQ(dlg.windowTitle(), "Auto-detecting Variable Attenuator ...");
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] { return dlg.DoneButton()->isEnabled(); }, 30000))
      << dlg.ProgressText()->toPlainText().toStdString();
  EXPECT_EQ(dlg.ProgressBar()->value(), 100);
  kit_test::SaveScreenshot(dlg.grab().toImage(), "auto_detect_attenuator");
  dlg.accept();
  EXPECT_TRUE(dlg.Found());
  EXPECT_EQ(dlg.GetCOMSettings().port, 244);
  EXPECT_EQ(dlg.GetCOMSettings().baud, 19200);
}

}  // namespace
