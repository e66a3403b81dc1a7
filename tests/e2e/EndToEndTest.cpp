// The whole program as a person runs it, on a private X server: Corvane
// starts with the sample project on the simulated Kestle imager, the
// operator connects and starts the schedule from the ribbon, a frame
// appears in the main display, Stop ends the run, and closing the window
// ends the program cleanly with the frames saved, the project as it was
// and the log closed normally.
#include <gtest/gtest.h>

#include <QAction>

#include "ProgramOperator.h"
#include "SampleProgram.h"
#include "XvfbServer.h"
#include "app/FrameScheduler.h"
#include "app/qt/CorvaneApp.h"
#include "appbase/log/LogFile.h"
#include "hardware/instrument/InstrumentBase.h"
#include "ui/MainFrame.h"
#include "ui/display/ImageDisplayParentCtrl.h"
#include "ui/view/ViewCommands.h"

namespace fs = std::filesystem;

namespace {

TEST(EndToEnd, ConnectRunStopAndCloseTheSampleFromTheRibbon) {
  e2e::XvfbServer x;
  ASSERT_TRUE(x.Running()) << x.Error();
  e2e::SetEnv display("DISPLAY", x.Display());
  e2e::SetEnv platform("QT_QPA_PLATFORM", "xcb");
  e2e::SampleProgram program;

  int exitCode = -1;
  std::string lastStep;
  {
    static char name[] = "corvane";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    e2e::Operator op(app);
    auto frame = [&app] { return app.MainFrame(); };
    auto trigger = [&frame](int id) {
      QAction* action = frame()->CommandAction(id);
      ASSERT_NE(action, nullptr) << id;
      const view::StateSnapshot st = frame()->CommandSnapshot();
      ASSERT_TRUE(action->isEnabled())
          << "command " << id << " is disabled: state " << st.systemState << ", connection "
          << st.connectionState << ", instrument " << st.instrument.exists << "/"
          << st.instrument.settingsValid << ", output " << st.dataOutputValid << ", schedule "
          << st.scheduleValid << "/" << st.mainQueueCount << ", site " << st.siteValid;
      action->trigger();
    };
    op.Then({"the main window with the sample project",
             [&] { return frame() && frame()->isVisible() && frame()->Document(); },
             [&] { trigger(view::ID_CONNECT); }, 30000});
    op.Then({"the instrument to connect",
             [&] { return frame()->GetConnectionState() == kConnected; },
             [&] { trigger(view::ID_RUN); }, 60000});
    op.Then({"a frame in the main display",
             [&] {
               auto* main = frame()->View()->ImageMain();
               return main && main->HasData();
             },
             nullptr, 60000});
    op.Then({"the first frame saved", [&] { return program.SavedFrames() >= 1; },
             [&] { trigger(view::ID_STOP); }, 120000});
    op.Then({"the schedule to stop",
             [&] {
               return frame()->Scheduler()->Scheduler().IsIdle() &&
                      app.GetSystemState() == STATE_STOPPED;
             },
             [&] { frame()->close(); }, 60000});
    op.OnFailure([&program, &app, &frame](const std::string& failure) {
      if (auto log = app.GetLog()) log->Flush();
      CCorvaneView* v = frame() ? frame()->View() : nullptr;
      if (v)
        std::fprintf(
            stderr, "view: mode %d, filters %d, thumbnails %d, last updated %d, main %p has %d\n",
            v->GetDisplayMode(), frame()->Document()->m_filterList.GetCount(), v->ThumbnailCount(),
            v->LastUpdatedIndex(), static_cast<void*>(v->MainDisplay()),
            v->MainDisplay() ? int(v->MainDisplay()->HasData()) : -1);
      std::fprintf(stderr, "the log ends:\n%s", program.LogTail().c_str());
      ADD_FAILURE() << failure;
    });
    op.OnRescue([&frame] {
      if (!frame()) return;
      frame()->Scheduler()->Stop();
      frame()->close();
    });
    op.Start();
    exitCode = app.Run();
    lastStep = op.Failure();
    // The window has gone; the program's instrument is still there.
    auto instrument = theInstrument.Get();
    ASSERT_NE(instrument, nullptr);
    EXPECT_FALSE(instrument->IsConnected()) << "the instrument stayed connected";
    EXPECT_EQ(op.Done(), 5u) << "the program ended early; the log ends:\n" << program.LogTail();
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(exitCode, 0);

  // Nothing lost: the frames are on disk, the project is as it was, the
  // log says the program closed normally, and nobody was asked anything.
  EXPECT_GE(program.SavedFrames(), 1u);
  EXPECT_EQ(testing_support::ReadFile(program.Project()), program.ProjectText());
  std::string log;
  for (const auto& e : fs::directory_iterator(program.Logs()))
    if (e.path().extension() == ".log") log += testing_support::ReadFile(e.path());
  EXPECT_NE(log.find("Successfully disconnected."), std::string::npos)
      << "the close disconnects the instrument";
  EXPECT_NE(log.find("CCorvaneApp::ExitInstance() Application is closing normally."),
            std::string::npos);
  EXPECT_TRUE(program.Prompt().Questions().empty())
      << "asked: " << program.Prompt().Questions().front().text;
}

}  // namespace
