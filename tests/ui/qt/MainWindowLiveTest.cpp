// The main window as a person meets it over a night: the error bar that can
// be closed and comes back, the ribbon following the display mode, a new
// project's empty status list, "Run" in calibration mode, and the settings
// commands' log lines.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "KitTestSupport.h"
#include "MainFrameHarness.h"
#include "app/CameraDrivers.h"
#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/dialogs/CalibrationJobDlgs.h"
#include "platform/MessageTarget.h"
#include "support/FakeIntegratingSphere.h"
#include "support/TestSupport.h"
#include "ui/MainFrame.h"
#include "ui/frame/FrameCommands.h"
#include "ui/ribbon/RibbonBar.h"
#include "ui/view/ViewCommands.h"

namespace {

using main_frame_test::DialogScript;

class MainWindowLive : public ::testing::Test, public main_frame_test::MainFrameHarness {
 protected:
  void TearDown() override { Close(); }
};

TEST_F(MainWindowLive, ErrorBarClosesAndTheNextErrorShowsItAgain) {
  Open(2);
  frame->resize(1024, 712);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 5000));
  CCaptionBar* bar = frame->CaptionBar();
  ASSERT_FALSE(bar->isVisible());
  // An error line of a worker reaches the window as a posted message.
  frame->MessageTarget().Post(WM_SHOW_ERROR_BAR, 1);
  ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); })) << "the first error shows the bar";
  kit_test::SaveScreenshot(frame->grab().toImage(), "main_window_error_bar");
  ASSERT_NE(bar->CloseButton(), nullptr);
  EXPECT_TRUE(bar->CloseButton()->isVisible());
  QTest::mouseClick(bar->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(bar->isVisible()) << "its close button hides it";
  frame->MessageTarget().Post(WM_SHOW_ERROR_BAR, 1);
  EXPECT_TRUE(WaitUntil([&] { return bar->isVisible(); })) << "the next error shows it again";
}

// The document switches the mode through the window when a project is made
// or opened, and Instrument Settings through the view: either way the ribbon
// shows the mode's category.
TEST_F(MainWindowLive, RibbonFollowsEveryDisplayModeChange) {
  Open(2);
  frame->SetDisplayMode(DISPLAY_DATA);
  EXPECT_EQ(frame->RibbonCategories(), (QStringList{"Home", "Setup", "Data Display"}));
  frame->SetDisplayMode(DISPLAY_IMAGE);
  EXPECT_EQ(frame->RibbonCategories(), (QStringList{"Home", "Setup", "Image Display"}));
  frame->View()->SetDisplayMode(DISPLAY_DATA);
  EXPECT_EQ(frame->RibbonCategories(), (QStringList{"Home", "Setup", "Data Display"}));
}

TEST_F(MainWindowLive, NewProjectStartsWithAnEmptyStatusList) {
  Open(2);
  frame->View()->AddStatusLine("Successfully connected.\n", true);
  frame->View()->AddStatusLine("Done.\n", true);
  ASSERT_GE(frame->View()->StatusList()->count(), 2);
  frame->OnFileNew();
  ASSERT_NE(frame->View()->StatusList(), nullptr);
  EXPECT_EQ(frame->View()->StatusList()->count(), 0);
  // The new list takes the next lines.
  frame->View()->AddStatusLine("Auto connecting in 5 seconds ...\n", true);
  EXPECT_GE(frame->View()->StatusList()->count(), 1);
}

TEST_F(MainWindowLive, RunInCalibrationModeOpensTheStartDialogWithoutAProject) {
  Open(2, false);
  app.Settings().CalibrationMode = true;
  int starts = 0;
  DialogScript script([&](QDialog& d) {
    if (dynamic_cast<CStartingCalibrationDlg*>(&d)) ++starts;
    return int(QDialog::Rejected);
  });
  frame->Commands().OnHomeStart();
  EXPECT_EQ(starts, 1);
}

// A rig whose ammeter read waits until the test lets it go; the latch is
// the test's, the rig belongs to whoever holds it.
struct Latch {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  bool returned = false;     // the read came back
  bool freedInRead = false;  // the rig went while a read was inside it
  // Something of the window's scheduler host, watched from the read.
  std::weak_ptr<void> hostPart;
  bool hostGoneAtReturn = false;

  // Whether the read was entered within a bound.
  bool WaitEntered() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return entered; });
  }
  void Release() {
    std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  }
};
class HeldRig : public testing_support::FakeIntegratingSphere {
 public:
  explicit HeldRig(std::shared_ptr<Latch> latch) : m_latch(std::move(latch)) {
    SetDefault("IsConnected", 1);
    SetDefault("IsReady", 1);
  }
  ~HeldRig() override {
    std::lock_guard guard(m_latch->lock);
    if (m_latch->entered && !m_latch->returned) m_latch->freedInRead = true;
  }
  double ReadAmmeter() override {
    {
      std::unique_lock guard(m_latch->lock);
      m_latch->entered = true;
      m_latch->changed.notify_all();
      m_latch->changed.wait(guard, [this] { return m_latch->released; });
    }
    const double value = FakeIntegratingSphere::ReadAmmeter();  // the rig is used after the wait
    std::lock_guard guard(m_latch->lock);
    m_latch->returned = true;
    m_latch->hostGoneAtReturn = m_latch->hostPart.expired();
    return value;
  }

 private:
  std::shared_ptr<Latch> m_latch;
};

// The window goes while a calibration poll is inside the ammeter read: the
// view waits for the poll before the rig and the devices it reads go (under
// AddressSanitizer a use after free shows here).
TEST_F(MainWindowLive, WindowGoesWhileACalibrationPollReadsTheAmmeter) {
  testing_support::FastClockScope fast(200);  // the attenuator's start-up pause
  app.Settings().CalibrationMode = true;
  Open(2);
  auto latch = std::make_shared<Latch>();
  // The window's scheduler host holds the only reference to the rig.
  frame->Scheduler()->Host().SetSphere(std::make_shared<HeldRig>(latch));
  ASSERT_TRUE(frame->Scheduler()->Host().GetAttenuatorDevice()->Initialize());
  frame->View()->OnAmmeterTimer();
  ASSERT_TRUE(latch->WaitEntered()) << "the ammeter poll never ran";
  // Let the read go once the window's teardown is under way.
  std::thread release([latch] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    latch->Release();
  });
  Close();
  release.join();
  std::lock_guard guard(latch->lock);
  EXPECT_TRUE(latch->returned) << "the poll's read never came back";
  EXPECT_FALSE(latch->freedInRead) << "the rig went while the poll was reading it";
}

// The window goes while a calibration poll reads the ammeter: the view
// joins its polls before the scheduler host, whose devices the polls read,
// goes with the window. The read is let go as soon as the host has gone,
// or, when it stays (as it must), after a while.
TEST_F(MainWindowLive, SchedulerHostOutlivesTheViewsPolls) {
  testing_support::FastClockScope fast(200);  // the attenuator's start-up pause
  app.Settings().CalibrationMode = true;
  Open(2);
  auto latch = std::make_shared<Latch>();
  frame->Scheduler()->Host().SetSphere(std::make_shared<HeldRig>(latch));
  std::shared_ptr<CVariableAttenuator> attenuator =
      frame->Scheduler()->Host().GetAttenuatorDevice();
  ASSERT_TRUE(attenuator->Initialize());
  latch->hostPart = attenuator;
  attenuator.reset();
  ASSERT_FALSE(latch->hostPart.expired());
  frame->View()->OnAmmeterTimer();
  ASSERT_TRUE(latch->WaitEntered()) << "the ammeter poll never ran";
  std::thread release([latch] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!latch->hostPart.expired() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    latch->Release();
  });
  Close();
  release.join();
  std::lock_guard guard(latch->lock);
  EXPECT_TRUE(latch->returned) << "the poll's read never came back";
  EXPECT_FALSE(latch->hostGoneAtReturn)
      << "the scheduler host went while the view's poll was still reading its devices";
  EXPECT_TRUE(latch->hostPart.expired()) << "the host outlived the window";
}

// Application Settings, Data Output and Device Manager write their four
// lines at debug level: a normal log has none of them, a debug log all.
TEST_F(MainWindowLive, SettingsCommandsLogAtDebugLevel) {
  struct Row {
    int id;
    const char* line;
  };
  const Row rows[] = {
      {view::ID_APPLICATION_SETTINGS,
       "CMainFrame::OnAppSettings() User editing application settings"},
      {view::ID_DATA_OUTPUT, "CMainFrame::OnSettingsDataOutput() User editing project settings"},
      {view::ID_DEVICE_MANAGER,
       "CMainFrame::OnSettingsDeviceManager() User editing device manager."},
  };
  for (int level : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "log level " << level);
    Open(level);
    DialogScript script([](QDialog&) { return int(QDialog::Rejected); });
    for (const Row& r : rows) {
      QAction* action = frame->CommandAction(r.id);
      ASSERT_NE(action, nullptr);
      ASSERT_TRUE(action->isEnabled()) << r.line;
      action->trigger();
    }
    const std::string text = LogText();
    for (const Row& r : rows)
      EXPECT_EQ(text.find(r.line) != std::string::npos, level == 3) << r.line;
    Close();
  }
}

}  // namespace
