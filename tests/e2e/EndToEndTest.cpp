// The whole program as a person runs it, on a private X server: Corvane
// starts with the sample project on the simulated Kestle imager, the
// operator connects and starts the schedule from the ribbon, a frame
// appears in the main display, Stop ends the run, and closing the window
// ends the program cleanly with the frames saved, the project as it was
// and the log closed normally.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <functional>

#include "ProgramOperator.h"
#include "SampleProgram.h"
#include "XvfbServer.h"
#include "app/FrameScheduler.h"
#include "app/qt/CorvaneApp.h"
#include "appbase/log/LogFile.h"
#include "hardware/instrument/InstrumentBase.h"
#include "ui/MainFrame.h"
#include "ui/display/ImageDisplayParentCtrl.h"
#include "ui/frame/CloseSequence.h"
#include "ui/view/ViewCommands.h"

namespace fs = std::filesystem;

namespace {

// Runs a ribbon command as a click would; it must be enabled.
void Trigger(CMainFrame& frame, int id) {
  QAction* action = frame.CommandAction(id);
  ASSERT_NE(action, nullptr) << id;
  const view::StateSnapshot st = frame.CommandSnapshot();
  ASSERT_TRUE(action->isEnabled())
      << "command " << id << " is disabled: state " << st.systemState << ", connection "
      << st.connectionState << ", instrument " << st.instrument.exists << "/"
      << st.instrument.settingsValid << ", output " << st.dataOutputValid << ", schedule "
      << st.scheduleValid << "/" << st.mainQueueCount << ", site " << st.siteValid;
  action->trigger();
}

std::string LogText(const e2e::SampleProgram& program) {
  std::string log;
  for (const auto& e : fs::directory_iterator(program.Logs()))
    if (e.path().extension() == ".log") log += testing_support::ReadFile(e.path());
  return log;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// After a failure: stop the run and close the window.
void EndAsAPersonWould(CCorvaneApp& app) {
  CMainFrame* frame = app.MainFrame();
  if (!frame) return;
  frame->Scheduler()->Stop();
  frame->close();
}

// The window has gone; the program's instrument is still there.
void ExpectInstrumentDisconnected() {
  auto instrument = theInstrument.Get();
  ASSERT_NE(instrument, nullptr);
  EXPECT_FALSE(instrument->IsConnected()) << "the instrument stayed connected";
}

// Nothing lost: the frames are on disk, the project is as it was, the log
// says the program closed normally, and nobody was asked anything.
void ExpectNothingLost(e2e::SampleProgram& program) {
  EXPECT_GE(program.SavedFrames(), 1u);
  EXPECT_EQ(testing_support::ReadFile(program.Project()), program.ProjectText());
  const std::string log = LogText(program);
  EXPECT_NE(log.find("Successfully disconnected."), std::string::npos)
      << "the close disconnects the instrument";
  EXPECT_NE(log.find("CCorvaneApp::ExitInstance() Application is closing normally."),
            std::string::npos);
  EXPECT_TRUE(program.Prompt().Questions().empty())
      << "asked: " << program.Prompt().Questions().front().text;
}

// The program on a private X server with the sample project.
class EndToEnd : public ::testing::Test {
 protected:
  // The operator connects from the ribbon and starts the schedule.
  static void ConnectAndRun(e2e::Operator& op, std::function<CMainFrame*()> frame) {
    op.Then({"the main window with the sample project",
             [frame] { return frame() && frame()->isVisible() && frame()->Document(); },
             [frame] { Trigger(*frame(), view::ID_CONNECT); }, 30000});
    op.Then({"the instrument to connect",
             [frame] { return frame()->GetConnectionState() == kConnected; },
             [frame] { Trigger(*frame(), view::ID_RUN); }, 60000});
  }

  void Report(CCorvaneApp& app, const std::string& failure) {
    if (auto log = app.GetLog()) log->Flush();
    std::fprintf(stderr, "the log ends:\n%s", program.LogTail().c_str());
    ADD_FAILURE() << failure;
  }
  // Runs the program until its window has gone, each of the `steps` taken.
  void RunToTheEnd(CCorvaneApp& app, e2e::Operator& op, size_t steps) {
    op.OnRescue([&app] { EndAsAPersonWould(app); });
    op.Start();
    exitCode = app.Run();
    lastStep = op.Failure();
    ExpectInstrumentDisconnected();
    EXPECT_EQ(op.Done(), steps) << "the program ended early; the log ends:\n" << program.LogTail();
  }

  e2e::XvfbServer x;
  e2e::SetEnv display{"DISPLAY", x.Display()};
  e2e::SetEnv platform{"QT_QPA_PLATFORM", "xcb"};
  e2e::SampleProgram program;
  char name[8] = "corvane";
  char* argv[2] = {name, nullptr};
  int exitCode = -1;
  std::string lastStep;  // what the operator still waited for
};

TEST_F(EndToEnd, ConnectRunStopAndCloseTheSampleFromTheRibbon) {
  ASSERT_TRUE(x.Running()) << x.Error();
  {
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    e2e::Operator op(app);
    auto frame = [&app] { return app.MainFrame(); };
    ConnectAndRun(op, frame);
    auto trigger = [&frame](int id) { Trigger(*frame(), id); };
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
    op.OnFailure([this, &app, &frame](const std::string& failure) {
      CCorvaneView* v = frame() ? frame()->View() : nullptr;
      if (v)
        std::fprintf(
            stderr, "view: mode %d, filters %d, thumbnails %d, last updated %d, main %p has %d\n",
            v->GetDisplayMode(), frame()->Document()->m_filterList.GetCount(), v->ThumbnailCount(),
            v->LastUpdatedIndex(), static_cast<void*>(v->MainDisplay()),
            v->MainDisplay() ? int(v->MainDisplay()->HasData()) : -1);
      Report(app, failure);
    });
    RunToTheEnd(app, op, 5);
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(exitCode, 0);

  ExpectNothingLost(program);
}

// A service manager stops the program while the schedule runs: SIGTERM
// ends it as closing the window does, without anyone there. The run is
// stopped and the instrument disconnected before the window goes; a second
// signal on the way out changes nothing.
TEST_F(EndToEnd, StopSignalDuringARunEndsTheProgramCleanly) {
  ASSERT_TRUE(x.Running()) << x.Error();
  {
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    e2e::Operator op(app);
    auto frame = [&app] { return app.MainFrame(); };
    ConnectAndRun(op, frame);
    op.Then({"the first frame saved", [&] { return program.SavedFrames() >= 1; },
             [&] {
               // The project is modified: the warning is logged, nothing asked.
               frame()->Document()->SetModifiedFlag(true);
               ASSERT_FALSE(frame()->Scheduler()->Scheduler().IsIdle());
               std::raise(SIGTERM);
               // The first signal is taken before the second is raised.
               QElapsedTimer taken;
               taken.start();
               while (frame()->CloseState() == CCloseSequence::State::Open &&
                      taken.elapsed() < 10000)
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
               ASSERT_NE(frame()->CloseState(), CCloseSequence::State::Open)
                   << "the stop signal did not start the close within 10 s";
               std::raise(SIGTERM);
             },
             120000});
    op.OnFailure([this, &app](const std::string& failure) { Report(app, failure); });
    RunToTheEnd(app, op, 3);
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(exitCode, 0);

  ExpectNothingLost(program);
  const std::string log = LogText(program);
  EXPECT_EQ(Count(log, "CCorvaneApp::Run() Stop signal received."), 1u) << log;
  EXPECT_EQ(Count(log, "CCorvaneApp::Run() Unsaved changes of the project are not saved."), 1u);
}

}  // namespace
