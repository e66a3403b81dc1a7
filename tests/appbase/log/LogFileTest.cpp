#include "appbase/log/LogFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "appbase/util/SystemTime.h"
#include "platform/ProcessSignals.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;

namespace {

platform::UtcTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  SYSTEMTIME t;
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return SystemTimeToUtcTime(t);
}

// Lines of a log file; every line must end in CR LF.
std::vector<std::string> Lines(const fs::path& file) {
  std::string text = ReadFile(file);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "unterminated line in " << file;
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF in " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// The text after "[<time>] ".
std::string Body(const std::string& line) {
  size_t p = line.find("] ");
  return p == std::string::npos ? line : line.substr(p + 2);
}

class CountingErrorBar : public ErrorBarSink {
 public:
  void ShowErrorBar(BOOL show) override {
    if (show) ++raised;
  }
  std::atomic<int> raised{0};
};

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CLogFile::SetSettingsSource(settings);
    CLogFile::SetErrorBarSink(errorBar);
    CLogFile::SetMainLog(nullptr);
    clock.clock().SetUtc(At(2022, 4, 5, 1, 30, 0));
  }
  void TearDown() override {
    CLogFile::SetMainLog(nullptr);
    CLogFile::SetErrorBarSink(nullptr);
    CLogFile::SetSettingsSource(nullptr);
  }
  std::shared_ptr<CLogFile> MakeLog(int level = 2, const std::string& base = "Corvane") {
    auto log = std::make_shared<CLogFile>(folder.string(), base, level);
    return log;
  }
  std::vector<std::string> Bodies(CLogFile& log, int part = 1) {
    log.Flush();
    std::vector<std::string> out;
    for (auto& l : Lines(log.GetLogFilePaths().at(static_cast<size_t>(part - 1))))
      out.push_back(Body(l));
    return out;
  }

  testing_support::ScopedEnvironment env;
  // Practically frozen: the tests step the time themselves.
  testing_support::FastClockScope clock{1e-9};
  std::shared_ptr<LogSettingsValues> settings = std::make_shared<LogSettingsValues>();
  std::shared_ptr<CountingErrorBar> errorBar = std::make_shared<CountingErrorBar>();
  fs::path folder = env.root() / "logs" / "deeper";
};

TEST_F(LogFileTest, LineFormatAndFileName) {
  auto log = MakeLog();
  clock.clock().SetUtc(At(2022, 4, 5, 1, 30, 2, 45));
  log->LogInfo("value %d of %s", 7, "seven");
  log->Flush();
  fs::path expected = folder / "Corvane_20220405_013000.log";
  ASSERT_EQ(log->GetLogFilePaths(), std::vector<std::string>{expected.string()});
  EXPECT_EQ(ReadFile(expected), "[2022-04-05T01:30:02.045Z] [INFO] value 7 of seven\r\n");
}

TEST_F(LogFileTest, EscapesControlCharacters) {
  struct Case {
    std::string text, written;
  } cases[] = {
      {"abc\x01"
       "def",
       "abc[0x01]def"},
      {"tab\there", "tab\there"},
      {"tab\tand\abell", "tab[0x09]and[0x07]bell"},
      {"del\x7f", "del[0x7F]"},
      {"esc\x1b[0m", "esc[0x1B][0m"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 passes through
  };
  auto log = MakeLog();
  for (auto& c : cases) log->LogWarning("%s", c.text.c_str());
  auto bodies = Bodies(*log);
  ASSERT_EQ(bodies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(bodies[i], "[WARN] " + cases[i].written) << i;
}

TEST_F(LogFileTest, AMessagesOwnLineEndLeavesNoEmptyLine) {
  auto log = MakeLog();
  log->LogWarning("first\n");
  log->LogInfo("second\r\n");
  log->LogError("third  \n");
  log->LogStatus("Warning!\n");
  EXPECT_EQ(Bodies(*log), (std::vector<std::string>{"[WARN] first", "[INFO] second",
                                                    "[ERROR] third  ", "[STATUS] Warning!"}));
}

TEST_F(LogFileTest, LevelsDecideWhatIsWritten) {
  // Which of error, warning, info, status, debug, debug-if, super debug
  // each level writes.
  const char* expected[] = {"E", "EW", "EWIS", "EWISDd", "EWISDdX"};
  for (int level = 0; level < 5; ++level) {
    auto log = MakeLog(level, "L" + std::to_string(level));
    log->LogError("E");
    log->LogWarning("W");
    log->LogInfo("I");
    log->LogStatus("S");
    log->LogDebug("D");
    log->LogDebugIf(false, "never");
    log->LogDebugIf(true, "d");
    log->LogSuperDebug("X");
    std::string got;
    for (auto& b : Bodies(*log)) got += b.back();
    EXPECT_EQ(got, expected[level]) << "level " << level;
    EXPECT_EQ(log->IsDebugEnabled(), level > 2);
    EXPECT_EQ(log->IsSuperDebugEnabled(), level > 3);
  }
  auto log = MakeLog(4);
  log->LogError("e");
  log->LogWarning("w");
  log->LogInfo("i");
  log->LogStatus("status text \t\n");
  log->LogDebug("d");
  EXPECT_EQ(Bodies(*log), (std::vector<std::string>{"[ERROR] e", "[WARN] w", "[INFO] i",
                                                    "[STATUS] status text", "[DEBUG] d"}));
}

TEST_F(LogFileTest, ErrorLinesRaiseTheErrorBarAtEveryLevel) {
  auto log = MakeLog(0);
  log->LogWarning("not written");
  EXPECT_EQ(errorBar->raised, 0);
  log->LogError("first");
  auto other = MakeLog(2, "Calibration_Error_Log");
  other->LogError("second");
  EXPECT_EQ(errorBar->raised, 2);
}

TEST_F(LogFileTest, WriteRawAddsNothingButLineEnds) {
  auto log = MakeLog();
  log->WriteRaw("Settings:\n\tA = %d\n\tB\x01", 1);
  log->Flush();
  EXPECT_EQ(ReadFile(log->GetLogFilePaths()[0]), "Settings:\r\n\tA = 1\r\n\tB\x01");
}

TEST_F(LogFileTest, LevelNamesAndSetLogLevel) {
  struct Case {
    std::string name;
    int index;
  } cases[] = {{"Error", 0},         {"warning", 1}, {"normal", 2}, {"+ DEBUG", 3},
               {"+ Super Debug", 4}, {"Debug", -1},  {"", -1}};
  for (auto& c : cases) EXPECT_EQ(CLogFile::GetLogLevelIndex(c.name), c.index) << c.name;
  EXPECT_EQ(CLogFile::GetLogLevelName(3), "+ Debug");
  EXPECT_EQ(CLogFile::GetLogLevelName(5), "");

  auto main = MakeLog();
  CLogFile::SetMainLog(main);
  auto other = MakeLog(2, "Other");
  other->SetLogLevel(3);
  EXPECT_EQ(other->GetLogLevel(), 3);
  EXPECT_EQ(Bodies(*main), std::vector<std::string>{
                               "[INFO] CLogFile::SetLogLevel() Logging level has been set to + "
                               "Debug."});
  main->SetLogLevel(99);  // out of the table: the highest level
  EXPECT_EQ(main->GetLogLevel(), 4);
}

TEST_F(LogFileTest, SizeRotationMakesNumberedParts) {
  settings->SetMaxLogSize(1000);
  auto log = MakeLog();
  CLogFile::SetMainLog(log);
  std::string filler(60, 'x');
  int written = 0;
  while (log->GetLogFilePaths().size() < 3) log->LogInfo("line %03d %s", written++, filler.c_str());
  log->LogInfo("last");
  log->Flush();
  std::string base = (folder / "Corvane_20220405_013000").string();
  auto paths = log->GetLogFilePaths();
  ASSERT_EQ(paths, (std::vector<std::string>{base + ".log", base + "-2.log", base + "-3.log"}));
  int lines = 0;
  for (int part = 1; part <= 2; ++part) {
    auto bodies = Bodies(*log, part);
    EXPECT_GE(fs::file_size(paths[part - 1]), 1000u);
    EXPECT_LT(fs::file_size(paths[part - 1]), 1300u);  // one line and the notice
    EXPECT_EQ(bodies.back(),
              "[INFO] Log file has exceeded maximum allowable size. Creating new logfile \"" +
                  paths[part] + "\".");
    lines += static_cast<int>(bodies.size()) - 1;
  }
  auto third = Bodies(*log, 3);
  EXPECT_EQ(third.back(), "[INFO] last");
  EXPECT_EQ(lines + static_cast<int>(third.size()) - 1, written);  // no line lost
}

TEST_F(LogFileTest, SizeLimitIsReadAtEveryWrite) {
  auto log = MakeLog();
  for (int i = 0; i < 20; ++i) log->LogInfo("a line of some length %d", i);
  EXPECT_EQ(log->GetLogFilePaths().size(), 1u);
  settings->SetMaxLogSize(100);
  log->LogInfo("after the change");
  EXPECT_EQ(log->GetLogFilePaths().size(), 2u);
  EXPECT_EQ(Bodies(*log, 2), std::vector<std::string>{"[INFO] after the change"});
}

TEST_F(LogFileTest, DailyRotationAtMidnight) {
  settings->SetLogUTCHour(0);
  settings->SetMaxLogSize(300);
  clock.clock().SetUtc(At(2023, 12, 31, 23, 59, 30));
  auto log = MakeLog();
  CLogFile::SetMainLog(log);
  for (int i = 0; log->GetLogFilePaths().size() < 2; ++i) log->LogInfo("before midnight %d", i);
  ASSERT_EQ(log->GetLogFilePaths().size(), 2u);
  clock.clock().SetUtc(At(2024, 1, 1, 0, 0, 0));
  log->LogInfo("at midnight");  // not later than the instant: same file
  clock.clock().SetUtc(At(2024, 1, 1, 0, 0, 0, 1));
  log->LogInfo("new day");
  std::string next = (folder / "Corvane_20240101_000000.log").string();
  EXPECT_EQ(log->GetLogFilePaths(), std::vector<std::string>{next});
  EXPECT_EQ(Bodies(*log), std::vector<std::string>{"[INFO] new day"});
  auto old = Lines(folder / "Corvane_20231231_235930-2.log");
  ASSERT_GE(old.size(), 2u);
  EXPECT_EQ(Body(old[old.size() - 2]), "[INFO] at midnight");
  EXPECT_EQ(Body(old.back()),
            "[INFO] Log file time threshold exceeded. Creating new logfile \"" + next + "\".");
}

// A rotation part-way through the second of the rotation instant moves the
// instant a whole day on: the lines after it stay in the new file.
TEST_F(LogFileTest, DailyRotationHappensOnceInItsSecond) {
  settings->SetLogUTCHour(0);
  clock.clock().SetUtc(At(2024, 1, 1, 23, 59, 59));
  auto log = MakeLog();
  CLogFile::SetMainLog(log);
  clock.clock().SetUtc(At(2024, 1, 2, 0, 0, 0, 300));
  log->LogInfo("first");
  clock.clock().SetUtc(At(2024, 1, 2, 0, 0, 0, 600));
  log->LogInfo("second");
  clock.clock().SetUtc(At(2024, 1, 2, 23, 59, 59, 999));
  log->LogInfo("third");
  std::string next = (folder / "Corvane_20240102_000000.log").string();
  EXPECT_EQ(log->GetLogFilePath(), next);
  EXPECT_EQ(Bodies(*log),
            (std::vector<std::string>{"[INFO] first", "[INFO] second", "[INFO] third"}));
  auto old = Lines(folder / "Corvane_20240101_235959.log");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(Body(old[0]),
            "[INFO] Log file time threshold exceeded. Creating new logfile \"" + next + "\".");
  clock.clock().SetUtc(At(2024, 1, 3, 0, 0, 0, 1));
  log->LogInfo("fourth");
  EXPECT_EQ(log->GetLogFilePath(), (folder / "Corvane_20240103_000000.log").string());
}

TEST_F(LogFileTest, DailyRotationHourAfterCreation) {
  settings->SetLogUTCHour(12);
  clock.clock().SetUtc(At(2024, 3, 5, 13, 0, 0));
  auto log = MakeLog();
  clock.clock().SetUtc(At(2024, 3, 6, 11, 59, 59));
  log->LogInfo("still the first day");
  EXPECT_EQ(log->GetLogFilePath(), (folder / "Corvane_20240305_130000.log").string());
  clock.clock().SetUtc(At(2024, 3, 6, 12, 0, 1));
  log->LogInfo("second day");
  EXPECT_EQ(log->GetLogFilePath(), (folder / "Corvane_20240306_120000.log").string());
  // The next one is a day later.
  clock.clock().SetUtc(At(2024, 3, 7, 11, 0, 0));
  log->LogInfo("x");
  EXPECT_EQ(log->GetLogFilePath(), (folder / "Corvane_20240306_120000.log").string());
}

TEST_F(LogFileTest, RotationLinesGoToTheMainLog) {
  auto main = MakeLog(2, "Corvane");
  CLogFile::SetMainLog(main);
  settings->SetMaxLogSize(200);
  auto other = MakeLog(2, "Calibration_Error_Log");
  for (int i = 0; i < 10; ++i) other->LogWarning("calibration line %d", i);
  auto paths = other->GetLogFilePaths();
  ASSERT_GE(paths.size(), 2u);
  auto mainLines = Bodies(*main);
  ASSERT_FALSE(mainLines.empty());
  EXPECT_EQ(mainLines[0],
            "[INFO] Log file has exceeded maximum allowable size. Creating new logfile \"" +
                paths[1] + "\".");
  for (auto& b : Bodies(*other)) EXPECT_EQ(b.find("Creating new logfile"), std::string::npos);
}

TEST_F(LogFileTest, FolderThatCannotBeCreatedIsReportedOnceWithoutWaiting) {
  // A file where a folder should be: creation fails even for root.
  fs::path blocker = env.root() / "blocker";
  testing_support::WriteFile(blocker, "not a folder");
  folder = blocker / "Logs";
  auto log = MakeLog();
  log->LogError("lost 1");
  log->LogInfo("lost 2");
  auto asked = env.prompt().Questions();
  ASSERT_EQ(asked.size(), 1u);
  std::string path = (folder / "Corvane_20220405_013000.log").string();
  EXPECT_EQ(asked[0].text, "Error opening log file with path: " + path);
  EXPECT_EQ(asked[0].caption, "Error");
  EXPECT_EQ(asked[0].flags, platform::MB_ICONWARNING);
  EXPECT_FALSE(asked[0].waited);

  // Once the folder can be made, the next line opens the file.
  fs::remove(blocker);
  log->LogInfo("kept");
  EXPECT_EQ(Bodies(*log), std::vector<std::string>{"[INFO] kept"});
  EXPECT_EQ(env.prompt().Questions().size(), 1u);
}

// A prompt that, like a window, needs the log while it shows the notice.
class LoggingPrompt : public platform::Prompt {
 public:
  int Ask(const std::string&, const std::string&, unsigned) override { return platform::IDOK; }
  void Notify(const std::string& text, const std::string&, unsigned) override {
    if (!log) return;
    // Kept past the notice: a line blocked by the lock still ends once the
    // notice has returned and the lock is let go, so a failure is reported
    // here and not by a hang.
    pending =
        std::async(std::launch::async, [this, text] { log->LogInfo("seen: %s", text.c_str()); });
    completed = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ++notices;
  }
  std::shared_ptr<CLogFile> log;
  std::future<void> pending;
  bool completed = false;
  int notices = 0;
};

TEST_F(LogFileTest, OpenFailureNoticeIsGivenOffTheLock) {
  settings->SetMaxLogSize(10);
  auto prompt = std::make_shared<LoggingPrompt>();
  auto previous = platform::SetPrompt(prompt);
  auto log = MakeLog();
  prompt->log = log;
  log->LogInfo("first");
  // The next part's folder turns into a file: the rotation cannot open it.
  fs::rename(folder, folder.string() + ".old");
  testing_support::WriteFile(folder, "");
  log->LogInfo("second");
  EXPECT_EQ(prompt->notices, 1);
  EXPECT_TRUE(prompt->completed) << "the notice was given while the log's lock was held";
  platform::SetPrompt(previous);
}

class StatuslessLog : public CLogFile {
 public:
  using CLogFile::CLogFile;
  bool GetFileLength(int64_t&) override { return false; }
};

TEST_F(LogFileTest, FileStatusFailureIsLoggedWithoutRecursion) {
  settings->SetMaxLogSize(10);
  auto log = std::make_shared<StatuslessLog>(folder.string(), "Corvane", 2);
  CLogFile::SetMainLog(log);
  log->LogInfo("one");
  log->LogInfo("two");
  EXPECT_EQ(Bodies(*log),
            (std::vector<std::string>{
                "[ERROR] CLogFile::OpenFile() Error getting status of file.", "[INFO] one",
                "[ERROR] CLogFile::OpenFile() Error getting status of file.", "[INFO] two"}));
  EXPECT_EQ(log->GetLogFilePaths().size(), 1u);  // no rotation
  EXPECT_EQ(errorBar->raised, 2);
}

// A file that cannot grow (a full disk; here the file-size limit, where a
// write fails part of the way just the same) loses whole lines, never a
// part of one; once writing works again, the log first says how many lines
// were lost and since when.
TEST_F(LogFileTest, LinesLostToAFullDiskAreCountedNeverTornAndReportedFirstWhenWritingWorks) {
  platform::LetWritesFailAtFileSizeLimit();
  auto log = MakeLog();
  log->LogStatus("Before the disk is full.");
  log->Flush();
  const fs::path path = log->GetLogFilePath();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_FSIZE, &limit); }
  } restore{old};
  // Room for one line and a part of the next.
  const rlimit full = {static_cast<rlim_t>(fs::file_size(path) + 100), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  clock.clock().SetUtc(At(2022, 4, 5, 19, 49, 57, 271));
  for (int i = 1; i <= 10; ++i) log->LogStatus("Line %d while the disk fills.", i);
  log->Flush();
  clock.clock().SetUtc(At(2022, 4, 5, 19, 50, 10, 0));
  log->LogStatus("Still full.");
  log->Flush();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  clock.clock().SetUtc(At(2022, 4, 5, 19, 50, 46, 744));
  log->LogStatus("Done.");
  log->Flush();

  const auto lines = Lines(path);
  for (const auto& line : lines)
    EXPECT_EQ(line.find("] ["), 25u) << "torn: " << line;  // "[<time>] [<tag>] ..."
  std::vector<std::string> bodies;
  for (const auto& line : lines) bodies.push_back(Body(line));
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "[STATUS] Before the disk is full.",
                        "[STATUS] Line 1 while the disk fills.",
                        "[WARN] CLogFile::WriteLine() 10 log lines could not be written since "
                        "2022-04-05T19:49:57.271Z (File too large).",
                        "[STATUS] Done.",
                    }));
  EXPECT_EQ(lines.back().substr(0, 26), "[2022-04-05T19:50:46.744Z]");
}

TEST_F(LogFileTest, ConcurrentWritersLoseNothingAcrossRotations) {
  settings->SetMaxLogSize(4000);
  auto log = MakeLog();
  CLogFile::SetMainLog(log);
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log->LogInfo("thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  log->Flush();
  std::vector<int> next(kThreads, 0);
  for (auto& path : log->GetLogFilePaths())
    for (auto& line : Lines(path)) {
      int t, i;
      std::string body = Body(line);
      if (std::sscanf(body.c_str(), "[INFO] thread %d line %d", &t, &i) == 2) {
        ASSERT_EQ(i, next[static_cast<size_t>(t)]) << line;
        ++next[static_cast<size_t>(t)];
      }
    }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[static_cast<size_t>(t)], kLines);
  EXPECT_GT(log->GetLogFilePaths().size(), 3u);
}

// Makes every write that checks the size limit wait for ever, inside the
// log's lock: the thread that writes holds the lock for good.
class StuckSettings : public LogSettingsSource {
 public:
  int GetMaxLogSize() override {
    entered = true;
    for (;;) pause();
  }
  int GetLogUTCHour() override { return 0; }
  std::atomic<bool> entered{false};
};

// As the crash handler ends: with the signal, after writing out the logs.
void WriteOutLogsAndEnd(int sig) {
  LogBuffer::WriteOutForCrash();
  signal(sig, SIG_DFL);
  raise(sig);
}

// A crash handler may not take the log's lock (the crashed thread, or a
// thread that waits for it, may hold it) nor flush through the C library;
// the lines held in memory must reach the files all the same.
TEST_F(LogFileTest, CrashHandlerWritesOutWhatEveryLogHolds) {
  auto main = MakeLog(2, "Corvane");
  auto second = MakeLog(2, "Calibration_Error_Log");
  const std::string mainPath = main->GetLogFilePath(), secondPath = second->GetLogFilePath();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a handler that waits for the lock ends the child by SIGALRM
    main->LogInfo("Starting schedule in 3 seconds.");
    main->LogInfo("Starting schedule in 2 seconds.");
    second->LogError("dark frame out of range");
    // The lines are held in memory, not yet in the files.
    if (fs::file_size(mainPath) != 0 || fs::file_size(secondPath) != 0) _exit(5);
    auto stuck = std::make_shared<StuckSettings>();
    CLogFile::SetSettingsSource(stuck);
    std::thread([&] { main->LogInfo("never written"); }).detach();
    while (!stuck->entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    struct sigaction sa = {};
    sa.sa_handler = WriteOutLogsAndEnd;
    sigaction(SIGSEGV, &sa, nullptr);
    raise(SIGSEGV);
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGSEGV) << "a handler that waits ends by SIGALRM";
  std::vector<std::string> mainLines, secondLines;
  for (auto& l : Lines(mainPath)) mainLines.push_back(Body(l));
  for (auto& l : Lines(secondPath)) secondLines.push_back(Body(l));
  EXPECT_EQ(mainLines, (std::vector<std::string>{"[INFO] Starting schedule in 3 seconds.",
                                                 "[INFO] Starting schedule in 2 seconds."}));
  EXPECT_EQ(secondLines, std::vector<std::string>{"[ERROR] dark frame out of range"});
}

// A pipe filled to the brim: a write to it blocks until the test reads.
// Never closed: a writer stays blocked in it until the child process ends.
class FullPipe {
 public:
  FullPipe() {
    if (pipe(m_fds) != 0) return;
    fcntl(m_fds[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'f');
    while (write(m_fds[1], chunk.data(), chunk.size()) > 0) {
    }
    while (write(m_fds[1], chunk.data(), 1) > 0) {
    }
    fcntl(m_fds[1], F_SETFL, 0);
    ioctl(m_fds[0], FIONREAD, &m_capacity);
  }
  int WriteEnd() const { return m_fds[1]; }
  // Makes room for part of a blocked write and waits until the writer has
  // filled it: the writer is then inside its write, and stays there.
  void WaitUntilAWriterIsInside() {
    char buffer[1024];
    for (size_t freed = 0; freed < 4096;) {
      ssize_t n = read(m_fds[0], buffer, sizeof buffer);
      if (n <= 0) return;
      freed += static_cast<size_t>(n);
    }
    for (int queued = 0; queued < m_capacity; ioctl(m_fds[0], FIONREAD, &queued))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  int m_fds[2] = {-1, -1};
  int m_capacity = 0;
};

int g_childResultFd = -1;

// Ends the child with its result, passed through a pipe so that what the
// runtime adds at the exit (a sanitizer's report of a thread inherited
// from the parent) does not change it. Async-signal-safe.
[[noreturn]] void EndChild(int result) {
  const char byte = static_cast<char>(result);
  ssize_t n = write(g_childResultFd, &byte, 1);
  (void)n;
  _exit(result);
}

// Runs `body` in a child (the crash write-out marks the pool for good) that
// SIGALRM ends when it hangs. Empty when the body returned 0, else what
// went wrong.
std::string InChild(const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    g_childResultFd = fds[1];
    alarm(10);
    EndChild(body());
  }
  close(fds[1]);
  char result = 0;
  const bool reported = read(fds[0], &result, 1) == 1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (reported) return result == 0 ? "" : "the child's check " + std::to_string(result) + " failed";
  if (WIFSIGNALED(status))
    return std::string("ended by ") + strsignal(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
  return "ended with exit code " + std::to_string(WEXITSTATUS(status)) + " and no result";
}

// What a crash handler finds in the pool of log buffers.
TEST(LogBufferCrash, BufferAnotherThreadHoldsIsWaitedForABoundedTimeOnly) {
  testing_support::TempDir dir;
  const fs::path file = dir / "other.log";
  const std::string failure = InChild([&] {
    FullPipe stuck;
    // A thread whose write to its file blocks for good while it holds its
    // buffer (a disk or pipe that takes nothing more).
    auto held = new LogBuffer;
    held->SetFd(stuck.WriteEnd());
    std::thread([held] {
      const std::string big(LogBuffer::kSize, 'b');
      held->Append(big.data(), big.size());
    }).detach();
    stuck.WaitUntilAWriterIsInside();
    LogBuffer other;
    other.SetFd(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    other.Append("kept line\n", 10);
    LogBuffer::WriteOutForCrash();
    return ReadFile(file) == "kept line\n" ? 0 : 7;
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(ReadFile(file), "kept line\n");
}

TEST(LogBufferCrash, LinesWrittenAfterTheWriteOutGoStraightToTheFile) {
  testing_support::TempDir dir;
  const fs::path file = dir / "main.log";
  const std::string failure = InChild([&] {
    LogBuffer buffer;
    buffer.SetFd(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    buffer.Append("before\n", 7);
    LogBuffer::WriteOutForCrash();
    // The handler goes on (its own account, a last line of the crashed
    // program): nothing holds these in memory any more.
    const bool after = buffer.Append("after\n", 6);
    const bool last = buffer.Append("last\n", 5);
    return after && last ? 0 : 7;
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(ReadFile(file), "before\nafter\nlast\n");
}

void WriteOutAndExit(int) {
  LogBuffer::WriteOutForCrash();
  EndChild(0);
}

// The thread that crashes was itself writing its buffer out: the handler
// leaves that buffer (half written, it would be written twice, and to a
// file that may be what blocks) and ends.
TEST(LogBufferCrash, CrashedThreadsOwnBufferIsLeft) {
  const std::string failure = InChild([&] {
    FullPipe stuck;
    auto own = new LogBuffer;
    own->SetFd(stuck.WriteEnd());
    const std::string held(8000, 'h');
    own->Append(held.data(), held.size());
    struct sigaction sa = {};
    sa.sa_handler = WriteOutAndExit;
    sigaction(SIGUSR1, &sa, nullptr);
    std::thread writer([own] {
      const std::string more(500, 'm');
      own->Append(more.data(), more.size());
    });
    stuck.WaitUntilAWriterIsInside();
    pthread_kill(writer.native_handle(), SIGUSR1);
    writer.join();
    return 8;
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
