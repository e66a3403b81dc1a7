#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "appbase/log/LogFile.h"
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
  // A last project that did not open is tried again at the next start, once
  // the file may have been mended.
  EXPECT_EQ(env.settings().GetString("Settings", "LastProjectPath", ""), broken.string());
  EXPECT_EQ(env.settings().GetInt("Settings", "LoggingLevel", -1), 2);
}

// A stop that comes while start-up still shows the splash screen ends the
// program once start-up is done, writing the settings, instead of being lost.
TEST(CorvaneApp, StopSignalDuringStartUpIsNotLost) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing_support::ScopedEnvironment env;
  env.settings().WriteInt("Settings", "EnableSplashScreen", 1);
  int argc = 1;
  char name[] = "corvane";
  char* argv[] = {name, nullptr};
  {
    CCorvaneApp app(argc, argv);
    // Stands in for a stop that never comes; the real one must come first.
    QTimer::singleShot(30000, [&app] { app.exit(99); });
    ::raise(SIGTERM);
    EXPECT_EQ(app.Run(), 0);
    auto log = app.GetLog();
    ASSERT_TRUE(log);
    log->Flush();
    std::string text;
    for (const auto& path : log->GetLogFilePaths()) text += testing_support::ReadFile(path);
    EXPECT_NE(text.find("[INFO] CCorvaneApp::Run() Stop signal received."), std::string::npos);
    EXPECT_NE(text.find("CCorvaneApp::ExitInstance() Application is closing normally."),
              std::string::npos);
  }
  EXPECT_EQ(env.settings().GetString("Settings", "StartupOption", ""), "Load last loaded project");
}

// Under a locale that writes a decimal comma the calibration bench's texts
// still read and write with a decimal point. The locale is built for the
// test from the system's locale sources when they are there.
TEST(CorvaneApp, NumbersKeepTheDecimalPointUnderTheUsersLocale) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing_support::TempDir locales;
  std::string command = "localedef -i de_DE -f UTF-8 '" +
                        (locales.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(locales.path() / "de_DE.UTF-8"))
    GTEST_SKIP() << "no de_DE locale can be built here";
  testing_support::ScopedEnvironment env;
  setenv("LOCPATH", locales.path().c_str(), 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  env.settings().WriteString("Calibration", "PSVoltage", "12.3456789");
  int argc = 2;
  char name[] = "corvane", flag[] = "calib";
  char* argv[] = {name, flag, nullptr};
  {
    CCorvaneApp app(argc, argv);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_DOUBLE_EQ(app.Settings().PSVoltage, 12.3456789);
    app.ExitInstance(0);
    app.ClearMainFrame();
  }
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(env.settings().GetString("Calibration", "PSVoltage", ""), "12.345679");
  EXPECT_EQ(env.settings().GetString("Calibration", "PSCurrent", ""), "0.000000");
}

}  // namespace
