#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>

#include "app/log/LogFile.h"
#include "app/qt/CorvaneApp.h"
#include "hardware/instrument/InstrumentBase.h"
#include "support/TestSupport.h"
#include "ui/MainFrame.h"

namespace {

// The real application on the offscreen platform: it comes up with its
// window and a new project, and goes down writing its settings.
TEST(CorvaneApp, StartsAndExitsOnTheOffscreenPlatform) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing_support::ScopedEnvironment env;
  auto broken = env.root() / "broken.crv";
  testing_support::WriteFile(broken, "not a project");
  env.settings().WriteString("Settings", "LastProjectPath", broken.string());

  int argc = 2;
  char name[] = "corvane", flag[] = "debug";
  char* argv[] = {name, flag, nullptr};
  {
    CCorvaneApp app(argc, argv);
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->Document(), app.GetDocument());
    EXPECT_TRUE(app.Settings().DebugFlag);
    EXPECT_TRUE(frame->RibbonCategories().contains("Debugging"));
    // The last project did not load: the error raises the bar once the
    // window handles its messages.
    QElapsedTimer timer;
    timer.start();
    while (!frame->CaptionBar()->isVisible() && timer.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(frame->CaptionBar()->isVisible());
    EXPECT_EQ(app.GetDocument()->GetPathName(), "");

    // A stop signal ends the event loop without asking anything.
    app.GetDocument()->SetModifiedFlag();
    QTimer::singleShot(200, [] { ::raise(SIGTERM); });
    EXPECT_EQ(app.exec(), 0);
    auto log = app.GetLog();
    log->Flush();
    std::string text;
    for (const auto& path : log->GetLogFilePaths()) text += testing_support::ReadFile(path);
    EXPECT_NE(text.find("[INFO] CCorvaneApp::Run() Stop signal received."), std::string::npos);
    EXPECT_NE(text.find("[WARN] CCorvaneApp::Run() Unsaved changes of the project are not saved."),
              std::string::npos);

    EXPECT_EQ(app.ExitInstance(0), 0);
    app.ClearMainFrame();
  }
  EXPECT_FALSE(theInstrument);
  EXPECT_EQ(env.settings().GetString("Settings", "LastProjectPath", ""), broken.string());
  EXPECT_EQ(env.settings().GetInt("Settings", "LoggingLevel", -1), 2);
}

}  // namespace
