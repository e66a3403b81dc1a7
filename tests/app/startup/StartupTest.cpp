/*
 * Runs the application's start-up, its running state and its exit against fake windows, and checks
 * what it asks of them and what it leaves in the log, the settings store and the project folders.
 * The fakes write their calls to one shared journal, while messages posted to the main frame
 * collect in a target of their own. A test stores its settings and files first, because start-up
 * reads them, then starts the application and looks at the journal, messages and log. The
 * application has to go before the windows and the environment it uses. The last two tests check
 * the auto-run mode and the splash animation by themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "app/CorvaneAppCore.h"
#include "app/SplashAnimation.h"
#include "app/WrittenFolders.h"
#include "appbase/log/LogFile.h"
#include "cameras/base/CameraContext.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/instrument/ShutterBox.h"
#include "platform/FileUtil.h"
#include "support/ProcessIds.h"
#include "support/TestSupport.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Records what start-up asks of the windows, in order.
struct Journal {
  // Calls also come from the auto-run thread while the test thread looks at the list.
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& call) {
    std::lock_guard guard(lock);
    calls.push_back(call);
  }
  // Returns a copy and leaves the list as it is, so a later call gives the earlier entries again.
  // A test that wants a fresh start has to clear the list itself.
  std::vector<std::string> Take() {
    std::lock_guard guard(lock);
    return calls;
  }
};

class FakeSplash : public ISplashScreen {
 public:
  explicit FakeSplash(Journal& j) : m_j(j) {}
  void SetText(int position, const std::string& text) override {
    m_j.Add("splash " + std::to_string(position) + " " + text);
  }
  void Animate(int start, int end, int steps) override {
    m_j.Add("animate " + std::to_string(start) + "-" + std::to_string(end) + "/" +
            std::to_string(steps));
  }
  void Close() override { m_j.Add("splash close"); }

 private:
  // A reference to the journal of the windows object, which must therefore outlive the splash.
  Journal& m_j;
};

class FakeFrame : public IMainFrame {
 public:
  explicit FakeFrame(Journal& j) : m_j(j) {}
  // A null document gets its own text, so a detach cannot pass for the document being set.
  void SetDocument(CCorvaneDoc* doc) override { m_j.Add(doc ? "SetDocument" : "SetDocument null"); }
  void UpdateRibbonCategories() override { m_j.Add("UpdateRibbonCategories"); }
  void ShowCaptionBar(bool show) override { m_j.Add(show ? "caption bar on" : "caption bar off"); }
  void ShowMaximized() override { m_j.Add("ShowMaximized"); }
  platform::MessageTarget& MessageTarget() override { return messages; }
  void SetDisplayMode(int mode) override { m_j.Add("SetDisplayMode " + std::to_string(mode)); }
  void SetFilterCount(int count) override { m_j.Add("SetFilterCount " + std::to_string(count)); }
  void CreateDisplayControls() override { m_j.Add("CreateDisplayControls"); }
  void OnHomeConnect() override { m_j.Add("OnHomeConnect"); }
  // Not journaled: the test answers for the connection by setting the value itself.
  int GetConnectionState() override { return connectionState; }
  unsigned GetFailedConnectCount() override { return failedConnects; }
  // Accepts any start and adds a word for each flag that is set: mode 0 without flags gives
  // "StartSchedule 0", with both it gives "StartSchedule 0 calib all".
  bool StartSchedule(int mode, bool calibration, bool disconnectAll) override {
    m_j.Add("StartSchedule " + std::to_string(mode) + (calibration ? " calib" : "") +
            (disconnectAll ? " all" : ""));
    return true;
  }
  testing_support::RecordingMessageTarget messages;
  // Atomic, as is the count below, because the test thread changes them while the auto-run thread
  // reads them.
  std::atomic<int> connectionState{0};
  std::atomic<unsigned> failedConnects{0};

 private:
  Journal& m_j;
};

class FakeWindows : public IAppWindows {
 public:
  std::unique_ptr<ISplashScreen> StartSplash() override {
    journal.Add("splash start");
    return std::make_unique<FakeSplash>(journal);
  }
  IMainFrame* CreateMainFrame(CCorvaneDoc&) override {
    journal.Add("CreateMainFrame");
    // The call is journaled before it fails, so a failed creation shows in the order too.
    if (failFrame) return nullptr;
    // The frame belongs to this object and the application gets a bare pointer. Creating another
    // frame destroys the one before, so a test that starts twice has to be finished with the
    // first.
    frame = std::make_unique<FakeFrame>(journal);
    return frame.get();
  }
  // Records the wait without waiting, so a start with the splash costs no real time.
  void Sleep(int ms) override { journal.Add("sleep " + std::to_string(ms)); }
  Journal journal;
  std::unique_ptr<FakeFrame> frame;
  bool failFrame = false;
};

class Startup : public ::testing::Test {
 protected:
  // Takes the application down while the windows and the environment still exist, then empties the
  // global instrument so that the next test starts without one. A test may have reset the
  // application already; a second reset does nothing.
  ~Startup() override {
    app.reset();
    theInstrument.Reset();
  }
  bool Init(std::vector<const char*> args = {}) {
    // The program's name goes first, as in a real argument list, so a test passes just the flags.
    args.insert(args.begin(), "corvane");
    return app->InitInstance(windows, static_cast<int>(args.size()), args.data());
  }
  // Flushes first so that waiting lines are in the files, then joins the text of all the log's
  // files, as the log may be spread over several. Without a log the result is empty.
  std::string LogText() {
    auto log = app->GetLog();
    if (!log) return "";
    log->Flush();
    std::string text;
    for (const auto& path : log->GetLogFilePaths()) text += ReadFile(path);
    return text;
  }
  // Declared first and so destroyed last, after the application and the windows.
  testing_support::ScopedEnvironment env;
  FakeWindows windows;
  std::unique_ptr<CCorvaneAppCore> app = std::make_unique<CCorvaneAppCore>();
};

// Nothing is stored, so the splash is on by default and there is no last project to load. The bar
// moves 0 to 35, 35 to 60 and 60 to 95 before "Done." at 100. The main frame is created while the
// splash is up, but shown only after the splash has closed.
TEST_F(Startup, OrderWithTheSplashAndANewProject) {
  ASSERT_TRUE(Init());
  EXPECT_EQ(windows.journal.Take(),
            (std::vector<std::string>{
                "splash start", "splash 0 Loading settings from registry ...", "animate 0-35/3",
                "sleep 500", "splash 35 Initializing libraries ...", "animate 35-60/4", "sleep 500",
                "CreateMainFrame", "splash 60 Loading previous project ...", "animate 60-95/3",
                "SetDisplayMode 0", "SetFilterCount 0", "CreateDisplayControls", "splash 100 Done.",
                "sleep 500", "splash close", "UpdateRibbonCategories",

                "ShowMaximized", "SetDocument"}));
  EXPECT_EQ(app->GetSystemState(), STATE_STOPPED);
  EXPECT_EQ(theApp, app.get());
  EXPECT_EQ(CCorvaneDoc::GetDoc(), app->GetDocument());
  EXPECT_NE(CCorvaneDoc::GetDoc(), nullptr);
  ASSERT_TRUE(theInstrument);  // the new project's instrument
  EXPECT_EQ(theInstrument.Get()->GetInstrumentSettings().Type, TYPE_UNKNOWN);
  // The type is unknown, and a shutter box is what such a project gets.
  EXPECT_NE(dynamic_cast<CShutterBox*>(theInstrument.Get().get()), nullptr);
  std::string log = LogText();
  EXPECT_NE(log.find("[INFO] CCorvaneApp::InitInstance() Corvane Version = "), std::string::npos);
  // No last project: nothing about one.
  EXPECT_EQ(log.find("last project"), std::string::npos);

  // The exit code passed in is handed back.
  EXPECT_EQ(app->ExitInstance(3), 3);
  log = LogText();
  EXPECT_NE(log.rfind("CCorvaneApp::ExitInstance() Application is closing normally.\r\n"),
            std::string::npos);
  // The exit wrote the "Settings" section, defaults included. "Calibration" stays empty because
  // this start had no calib flag.
  EXPECT_EQ(env.settings().GetString("Settings", "StartupOption", ""), "Load last loaded project");
  EXPECT_EQ(env.settings().GetInt("Settings", "MaxLogSize", 0), 0x500000);
  EXPECT_TRUE(env.settings().Keys("Calibration").empty());

  // The instrument goes before the application object.
  std::weak_ptr<CInstrumentBase> instrument = theInstrument.Get();
  app.reset();
  EXPECT_TRUE(instrument.expired());
  EXPECT_EQ(theApp, nullptr);
  EXPECT_EQ(CCorvaneDoc::GetDoc(), nullptr);
}

TEST_F(Startup, SplashOffMeansNoSplashAndNoSleeps) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  env.settings().WriteString("Settings", "StartupOption", "Start a new project");
  // The path leads nowhere on purpose: with the new-project option it must not even be tried, so
  // no failure line may appear in the log.
  env.settings().WriteString("Settings", "LastProjectPath", "/no/such/project.crv");
  ASSERT_TRUE(Init());
  for (const auto& call : windows.journal.Take()) {
    EXPECT_EQ(call.find("splash"), std::string::npos) << call;
    EXPECT_EQ(call.find("sleep"), std::string::npos) << call;
  }
  // Any start-up option but "Load last loaded project" starts a new project.
  EXPECT_EQ(LogText().find("Load last loaded project failed"), std::string::npos);
}

TEST_F(Startup, LastProjectLoadsAndMissingOneWarns) {
  auto project = env.root() / "last.crv";
  // A small project with one filter, which accounts for the filter count of 1 below. It gives
  // display mode 1, where the empty new project gave 0.
  WriteFile(project,
            "<Settings><Version>1.4.0</Version><InstrumentSettings><Model>pellor</Model>"
            "<Type>multi</Type><Version>legacy</Version></InstrumentSettings><Filters><Filter1>"
            "<Label>A</Label></Filter1></Filters></Settings>");
  env.settings().WriteString("Settings", "LastProjectPath", project.string());
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  ASSERT_TRUE(Init());
  EXPECT_EQ(app->GetDocument()->GetPathName(), project.string());
  EXPECT_EQ(app->GetDocument()->m_filterList.GetCount(), 1);
  EXPECT_EQ(theInstrument.Get()->GetModel(), MODEL_PELLOR);
  auto calls = windows.journal.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetDisplayMode 1"), calls.end());
  EXPECT_NE(LogText().find("[INFO] CCorvaneApp::InitInstance() Loaded last project: \"" +
                           project.string() + "\""),
            std::string::npos);
  // A project loaded at start-up also goes to the front of the recent files.
  EXPECT_EQ(app->GetRecentFiles()->Paths().front(), project.string());

  // Gone the next time: a warning and a new project.
  app->ExitInstance();
  app.reset();
  // The store still names the project, so the second start looks for a file that is no longer
  // there.
  std::filesystem::remove(project);
  app = std::make_unique<CCorvaneAppCore>();
  ASSERT_TRUE(Init());
  EXPECT_EQ(app->GetDocument()->GetPathName(), "");
  EXPECT_NE(LogText().find("[WARN] CCorvaneApp::InitInstance() Load last loaded project failed. "
                           "Path does not exist."),
            std::string::npos);
}

// A Corvane that died while it saved its settings or its project left a
// temporary file beside them: the next start removes it, not one that a
// running process is writing, nor anything else.
TEST_F(Startup, TemporaryFilesOfEndedProcessesBesideSettingsAndProjectGo) {
  const auto projectFolder = env.root() / "site";
  const auto project = projectFolder / "last.crv";
  WriteFile(project, "<Settings><Version>1.4.0</Version></Settings>");
  // Start-up finds the project's folder through this path, so it has to be stored before the start
  // for that folder to be swept.
  env.settings().WriteString("Settings", "LastProjectPath", project.string());
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  const auto settingsFolder = env.settings().Path().parent_path();
  // The id of a process that has ended: files whose names carry it are left over.
  const pid_t ended = testing_support::EndedProcessId();
  // Covers both folders, and in the project's folder a second form of name as well, built from the
  // file's own name, the process id and a number.
  const std::vector<std::filesystem::path> stale = {
      settingsFolder / platform::TemporaryFileName(ended, 3),
      projectFolder / platform::TemporaryFileName(ended, 0),
      projectFolder / (".last.crv." + std::to_string(ended) + "-1")};
  // The ids of this process and of its parent both belong to running processes, so their files
  // must stay. The plain text file shows that an ordinary name is left alone.
  const std::vector<std::filesystem::path> kept = {
      settingsFolder / platform::TemporaryFileName(getpid(), 1u << 30),
      projectFolder / platform::TemporaryFileName(getppid(), 0), projectFolder / "notes.txt"};
  for (const auto& f : stale) WriteFile(f, "partial");
  for (const auto& f : kept) WriteFile(f, "keep");
  ASSERT_TRUE(Init());
  for (const auto& f : stale) {
    EXPECT_FALSE(std::filesystem::exists(f)) << f;
    EXPECT_NE(LogText().find("[INFO] CCorvaneApp::InitInstance() Removed the temporary file \"" +
                             f.string() + "\" of a process that no longer runs."),
              std::string::npos)
        << f;
  }
  for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

// A Corvane killed while it saved a frame left a temporary file in that
// hour's image folder, which no later run writes into again: the next start
// sweeps every folder written since the last clean exit. This start records
// the folders it writes in, and its clean exit lets the list go.
TEST_F(Startup, TemporaryFilesInFoldersWrittenSinceTheLastCleanExitGo) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  const auto hour = env.root() / "images" / "2026" / "12" / "27" / "19";
  const auto stale = hour / platform::TemporaryFileName(testing_support::EndedProcessId(), 7);
  const auto frame = hour / "SAMPLE_20261227_190000_RED.png";
  WriteFile(stale, "half a frame");
  WriteFile(frame, "a whole frame");
  // What the killed process had recorded.
  const auto journal = CWrittenFolders::JournalFor(env.settings().Path());
  WriteFile(journal, hour.string() + "\n");
  ASSERT_TRUE(Init());
  EXPECT_FALSE(std::filesystem::exists(stale));
  // The finished image lies in the swept folder too and stays, because its name is not that of a
  // temporary file.
  EXPECT_TRUE(std::filesystem::exists(frame));
  EXPECT_NE(LogText().find("Removed the temporary file \"" + stale.string() + "\""),
            std::string::npos);

  // Written now: recorded, for a start after a crash of this process.
  const auto later = env.root() / "images" / "2026" / "12" / "27" / "20";
  std::filesystem::create_directories(later);
  ASSERT_TRUE(platform::WriteFileAtomically(later / "SAMPLE_20261227_200000_RED.png", "frame"));
  // The line break belongs to the search, so the entry must end with this folder and not merely
  // begin with it.
  EXPECT_NE(ReadFile(journal).find(later.string() + "\n"), std::string::npos) << ReadFile(journal);
  app->ExitInstance();
  EXPECT_FALSE(std::filesystem::exists(journal)) << "a clean exit leaves nothing to sweep";
}

// A broken file at start-up (a settings store or a last project that does
// not parse, is cut short or holds a bad version) never goes silently: the
// log has an error (the caption bar), the status list says what and why,
// and nothing the operator set is lost. An unreadable store is kept beside
// the new one under a name that says so; a last project that did not open
// stays the last project, so the next start (a restart after a crash too)
// tries it again once it is mended.
TEST(StartupBrokenFiles, AreReportedAndKept) {
  // AutoRestartOnCrash is 1 here while its default is off, so finding 1 after the run shows that
  // the store was kept and not built anew. The mark @PROJECT@ gives way to the project's path once
  // that is known.
  const std::string goodStore =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n  <Section name=\"Settings\">\n"
      "    <Value name=\"AutoRestartOnCrash\" type=\"dword\">1</Value>\n"
      "    <Value name=\"EnableSplashScreen\" type=\"dword\">0</Value>\n"
      "    <Value name=\"LastProjectPath\" type=\"string\">@PROJECT@</Value>\n"
      "  </Section>\n</Settings>\n";
  const std::string goodProject =
      "<Settings><Version>1.4.0</Version><InstrumentSettings><Model>kestle</Model>"
      "<Type>multi</Type><Version>kestle</Version></InstrumentSettings></Settings>";
  // Three cases break the store and three the project. With a broken store the project file is
  // good but is not opened, since its path cannot be read; so the document has no path in either
  // group.
  const struct {
    const char* what;
    std::string store;    // empty: a good store naming the project
    std::string project;  // the last project's file
    const char* logged;   // in the error line
    const char* status;   // at the start of the status line
  } cases[] = {
      {"a settings store that is not XML", "this is not XML at all\n", goodProject,
       "could not be read (", "The settings could not be read ("},
      {"a settings store cut short", goodStore.substr(0, goodStore.size() / 2), goodProject,
       "could not be read (", "The settings could not be read ("},
      {"a settings store of another shape", "<Registry><Key/></Registry>\n", goodProject,
       "could not be read (it holds no <Settings> element)",
       "The settings could not be read (it holds no <Settings> element)"},
      {"a last project that is not XML", "", "not a project\n", "Error loading last project",
       "Could not open the last project \""},
      {"a last project cut short", "", goodProject.substr(0, goodProject.size() / 2),
       "Error loading last project", "Could not open the last project \""},
      {"a last project with a bad version", "",
       "<Settings><Version>not a version</Version></Settings>", "Error loading last project",
       "Could not open the last project \""},
  };
  // One case at a time: a fatal failure ends its case only.
  for (const auto& c : cases)
    [&] {
      SCOPED_TRACE(c.what);
      testing_support::ScopedEnvironment env;
      const auto project = env.root() / "site.crv";
      WriteFile(project, c.project);
      std::string store = c.store;
      if (store.empty()) {
        store = goodStore;
        // The 9 is the length of the mark @PROJECT@.
        store.replace(store.find("@PROJECT@"), 9, project.string());
      }
      const auto storePath = env.settings().Path();
      // Written before the application is made, so that start-up meets the broken text.
      WriteFile(storePath, store);
      FakeWindows windows;
      {
        // Declared before the application and so destroyed after it. As a destructor it also runs
        // when a failed assertion leaves the case early, so the next case starts without an
        // instrument.
        struct ResetInstrument {
          ~ResetInstrument() { theInstrument.Reset(); }
        } resetInstrument;
        CCorvaneAppCore app;
        const char* argv[] = {"corvane"};
        ASSERT_TRUE(app.InitInstance(windows, 1, argv));
        auto log = app.GetLog();
        log->Flush();
        std::string text;
        for (const auto& path : log->GetLogFilePaths()) text += ReadFile(path);
        const size_t error = text.find("[ERROR] CCorvaneApp::InitInstance() ");
        ASSERT_NE(error, std::string::npos) << text;
        // Searches from the error line onward, so the same words in an earlier line cannot satisfy
        // it.
        EXPECT_NE(text.find(c.logged, error), std::string::npos) << text;
        // Raised by a message, or when the window is shown for an error before.
        const auto calls = windows.journal.Take();
        EXPECT_TRUE(windows.frame->messages.Count(WM_SHOW_ERROR_BAR) >= 1u ||
                    std::find(calls.begin(), calls.end(), "caption bar on") != calls.end());
        // Other messages are passed over, as are payloads that are not text. One status line must
        // remain, so a single broken file is not reported twice.
        std::vector<std::string> statuses;
        for (auto& m : windows.frame->messages.Take())
          if (m.id == platform::WM_STATUS_TEXT)
            if (auto* t = platform::PayloadAs<std::string>(m.payload.get())) statuses.push_back(*t);
        ASSERT_EQ(statuses.size(), 1u);
        // Searching backward from position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(statuses[0].rfind(c.status, 0), 0u) << statuses[0];
        EXPECT_EQ(app.GetDocument()->GetPathName(), "");
        // The exit writes the settings too, so it comes before the store is read again: the path
        // of a project that did not open must survive this write as well.
        app.ExitInstance();
      }
      // What the operator set survives; what could not be read is kept.
      std::vector<std::filesystem::path> kept;
      // Collects the files named like the store with ".unreadable-" and more behind it.
      for (const auto& e : std::filesystem::directory_iterator(storePath.parent_path()))
        if (e.path().filename().string().rfind(storePath.filename().string() + ".unreadable-", 0) ==
            0)
          kept.push_back(e.path());
      // A reader of its own, so the checks rest on what is in the file.
      platform::Settings reread(storePath);
      if (c.store.empty()) {
        EXPECT_TRUE(kept.empty());
        EXPECT_EQ(reread.GetString("Settings", "LastProjectPath", ""), project.string());
        EXPECT_EQ(reread.GetInt("Settings", "AutoRestartOnCrash", 0), 1);
      } else {
        // Just one copy is kept and it equals the broken text, while the store's own file has new
        // content.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadFile(kept[0]), store);
        EXPECT_NE(ReadFile(storePath), store);
        EXPECT_TRUE(reread.HasValue("Settings", "StartupOption")) << "the new store is written";
        EXPECT_FALSE(reread.HasValue("Settings Store", "UnreadableFile")) << "the note is taken";
      }
      EXPECT_EQ(ReadFile(project), c.project) << "the project is as it was";
    }();
}

TEST_F(Startup, ErrorsBeforeTheWindowRaiseTheBarWhenItIsShown) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  windows.failFrame = true;
  // There is no window yet, so the request is remembered and acted on when one is shown.
  app->ShowErrorBar(true);
  EXPECT_TRUE(app->IsErrorBarPending());
  app->ShowErrorBar(false);  // a lowering is not remembered
  EXPECT_TRUE(app->IsErrorBarPending());
  EXPECT_FALSE(Init());  // no window: the program ends

  app = std::make_unique<CCorvaneAppCore>();
  windows.failFrame = false;
  // The failed start left its calls in the journal, and they must not count for the second one.
  windows.journal.calls.clear();
  app->ShowErrorBar(true);
  ASSERT_TRUE(Init());
  auto calls = windows.journal.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "caption bar on"), calls.end());

  // From a worker thread once the window exists: a message, not a call.
  std::thread worker([&] { app->GetLog()->LogError("worker failed"); });
  worker.join();
  EXPECT_TRUE(windows.frame->messages.WaitFor(WM_SHOW_ERROR_BAR, 1, std::chrono::seconds(10)));
}

// A target whose posts wait at a gate the test opens.
class GatedTarget : public platform::MessageTarget {
 public:
  // Reports that a post has begun, then holds the calling thread until the gate opens. The limit
  // of 30 seconds keeps a failing test from hanging.
  bool Post(platform::Message) override {
    entered.Set();
    platform::WaitAny({&open}, std::chrono::seconds(30));
    return true;
  }
  intptr_t Send(platform::Message) override { return 0; }
  // With manual reset both events stay set: the test cannot miss a post that has already begun,
  // and later posts pass through an open gate.
  platform::Event entered{platform::Event::Reset::Manual};
  platform::Event open{platform::Event::Reset::Manual};
};

class GatedFrame : public FakeFrame {
 public:
  using FakeFrame::FakeFrame;
  // Messages to this frame go to the gate and not to the recording target of the base class.
  platform::MessageTarget& MessageTarget() override { return gated; }
  GatedTarget gated;
};

TEST_F(Startup, WindowIsNotLetGoWhileAWorkerPostsToIt) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  Journal journal;
  GatedFrame frame(journal);
  // Hands out the frame that lives in the test itself. A null splash will do here because the
  // splash is switched off in the settings.
  struct GatedWindows : IAppWindows {
    explicit GatedWindows(IMainFrame& f) : frame(f) {}
    std::unique_ptr<ISplashScreen> StartSplash() override { return nullptr; }
    IMainFrame* CreateMainFrame(CCorvaneDoc&) override { return &frame; }
    void Sleep(int) override {}
    IMainFrame& frame;
  } gatedWindows(frame);
  const char* args[] = {"corvane"};
  ASSERT_TRUE(app->InitInstance(gatedWindows, 1, args));

  // An error line of a worker posts to the window; the window must not be
  // let go (and destroyed) until that post is done.
  std::thread worker([&] { app->ShowErrorBar(true); });
  // The result 0 is the index of the event that was set. From here on the worker is known to be
  // inside its post, so the closer below starts in the middle of it.
  ASSERT_EQ(platform::WaitAny({&frame.gated.entered}, std::chrono::seconds(30)), 0);
  std::atomic<bool> cleared{false};
  std::thread closer([&] {
    app->ClearMainFrame();
    cleared = true;
  });
  // Time enough for the closer to finish if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(cleared.load());
  // The gate opens before the joins. The other way round, the worker would sit out its 30 seconds
  // and the closer would wait with it.
  frame.gated.open.Set();
  worker.join();
  closer.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_EQ(app->GetMainFrame(), nullptr);
  // The frame is a local of this test and is destroyed before the fixture, so the application must
  // go here and not in the fixture's destructor.
  app.reset();
}

TEST_F(Startup, CalibFlagReadsAndWritesTheCalibrationSection) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  // A missing address reads as -1, so finding 5 below shows that the section was read.
  env.settings().WriteInt("Calibration", "PSAddr", 5);
  ASSERT_TRUE(Init({"/calib", "project.crv"}));
  EXPECT_TRUE(app->Settings().CalibFlag);
  // The flag opens the calibration section but does not start the mode by itself; that also takes
  // the stored switch, as the second start shows.
  EXPECT_FALSE(app->IsCalibrationMode());  // "EnableCalibrationMode" is 0
  EXPECT_EQ(app->Settings().PSAddr, 5);
  app->ExitInstance();
  // With 0 as the default, the -1 shows that the exit wrote this key. A start without the flag
  // leaves the section empty.
  EXPECT_EQ(env.settings().GetInt("Calibration", "AmmeterAddr", 0), -1);
  EXPECT_EQ(env.settings().GetString("Calibration", "PSVoltage", ""), "0.000000");

  app = std::make_unique<CCorvaneAppCore>();
  // Set after the first run's exit, which wrote the switch back as 0.
  env.settings().WriteInt("Settings", "EnableCalibrationMode", 1);
  ASSERT_TRUE(Init({"calib", "debug"}));
  EXPECT_TRUE(app->IsCalibrationMode());
  EXPECT_TRUE(app->Settings().DebugFlag);
}

TEST_F(Startup, SystemStateLineOnlyAboveNormalLevel) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  env.settings().WriteInt("Settings", "LoggingLevel", 3);
  ASSERT_TRUE(Init());
  app->SetSystemState(STATE_RUNNING);
  // A state without a name is stored as given; just its log line calls it unknown.
  app->SetSystemState(7);
  std::string log = LogText();
  // The test set no stopped state itself: this line comes from start-up.
  EXPECT_NE(log.find("Setting system state to STATE_STOPPED."), std::string::npos);
  EXPECT_NE(log.find("Setting system state to STATE_RUNNING."), std::string::npos);
  EXPECT_NE(log.find("Setting system state to UNKNOWN STATE."), std::string::npos);
  EXPECT_EQ(app->GetSystemState(), 7);
}

TEST_F(Startup, CreateInstrumentReplacesTheGlobal) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  ASSERT_TRUE(Init());
  // Held weakly, so it expires as soon as the replacement releases the first instrument.
  std::weak_ptr<CInstrumentBase> first = theInstrument.Get();
  app->CreateInstrument(TYPE_MULTI, FW_KESTLE);
  EXPECT_TRUE(first.expired());
  EXPECT_NE(dynamic_cast<CKestleFilterwheel*>(theInstrument.Get().get()), nullptr);
  app->CreateInstrument(TYPE_MULTI, FW_STANDARD);
  // The failed cast rules out the kestle class and the next line requires a filter wheel, so the
  // second argument alone decides between the two.
  EXPECT_EQ(dynamic_cast<CKestleFilterwheel*>(theInstrument.Get().get()), nullptr);
  EXPECT_NE(dynamic_cast<CFilterWheel*>(theInstrument.Get().get()), nullptr);
  app->CreateInstrument(TYPE_SINGLE, 0);
  EXPECT_NE(dynamic_cast<CShutterBox*>(theInstrument.Get().get()), nullptr);
  // A type outside the known ones leaves no instrument, so the global is empty and the old one is
  // not kept.
  app->CreateInstrument(3, 0);
  EXPECT_FALSE(theInstrument);
}

TEST_F(Startup, AutoRunStartsTheScheduleByModel) {
  testing_support::FastClockScope fast(1000.0);
  auto project = env.root() / "imager.crv";
  WriteFile(project,
            "<Settings><Version>1.4.0</Version><InstrumentSettings><Model>halden</Model>"
            "<Type>single</Type></InstrumentSettings></Settings>");
  env.settings().WriteString("Settings", "LastProjectPath", project.string());
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  ASSERT_TRUE(Init({"run"}));
  // Waits for the five lines of the countdown, from 5 seconds to 1, before a connection is
  // reported.
  ASSERT_TRUE(
      windows.frame->messages.WaitFor(platform::WM_STATUS_TEXT, 5, std::chrono::seconds(30)));
  // The auto-run polls this value; 2 lets it go on to the schedule.
  windows.frame->connectionState = 2;
  // Polls the log for at most 3000 times 10 ms, about 30 seconds, and goes on as soon as the
  // closing line is there.
  for (int i = 0; i < 3000 && LogText().find("AutoRunThread() complete.") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  app->ExitInstance();
  auto texts = windows.frame->messages.Take();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(*platform::PayloadAs<std::string>(texts[0].payload.get()),
            "Auto connecting in 5 seconds ...\n");
  EXPECT_EQ(*platform::PayloadAs<std::string>(texts[4].payload.get()),
            "Auto connecting in 1 seconds ...\n");
  auto calls = windows.journal.Take();
  auto connect = std::find(calls.begin(), calls.end(), "OnHomeConnect");
  ASSERT_NE(connect, calls.end());
  // Searches from the connect onward, which proves that the schedule started after it. Mode 0 is
  // the one for the halden model in the project.
  EXPECT_NE(std::find(connect, calls.end(), "StartSchedule 0"), calls.end());
  std::string log = LogText();
  EXPECT_NE(log.find("/run flag detected, starting AutoRunThread."), std::string::npos);
  EXPECT_NE(log.find("CCorvaneApp::AutoRunThread() Starting imaging sequence automatically."),
            std::string::npos);
  EXPECT_FALSE(app->IsAutoRunning());
}

// The frame's state and its count of failures both stay 0, so neither a connection nor a failure
// ends the polling, and it has to run out.
TEST_F(Startup, AutoRunGivesUpAfterSixtyPolls) {
  testing_support::FastClockScope fast(1000.0);
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  ASSERT_TRUE(Init({"-run"}));
  for (int i = 0;
       i < 6000 && LogText().find("Error automatically connecting.") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(LogText().find("[INFO] CCorvaneApp::AutoRunThread() Error automatically connecting."),
            std::string::npos);
  auto calls = windows.journal.Take();
  // Counts by the beginning of the call, so a start in any mode would be found.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("StartSchedule", 0) == 0; }),
            0);
}

// A failed automatic connect ends the auto-run: it does not wait on for a
// connection that a run started by hand would bring, and start a second run.
TEST_F(Startup, AutoRunStopsOnceItsConnectHasFailed) {
  testing_support::FastClockScope fast(1000.0);
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  ASSERT_TRUE(Init({"run"}));
  // Can be called again and again, because taking the journal leaves its entries in place.
  auto connectCalled = [&] {
    auto calls = windows.journal.Take();
    return std::find(calls.begin(), calls.end(), "OnHomeConnect") != calls.end();
  };
  for (int i = 0; i < 3000 && !connectCalled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(connectCalled());
  // Raised after the connect was asked for, so it counts as the failure of that attempt. The
  // connection state stays 0 throughout.
  windows.frame->failedConnects = 1;
  // Waits for the auto-run to end by itself; the log line and the last status text are complete
  // only then.
  for (int i = 0; i < 6000 && app->IsAutoRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(app->IsAutoRunning());
  EXPECT_NE(LogText().find("[INFO] CCorvaneApp::AutoRunThread() The connect failed; the schedule "
                           "is not started."),
            std::string::npos);
  auto texts = windows.frame->messages.Take();
  ASSERT_FALSE(texts.empty());
  // The countdown lines come before it, so the last text is the one to compare.
  EXPECT_EQ(*platform::PayloadAs<std::string>(texts.back().payload.get()),
            "Automatic connect failed; the schedule is not started.\n");
  auto calls = windows.journal.Take();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("StartSchedule", 0) == 0; }),
            0);
}

TEST_F(Startup, CameraDriversAskTheApplication) {
  // The acquire settings are given in the project, so the values below can reach the camera
  // context only by way of the load at start-up.
  auto project = env.root() / "manual.crv";
  WriteFile(project,
            "<Settings><Version>1.4.0</Version><AcquireSettings><RootPath>/data/manual</RootPath>"
            "<FilenameTemplate>img_%03a</FilenameTemplate><AcquisitionNumber>12"
            "</AcquisitionNumber><OverwritePrompt>FALSE</OverwritePrompt></AcquireSettings>"
            "</Settings>");
  env.settings().WriteString("Settings", "LastProjectPath", project.string());
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  ASSERT_TRUE(Init());
  auto context = GetCameraContext();
  auto s = context->GetAcquireSettings();
  EXPECT_EQ(s.RootPath, "/data/manual");
  EXPECT_EQ(s.FilenameTemplate, "img_%03a");
  EXPECT_EQ(s.AcquisitionNumber, 12);
  EXPECT_EQ(s.OverwritePrompt, FALSE);
  EXPECT_FALSE(context->IsUnattended());
  // Running counts as unattended; no other setting is changed between the two checks.
  app->SetSystemState(STATE_RUNNING);
  EXPECT_TRUE(context->IsUnattended());
  EXPECT_FALSE(context->HasTempController());
  // The temperature reported here, where there is no temperature controller.
  EXPECT_DOUBLE_EQ(context->GetLastTemperature(), -9999.0);
  EXPECT_EQ(context->GetLog(), app->GetLog());

  // They are the program's: a new project keeps them.
  app->GetDocument()->OnNewDocument();
  EXPECT_EQ(context->GetAcquireSettings().RootPath, "/data/manual");
  EXPECT_EQ(context->GetAcquireSettings().AcquisitionNumber, 12);
  EXPECT_EQ(context->GetAcquireSettings().OverwritePrompt, FALSE);

  // The application's context goes with it.
  app.reset();
  // Asks for the context again, because the variable above still holds the one of the application.
  EXPECT_EQ(dynamic_cast<CDefaultCameraContext*>(GetCameraContext().get()) != nullptr, true);
}

TEST_F(Startup, ACameraLibraryThatCannotBeLoadedIsNamedInTheStatusList) {
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  ASSERT_TRUE(Init());
  // Takes away what start-up posted, so that the count below concerns the library alone.
  windows.frame->messages.Take();
  const std::string missing = (env.root() / "nowhere" / "libpvcam.so.2").string();
  const char* variable = pvcam::PvcamLibraryTraits::kLibraryVariable;
  // Copied into a string, because the pointer from getenv may no longer be good once setenv has
  // changed the variable.
  std::string previous = std::getenv(variable) ? std::getenv(variable) : "";
  setenv(variable, missing.c_str(), 1);
  {
    // In a scope of its own, so the camera is gone before the variable gets its old value back.
    CPvcam64Base camera(app->GetLog());
    EXPECT_FALSE(camera.InitializeLibrary());
  }
  setenv(variable, previous.c_str(), 1);
  std::vector<std::pair<std::string, intptr_t>> statuses;
  for (auto& m : windows.frame->messages.Take())
    if (m.id == platform::WM_STATUS_TEXT)
      if (auto* text = platform::PayloadAs<std::string>(m.payload.get()))
        statuses.emplace_back(*text, m.lParam);
  // A line of its own: the file, and the system loader's reason.
  ASSERT_EQ(statuses.size(), 1u);
  // Compares the beginning alone, so more text may follow the loader's reason.
  EXPECT_EQ(
      statuses[0].first.rfind("Error loading " + missing +
                                  ": cannot open shared object file: No such file or directory",
                              0),
      0u)
      << statuses[0].first;
  EXPECT_EQ(statuses[0].second, 0) << "it opens a line";
  EXPECT_NE(LogText().find("Error loading " + missing), std::string::npos);
}

// Three models give mode 0 and both pellor models give 5. The unknown model and a number outside
// the list give -1, which is no mode.
TEST(AutoRunMode, ByModel) {
  EXPECT_EQ(AutoRunModeForModel(MODEL_HALDEN), 0);
  EXPECT_EQ(AutoRunModeForModel(MODEL_KESTLE), 0);
  EXPECT_EQ(AutoRunModeForModel(MODEL_ORRIN), 0);
  EXPECT_EQ(AutoRunModeForModel(MODEL_PELLOR_VF), 5);
  EXPECT_EQ(AutoRunModeForModel(MODEL_PELLOR), 5);
  EXPECT_EQ(AutoRunModeForModel(MODEL_UNKNOWN), -1);
  EXPECT_EQ(AutoRunModeForModel(6), -1);
}

TEST(SplashAnimation, StepsAndStops) {
  CSplashAnimation a;
  // The step is a whole number: 60 less 35 is 25, and 25 over 4 gives 6. Four steps end at 59, so
  // the animation stops just short of its end value.
  a.Start(35, 60, 4);  // 6 a second, four times
  std::vector<int> seen;
  while (a.IsRunning()) {
    a.Tick();
    seen.push_back(a.Position());
  }
  EXPECT_EQ(seen, (std::vector<int>{41, 47, 53, 59}));
  // Once it has stopped, a tick reports false.
  EXPECT_FALSE(a.Tick());
  a.Start(0, 35, 3);
  a.Tick();
  a.SetPosition(60);  // a new text stops the animation at its position
  EXPECT_FALSE(a.IsRunning());
  EXPECT_EQ(a.Position(), 60);
}

}  // namespace
