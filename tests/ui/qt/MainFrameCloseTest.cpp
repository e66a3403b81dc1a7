// The real main window closing over its real scheduler, with an instrument
// whose disconnect the test holds, and the messages the frame itself shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "app/SchedulerModes.h"
#include "app/project/CorvaneDoc.h"
#include "hardware/devices/SmartMotor.h"
#include "scheduler/SchedulerFakes.h"
#include "scheduler/threads/ScheduleThreadBase.h"
#include "support/TestSupport.h"
#include "ui/MainFrame.h"
#include "ui/QtTestMain.h"
#include "ui/frame/FrameNotices.h"
#include "ui/ribbon/RibbonBar.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = CCloseSequence::State;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// An instrument whose disconnect waits until the test lets it go.
class HeldInstrument : public scheduler_test::FakeInstrument {
 public:
  explicit HeldInstrument(scheduler_test::Trace& trace)
      : FakeInstrument(trace, MODEL_HALDEN, true), m_trace(trace) {}
  bool Disconnect() override {
    entered.Set();
    release.Wait(30s);
    const bool ok = FakeInstrument::Disconnect();
    m_trace.Add("instrument.Disconnect returned");
    return ok;
  }
  platform::Event entered{platform::Event::Reset::Manual};
  platform::Event release{platform::Event::Reset::Manual};

 private:
  scheduler_test::Trace& m_trace;
};

// A run that lasts until the test lets it go, then ends as every mode does.
class HeldMode : public CScheduleThreadBase {
 public:
  HeldMode(CScheduler& owner, SchedulerEventPtr abort, platform::Event& release)
      : CScheduleThreadBase(owner, std::move(abort), "CHeldMode"), m_release(release) {}
  ~HeldMode() override { EndThread(); }
  BOOL StartThread() override {
    return BeginWorker([this] {
      SetRunning(true);
      m_release.Wait(30s);
      FinishRun();
    });
  }

 private:
  platform::Event& m_release;
};

class PathDialogs : public IProjectFileDialogs {
 public:
  std::optional<std::string> AskOpenPath(const std::string&) override { return openPath; }
  std::optional<std::string> AskSavePath(const std::string&) override { return std::nullopt; }
  std::optional<std::string> openPath;
};

class MainFrameTest : public ::testing::Test {
 protected:
  MainFrameTest() {
    app.SetLog(log.log);
    theInstrument.Set(instrument);
    frame = std::make_unique<CMainFrame>(app, dialogs);
    frame->SetDocument(&doc);
    frame->show();
  }
  ~MainFrameTest() override {
    instrument->release.Set();
    runRelease.Set();
    frame.reset();
    RegisterSchedulerModes();
    theInstrument.Reset();
  }

  // Mode 0 becomes a run the test holds.
  void HoldRuns() {
    RegisterModeThread(0, [this](CScheduler& s, SchedulerEventPtr abort) {
      return std::make_unique<HeldMode>(s, std::move(abort), runRelease);
    });
  }
  std::vector<std::string> StatusLines() const {
    std::vector<std::string> lines;
    QListWidget* list = frame->View()->StatusList();
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
  }
  bool HasStatusLine(const std::string& piece) const {
    for (const auto& line : StatusLines())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
  size_t SavePrompts() {
    size_t n = 0;
    for (const auto& q : env.prompt().Questions()) n += q.text.rfind("Save changes to", 0) == 0;
    return n;
  }

  testing_support::ScopedEnvironment env;
  scheduler_test::TestLog log;
  scheduler_test::Trace trace;
  std::shared_ptr<HeldInstrument> instrument = std::make_shared<HeldInstrument>(trace);
  platform::Event runRelease{platform::Event::Reset::Manual};
  CCorvaneAppCore app;
  PathDialogs dialogs;
  CCorvaneDoc doc{app};
  std::unique_ptr<CMainFrame> frame;
};

// Nothing runs and nothing is connected: the save prompt comes at once and
// no disconnect is started.
TEST_F(MainFrameTest, ClosingWhenIdleAndDisconnectedAsksToSaveOnly) {
  doc.SetModifiedFlag(true);
  env.prompt().QueueAnswer(platform::IDNO);
  EXPECT_TRUE(frame->close());
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(SavePrompts(), 1u);
  EXPECT_FALSE(trace.Has("instrument.Disconnect"));
}

// A second close while the close's disconnect runs is refused; the window
// goes only once that worker has ended, and says how it went.
TEST_F(MainFrameTest, ASecondCloseWhileDisconnectingIsRefused) {
  instrument->MarkConnected();
  EXPECT_FALSE(frame->close());
  ASSERT_TRUE(instrument->entered.Wait(10s)) << "the close did not disconnect";
  EXPECT_EQ(frame->CloseState(), State::Disconnecting);
  EXPECT_FALSE(frame->close());
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(trace.Has("instrument.Disconnect returned"));

  instrument->release.Set();
  ASSERT_TRUE(WaitUntil([&] { return !frame->isVisible(); })) << "the window did not close";
  EXPECT_TRUE(trace.Has("instrument.Disconnect returned"));
  EXPECT_TRUE(frame->Scheduler()->IsIdle());
  EXPECT_EQ(frame->CloseState(), State::Closed);
  EXPECT_TRUE(HasStatusLine("Successfully disconnected."));
  EXPECT_TRUE(log.Contains("Successfully disconnected."));
}

// Destroyed while the close's disconnect runs (the program ends on a
// signal), the window waits for that worker before anything goes.
TEST_F(MainFrameTest, TheWindowOutlivesTheDisconnect) {
  instrument->MarkConnected();
  EXPECT_FALSE(frame->close());
  ASSERT_TRUE(instrument->entered.Wait(10s)) << "the close did not disconnect";
  std::atomic<bool> destroying{false};
  std::thread releaser([&] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!destroying && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    instrument->release.Set();
  });
  destroying = true;
  frame.reset();
  EXPECT_TRUE(trace.Has("instrument.Disconnect returned"));
  releaser.join();
}

// A disconnect that leaves the instrument connected says so, and the
// window still closes.
TEST_F(MainFrameTest, AFailedDisconnectIsReportedAndTheWindowCloses) {
  instrument->MarkConnected();
  instrument->disconnectResult = false;
  instrument->release.Set();
  EXPECT_FALSE(frame->close());
  ASSERT_TRUE(WaitUntil([&] { return !frame->isVisible(); })) << "the window did not close";
  EXPECT_TRUE(HasStatusLine("Error disconnecting! Still connected: the instrument."));
  EXPECT_FALSE(HasStatusLine("Successfully disconnected."));
}

// "Stop" while the close waits for the run to end does not drop the close.
TEST_F(MainFrameTest, AStopDuringTheCloseKeepsTheClose) {
  HoldRuns();
  ASSERT_TRUE(frame->StartSchedule(0, false, false));
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(frame->CloseState(), State::Stopping);
  frame->Scheduler()->Stop();  // the "Stop" command
  runRelease.Set();
  ASSERT_TRUE(WaitUntil([&] { return !frame->isVisible(); }))
      << "the close was dropped by the stop";
  EXPECT_TRUE(frame->Scheduler()->IsIdle());
}

// After a cancelled save prompt a run is started: the next close stops it
// before it asks to save again.
TEST_F(MainFrameTest, ACloseAfterACancelledSavePromptStopsANewRun) {
  doc.SetModifiedFlag(true);
  env.prompt().QueueAnswer(platform::IDCANCEL);
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(SavePrompts(), 1u);
  EXPECT_TRUE(frame->isVisible());

  HoldRuns();
  ASSERT_TRUE(frame->StartSchedule(0, false, false));
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(frame->CloseState(), State::Stopping);
  EXPECT_EQ(SavePrompts(), 1u);
  env.prompt().QueueAnswer(platform::IDNO);
  runRelease.Set();
  ASSERT_TRUE(WaitUntil([&] { return !frame->isVisible(); })) << "the window did not close";
  EXPECT_EQ(SavePrompts(), 2u);
  EXPECT_TRUE(frame->Scheduler()->IsIdle());
}

// The filter wheel motor's fatal error reaches the window's status list
// and the log; the window is the motor's target only while it lives.
TEST_F(MainFrameTest, TheMotorsFatalErrorReachesTheOperator) {
  ASSERT_EQ(GetSmartMotorFatalTarget(), &frame->MessageTarget());
  std::thread motor([&] { GetSmartMotorFatalTarget()->Post(platform::WM_MOTOR_FATAL); });
  motor.join();
  ASSERT_TRUE(WaitUntil([&] { return HasStatusLine("filter wheel motor reported a fatal error"); }))
      << "no status line";
  EXPECT_TRUE(log.Contains("The filter wheel motor reported a fatal error."));
  frame.reset();
  EXPECT_EQ(GetSmartMotorFatalTarget(), nullptr);
}

// A project file that cannot be read is reported with a message and a log
// line, and the open project stays.
TEST_F(MainFrameTest, AProjectThatCannotBeOpenedIsReportedAndTheOpenOneStays) {
  const fs::path good = env.root() / "good.crv";
  doc.m_filterList.AddFilter(630.0, "F1", "red line");
  ASSERT_TRUE(doc.OnSaveDocument(good.string()));
  dialogs.openPath = good.string();
  frame->OnFileOpen();
  ASSERT_EQ(doc.GetPathName(), good.string());
  EXPECT_TRUE(env.prompt().Questions().empty());
  const std::string goodBytes = testing_support::ReadFile(good);

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", goodBytes.substr(0, goodBytes.size() / 2)},
      {"not XML", "this is not a project\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = env.root() / (std::string(c.name) + ".crv");
    testing_support::WriteFile(bad, c.bytes);
    const size_t asked = env.prompt().Questions().size();
    dialogs.openPath = bad.string();
    frame->OnFileOpen();
    auto questions = env.prompt().Questions();
    ASSERT_EQ(questions.size(), asked + 1);
    EXPECT_NE(questions.back().text.find("Could not open the project \"" + bad.string() + "\""),
              std::string::npos)
        << questions.back().text;
    EXPECT_TRUE(log.Contains("CMainFrame::OnFileOpen() Could not open the project \"" +
                             bad.string() + "\""));
    EXPECT_EQ(doc.GetPathName(), good.string());
    EXPECT_EQ(doc.m_filterList.GetCount(), 1);
  }
  // A version that does not read: the one box that says so, not a second
  // one stacked over it.
  {
    const fs::path bad = env.root() / "bad-version.crv";
    testing_support::WriteFile(
        bad,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings><Version>one.two</Version>"
        "</Settings>\n");
    const size_t before = env.prompt().Questions().size();
    dialogs.openPath = bad.string();
    frame->OnFileOpen();
    auto questions = env.prompt().Questions();
    ASSERT_EQ(questions.size(), before + 1);
    EXPECT_EQ(questions.back().text, "FATAL ERROR.\nSee System Log for details.");
    EXPECT_TRUE(log.Contains("CMainFrame::OnFileOpen() Could not open the project \"" +
                             bad.string() + "\""));
    EXPECT_EQ(doc.GetPathName(), good.string());
  }
  // A cancelled file dialog is no failure.
  size_t asked = env.prompt().Questions().size();
  dialogs.openPath.reset();
  app.GetRecentFiles()->Add((env.root() / "empty.crv").string());
  frame->OnFileOpen();  // also refreshes the recent list
  EXPECT_EQ(env.prompt().Questions().size(), asked);

  // The same from the recent list, whose entry then goes.
  QMenu* recent = frame->Ribbon()->RecentMenu();
  ASSERT_FALSE(recent->actions().isEmpty());
  ASSERT_TRUE(recent->actions().front()->text().contains("empty.crv"));
  recent->actions().front()->trigger();
  auto questions = env.prompt().Questions();
  ASSERT_EQ(questions.size(), asked + 1);
  EXPECT_NE(questions.back().text.find("empty.crv"), std::string::npos);
  EXPECT_TRUE(log.Contains("CMainFrame::OnOpenRecentFile() Could not open the project"));
  EXPECT_EQ(doc.GetPathName(), good.string());
  for (QAction* a : frame->Ribbon()->RecentMenu()->actions())
    EXPECT_FALSE(a->text().contains("empty.crv"));
}

// "Open Log Folder" where the desktop cannot open folders shows the path.
TEST_F(MainFrameTest, TheLogFolderIsShownWhenTheDesktopCannotOpenIt) {
  const std::string folder = (env.root() / "logs" / "here").string();
  app.Settings().SysLogPath = folder;
  struct Case {
    const char* name;
    bool opens;
    bool told;
  } cases[] = {{"the desktop opens it", true, false}, {"no launcher", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> launched;
    FolderLauncher previous = SetFolderLauncher([&](const std::string& f) {
      launched.push_back(f);
      return c.opens;
    });
    const size_t asked = env.prompt().Questions().size();
    frame->OpenLogFolder();
    SetFolderLauncher(previous);
    EXPECT_EQ(launched, (std::vector<std::string>{folder}));
    EXPECT_TRUE(fs::is_directory(folder));
    auto questions = env.prompt().Questions();
    ASSERT_EQ(questions.size(), asked + (c.told ? 1 : 0));
    if (c.told) {
      EXPECT_NE(questions.back().text.find(folder), std::string::npos);
    }
  }
}

}  // namespace
