#pragma once
// What the end-to-end tests share: ribbon clicks as a person makes them, the
// log, the ending after a failure, and the fixture that runs the program on
// a private X server with a sample project.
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

namespace e2e {

namespace fs = std::filesystem;

// Runs a ribbon command as a click would; it must be enabled.
inline void Trigger(CMainFrame& frame, int id) {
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

inline std::string LogText(const e2e::SampleProgram& program) {
  std::string log;
  for (const auto& e : fs::directory_iterator(program.Logs()))
    if (e.path().extension() == ".log") log += testing_support::ReadFile(e.path());
  return log;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// After a failure: stop the run and close the window.
inline void EndAsAPersonWould(CCorvaneApp& app) {
  CMainFrame* frame = app.MainFrame();
  if (!frame) return;
  frame->Scheduler()->Stop();
  frame->close();
}

// The window has gone; the program's instrument is still there.
inline void ExpectInstrumentDisconnected() {
  auto instrument = theInstrument.Get();
  ASSERT_NE(instrument, nullptr);
  EXPECT_FALSE(instrument->IsConnected()) << "the instrument stayed connected";
}

// The log says the program closed normally, and nobody was asked anything.
inline void ExpectClosedNormally(e2e::SampleProgram& program) {
  EXPECT_NE(LogText(program).find("CCorvaneApp::ExitInstance() Application is closing normally."),
            std::string::npos);
  EXPECT_TRUE(program.Prompt().Questions().empty())
      << "asked: " << program.Prompt().Questions().front().text;
}

// Nothing lost: the frames are on disk, the project is as it was, the close
// disconnected the instrument and the program closed normally.
inline void ExpectNothingLost(e2e::SampleProgram& program) {
  EXPECT_GE(program.SavedFrames(), 1u);
  EXPECT_EQ(testing_support::ReadFile(program.Project()), program.ProjectText());
  EXPECT_NE(LogText(program).find("Successfully disconnected."), std::string::npos)
      << "the close disconnects the instrument";
  ExpectClosedNormally(program);
}

// The program on a private X server with a sample project.
class EndToEndBase : public ::testing::Test {
 protected:
  explicit EndToEndBase(e2e::Sample sample) : program(false, sample) {}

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

}  // namespace e2e
