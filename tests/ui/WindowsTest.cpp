#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <thread>

#include "QtTestMain.h"
#include "app/CorvaneAppCore.h"
#include "appbase/util/GlobalFunctions.h"
#include "hardware/instrument/InstrumentBase.h"
#include "support/TestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/MainFrame.h"
#include "ui/SplashScreen.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(SplashScreen, TextBarAndAnimation) {
  CSplashScreen splash;
  ASSERT_TRUE(splash.Start());
  EXPECT_TRUE(splash.isVisible());
  EXPECT_EQ(splash.Bar()->geometry(), QRect(4, splash.height() - 20, splash.width() - 8, 16));

  splash.SetText(0, "Loading settings from registry ...");
  EXPECT_EQ(splash.StatusText(), "Loading settings from registry ...");
  int repaints = splash.RepaintCount();
  splash.SetText(20, "Loading settings from registry ...");  // same text: no repaint
  EXPECT_EQ(splash.RepaintCount(), repaints);
  EXPECT_EQ(splash.BarPosition(), 20);

  splash.Animate(35, 60, 4);
  EXPECT_EQ(splash.BarPosition(), 35);
  EXPECT_EQ(splash.StatusText(), "Loading settings from registry ...");
  // The bar moves once a second: wait for the first step.
  EXPECT_TRUE(WaitUntil([&] { return splash.BarPosition() == 41; }));
  splash.SetText(60, "Loading previous project ...");
  EXPECT_EQ(splash.BarPosition(), 60);
  Pump(1500);
  EXPECT_EQ(splash.BarPosition(), 60);  // the new text stopped the animation

  // A second start makes no second window.
  EXPECT_TRUE(splash.Start());
  splash.Close();
  EXPECT_FALSE(splash.isVisible());
}

TEST(AboutBox, TitleVersionAndLibrary) {
  CAboutDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "About Corvane");
  EXPECT_TRUE(
      dlg.VersionText().contains(QString::fromStdString(CGlobalFunctions::GetFileVersion())));
  EXPECT_TRUE(dlg.LibraryText().contains("FreeImage"));
  auto* ok = dlg.findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  dlg.show();
  ok->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

class NoDialogs : public IProjectFileDialogs {
 public:
  std::optional<std::string> AskOpenPath(const std::string&) override { return std::nullopt; }
  std::optional<std::string> AskSavePath(const std::string&) override { return std::nullopt; }
};

TEST(CaptionBar, RaisedByAWorkerThreadThroughMessages) {
  testing_support::ScopedEnvironment env;
  CCorvaneAppCore app;
  NoDialogs dialogs;
  {
    CMainFrame frame(app, dialogs);
    frame.show();
    CCaptionBar* bar = frame.CaptionBar();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->Text()->text(), "Errors encountered! See log file for details.");

    std::thread worker([&] { frame.MessageTarget().Post(WM_SHOW_ERROR_BAR, 1); });
    worker.join();
    EXPECT_FALSE(bar->isVisible());  // only once the window's thread handles it
    EXPECT_TRUE(WaitUntil([&] { return bar->isVisible(); }));

    // The frame's own handler would open a file browser; count the signal alone.
    QObject::disconnect(bar, &CCaptionBar::openLogFolder, &frame, nullptr);
    int clicks = 0;
    QObject::connect(bar, &CCaptionBar::openLogFolder, [&] { ++clicks; });
    bar->Button()->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(frame.LogFolder().toStdString(), app.Settings().SysLogPath);

    frame.ShowCaptionBar(false);
    EXPECT_FALSE(bar->isVisible());

    // A blocking send from a worker returns once the window has handled it.
    std::atomic<bool> sent{false};
    std::thread sender([&] {
      frame.MessageTarget().Send(WM_SHOW_ERROR_BAR, 1);
      sent = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return sent.load(); }));
    sender.join();
    EXPECT_TRUE(bar->isVisible());
  }
  theInstrument.Reset();
}

TEST(MainFrame, RibbonCategoriesFollowTheModes) {
  testing_support::ScopedEnvironment env;
  CCorvaneAppCore app;
  NoDialogs dialogs;
  CMainFrame frame(app, dialogs);
  frame.UpdateRibbonCategories();
  EXPECT_EQ(frame.RibbonCategories(), (QStringList{"Home", "Setup", "Image Display"}));
  app.Settings().CalibrationMode = true;
  app.Settings().DebugFlag = true;
  frame.SetDisplayMode(DISPLAY_DATA);
  frame.UpdateRibbonCategories();
  EXPECT_EQ(frame.RibbonCategories(),
            (QStringList{"Home", "Calibration Setup", "Data Display", "Debugging"}));
}

}  // namespace
