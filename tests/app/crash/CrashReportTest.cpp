// Crashes on purpose in a child process and looks at what the reporter
// leaves: the report archive, the upload, the restart.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <zip.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "LoopbackHttpServer.h"
#include "LoopbackSmtpServer.h"
#include "app/crash/CrashHandler.h"
#include "app/crash/CrashRestarts.h"
#include "appbase/log/LogFile.h"
#include "platform/FileUtil.h"
#include "support/LockHolder.h"
#include "support/ProcessIds.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::WriteFile;

const char kContactName[] = "Ada Observer";
const char kContactEmail[] = "ada.observer@example.org";
const char kVersion[] = "1.4.0";

fs::path ReporterPath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "corvane-crashreport";
}

// The processes, not yet ended, whose parent is this one (its own children
// and the orphans it reaps).
std::vector<pid_t> LiveChildren() {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(e.path() / "stat");
    const size_t paren = stat.rfind(')');
    int ppid = 0;
    char state = 0;
    if (paren != std::string::npos &&
        sscanf(stat.c_str() + paren + 2, "%c %d", &state, &ppid) == 2 && ppid == getpid() &&
        state != 'Z')
      found.push_back(std::atoi(name.c_str()));
  }
  return found;
}

// Stands in for the log's lock: the crash must be reported while another
// thread holds it.
std::mutex g_logLock;
std::vector<std::string> g_childLogs;

std::map<std::string, std::string> ReadZip(const fs::path& path) {
  std::map<std::string, std::string> entries;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    zip_file_t* f = zip_fopen_index(za, i, 0);
    std::string data(st.size, '\0');
    if (f) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    entries[st.name] = data;
  }
  zip_close(za);
  return entries;
}

// `pattern` with 'd' for any digit; every other character stands for itself.
bool MatchesPattern(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                          : text[i] != pattern[i])
      return false;
  return true;
}

struct Manifest {
  std::map<std::string, std::string> properties;
  std::vector<std::string> propertyOrder;
  std::map<std::string, std::string> descriptions;  // file name -> description
  std::string guid, subject, notes;
};

Manifest ParseManifest(const std::string& xml) {
  Manifest m;
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  auto root = doc.child("CrashReport");
  m.guid = root.child_value("Guid");
  m.subject = root.child_value("Subject");
  for (auto p : root.child("Properties").children("Property")) {
    m.properties[p.attribute("name").as_string()] = p.attribute("value").as_string();
    m.propertyOrder.push_back(p.attribute("name").as_string());
  }
  for (auto f : root.child("Files").children("File"))
    m.descriptions[f.attribute("name").as_string()] = f.attribute("description").as_string();
  for (auto n : root.child("Notes").children("Note")) m.notes += std::string(n.text().get()) + "\n";
  return m;
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Orphans (the reporter, the restarted program) come back to this
    // process, so the test can wait for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_TRUE(fs::exists(ReporterPath())) << ReporterPath();
    m_reports = env.root() / "reports";
    fs::path logDir = env.root() / "logs";
    m_logs = {logDir / "Corvane_20261221_200000.log", logDir / "Corvane_20261221_200000-2.log",
              logDir / "Corvane_20261221_200000-3.log"};
    for (size_t i = 0; i < m_logs.size(); ++i)
      WriteFile(m_logs[i], "[2026-12-21T20:00:0" + std::to_string(i) + ".000Z] [INFO] part " +
                               std::to_string(i + 1) + "\r\n");
    m_project = env.root() / "site one" / "Observatory.crv";
    WriteFile(m_project, "<Settings><Version>1.4.0</Version></Settings>");
    m_restartArgs = env.root() / "restart-args.txt";
    m_standIn = env.root() / "restart-stand-in.sh";
    WriteFile(m_standIn, "#!/bin/sh\nout='" + m_restartArgs.string() +
                             "'\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > "
                             "\"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(m_standIn, fs::perms::owner_all);
    env.settings().WriteString("Settings", "ContactName", kContactName);
    env.settings().WriteString("Settings", "ContactEmail", kContactEmail);
  }

  void TearDown() override {
    // A test that failed may leave a reporter waiting out a restart of
    // minutes: it is ended, so that the test ends with its message.
    if (HasFailure()) EndChildren();
    if (ReapAll(90s)) return;
    ADD_FAILURE() << "children of the test were still running";
    EndChildren();
    ReapAll(10s);
  }

  // Kills every process this one started or took over as their reaper.
  static void EndChildren() {
    for (pid_t pid : LiveChildren()) kill(pid, SIGKILL);
  }

  void Unattended(int autoStart, const std::string& server) {
    env.settings().WriteInt("Settings", "AutoRestartOnCrash", 1);
    env.settings().WriteInt("Settings", "AutoStartSchedule", autoStart);
    env.settings().WriteString("Settings", "SendCrashReport", "Automatically send");
    env.settings().WriteString("Settings", "CrashReportServer", server);
  }

  // Runs `body` in a child with the crash handler installed; the log gains
  // its third part after the install. Returns the child's wait status.
  int RunChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
      if (m_display.empty())
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", m_display.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      setenv("no_proxy", "127.0.0.1", 1);
      setenv("NO_PROXY", "127.0.0.1", 1);
      g_childLogs = {m_logs[0].string(), m_logs[1].string()};
      crash::CrashHandlerOptions o;
      o.version = kVersion;
      o.logFilePaths = [] {
        std::lock_guard lock(g_logLock);
        return g_childLogs;
      };
      fs::path errors = env.root() / "child-errors.txt";
      o.logError = [errors](const std::string& text) { WriteFile(errors, text); };
      o.reporterPath = ReporterPath();
      o.programPath = m_standIn;
      o.reportsFolder = m_reports;
      o.uptimeAtInstall = m_uptimeAtInstall;
      if (!crash::InstallCrashHandler(o)) _exit(3);
      crash::SetCrashProjectPath(m_project.string());
      {
        std::lock_guard lock(g_logLock);
        g_childLogs.push_back(m_logs[2].string());
      }
      crash::RefreshCrashFiles();
      body();
      _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // Waits until every descendant (reporter, restarted program) has ended.
  static bool ReapAll(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status;
      pid_t r = waitpid(-1, &status, WNOHANG);
      if (r < 0 && errno == ECHILD) return true;
      if (r == 0) std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::vector<fs::path> ReportsWith(const std::string& ext) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_reports, ec))
      if (e.path().extension() == ext) found.push_back(e.path());
    return found;
  }

  testing_support::ScopedEnvironment env;
  fs::path m_reports, m_project, m_standIn, m_restartArgs;
  std::string m_display;  // the X display the child runs on, or none
  // How long the child has run when it installs: a long run unless a test
  // crashes soon after a start.
  std::chrono::milliseconds m_uptimeAtInstall = std::chrono::hours(2);
  std::vector<fs::path> m_logs;
};

// A virtual X server for the screenshot, started outside this process's
// family so that waiting for the reporter does not wait for it.
class XvfbDisplay {
 public:
  XvfbDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    pid_t middle = fork();
    if (middle == 0) {
      close(fds[0]);
      pid_t server = fork();
      if (server == 0) {
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
      }
      std::string pid = std::to_string(server) + "\n";
      ssize_t n = write(fds[1], pid.data(), pid.size());
      (void)n;
      _exit(0);
    }
    close(fds[1]);
    waitpid(middle, nullptr, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The server's pid, then the display number once it accepts clients.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::count(text.begin(), text.end(), '\n') < 2 &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return;
    m_pid = std::atoi(text.substr(0, nl).c_str());
    std::string display = text.substr(nl + 1);
    if (!display.empty() && display.back() == '\n') {
      display.pop_back();
      m_name = ":" + display;
    }
  }
  ~XvfbDisplay() {
    if (m_pid > 0) kill(m_pid, SIGTERM);
  }
  const std::string& name() const { return m_name; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

volatile int g_neverTrue = 0;
int RecurseForever(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (g_neverTrue) return frame[0];
  return RecurseForever(depth + 1) + frame[0];
}

void FaultOnPurpose() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

TEST_F(CrashReportTest, CrashLeavesReportWithEveryFileAndProperty) {
  int status = RunChild(FaultOnPurpose);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  ASSERT_TRUE(ReapAll(90s));

  auto zips = ReportsWith(".zip");
  ASSERT_EQ(zips.size(), 1u);
  auto entries = ReadZip(zips[0]);
  ASSERT_TRUE(entries.count("report.xml"));
  Manifest m = ParseManifest(entries["report.xml"]);

  std::map<std::string, std::string> expectedFiles = {
      {"crash.txt", "Crash Information"},
      {"Observatory.crv", "Corvane Project"},
      {"Corvane_20261221_200000.log", "System Log 1"},
      {"Corvane_20261221_200000-2.log", "System Log 2"},
      {"Corvane_20261221_200000-3.log", "System Log 3"},
      {"regkey.xml", "Registry Key"},
  };
  EXPECT_EQ(m.descriptions, expectedFiles);
  for (const auto& [name, description] : expectedFiles) EXPECT_TRUE(entries.count(name)) << name;
  EXPECT_EQ(entries["Observatory.crv"], ReadFile(m_project));

  EXPECT_EQ(m.propertyOrder,
            (std::vector<std::string>{"Version", "Automatically Sent", "Manually Triggered",
                                      "Timestamp", "Contact Name", "Contact Email"}));
  EXPECT_EQ(m.properties["Version"], kVersion);
  EXPECT_EQ(m.properties["Automatically Sent"], "No");
  EXPECT_EQ(m.properties["Manually Triggered"], "No");
  EXPECT_TRUE(MatchesPattern(m.properties["Timestamp"], "dddd-dd-ddTdd:dd:ddZ"))
      << m.properties["Timestamp"];
  EXPECT_EQ(m.properties["Contact Name"], kContactName);
  EXPECT_EQ(m.properties["Contact Email"], kContactEmail);
  EXPECT_EQ(m.subject, "Corvane 1.4.0 Error Report");
  EXPECT_EQ(m.guid.size(), 36u);
  EXPECT_NE(m.notes.find("No screenshot: no display to capture."), std::string::npos) << m.notes;

  const std::string& info = entries["crash.txt"];
  EXPECT_NE(info.find("Signal: 11 (SIGSEGV)"), std::string::npos) << info;
  EXPECT_NE(info.find("Address: 0x10"), std::string::npos) << info;
  EXPECT_NE(info.find("Thread: "), std::string::npos) << info;
  EXPECT_NE(info.find("Backtrace:\n"), std::string::npos) << info;
  EXPECT_NE(entries["regkey.xml"].find("ContactName"), std::string::npos);

  // The log gets its line at the end of the last part, in the log's form.
  std::string last = ReadFile(m_logs[2]);
  const std::string tail = "[ERROR] APPLICATION CRASHED!\r\n";
  size_t lineStart = last.rfind("\r\n", last.size() - 3);
  std::string line = last.substr(lineStart == std::string::npos ? 0 : lineStart + 2);
  EXPECT_TRUE(MatchesPattern(line.substr(0, 27), "[dddd-dd-ddTdd:dd:dd.dddZ] ") &&
              line.substr(27) == tail)
      << last;
  EXPECT_EQ(entries["Corvane_20261221_200000-3.log"], last);

  // The contact goes into the report only.
  for (const fs::path& f : {m_logs[0], m_logs[1], m_logs[2], m_reports / "crashreport.log"}) {
    std::string text = ReadFile(f);
    EXPECT_EQ(text.find(kContactName), std::string::npos) << f;
    EXPECT_EQ(text.find(kContactEmail), std::string::npos) << f;
  }
  // Not unattended: no restart, nothing sent, and the hand-over files are gone.
  EXPECT_FALSE(fs::exists(m_restartArgs));
  EXPECT_TRUE(ReportsWith(".unsent").empty());
  EXPECT_TRUE(ReportsWith(".txt").empty());
  EXPECT_TRUE(ReportsWith(".files").empty());
}

struct CrashKind {
  const char* what;
  void (*body)();
  int signal;
  std::vector<std::string> texts;
};

TEST_F(CrashReportTest, EveryFatalKindIsReported) {
  const CrashKind kinds[] = {
      {"abort", [] { abort(); }, SIGABRT, {"Signal: 6 (SIGABRT)"}},
      {"uncaught exception",
       [] {
         try {
           throw std::runtime_error("boom on purpose");
         } catch (...) {
           std::terminate();
         }
       },
       SIGABRT,
       {"Reason: std::terminate called", "Exception: std::runtime_error", "What: boom on purpose"}},
      {"bus error", [] { raise(SIGBUS); }, SIGBUS, {"Signal: 7 (SIGBUS)", "Sent by process: "}},
      {"arithmetic", [] { raise(SIGFPE); }, SIGFPE, {"Signal: 8 (SIGFPE)", "Sent by process: "}},
      {"illegal instruction",
       [] { raise(SIGILL); },
       SIGILL,
       {"Signal: 4 (SIGILL)", "Sent by process: "}},
      {"stack overflow in a prepared worker thread",
       [] {
         std::thread([] {
           crash::PrepareThreadForCrashes();
           RecurseForever(0);
         }).join();
       },
       SIGSEGV,
       {"Signal: 11 (SIGSEGV)"}},
      {"stack overflow in the installing thread",
       [] { RecurseForever(0); },
       SIGSEGV,
       {"Signal: 11 (SIGSEGV)"}},
      {"fault while another thread holds the log's lock",
       [] {
         std::mutex locked;
         locked.lock();
         std::thread([&] {
           std::lock_guard hold(g_logLock);
           locked.unlock();
           pause();
         }).detach();
         locked.lock();  // the other thread now holds the log's lock
         FaultOnPurpose();
       },
       SIGSEGV,
       {"Signal: 11 (SIGSEGV)"}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    std::error_code ec;
    fs::remove_all(m_reports, ec);
    int status = RunChild(kind.body);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), kind.signal);
    ASSERT_TRUE(ReapAll(90s));
    auto zips = ReportsWith(".zip");
    ASSERT_EQ(zips.size(), 1u);
    auto entries = ReadZip(zips[0]);
    for (const auto& text : kind.texts)
      EXPECT_NE(entries["crash.txt"].find(text), std::string::npos) << entries["crash.txt"];
    EXPECT_EQ(ParseManifest(entries["report.xml"]).descriptions.size(), 6u);
  }
}

// The count-down lines of the last second before a crash are still in the
// log's memory when it comes; they reach the log and the report, before the
// reporter's line.
TEST_F(CrashReportTest, LinesLoggedJustBeforeTheCrashAreInTheLogAndTheReport) {
  const fs::path logDir = env.root() / "loop logs";
  int status = RunChild([&] {
    auto log = std::make_shared<CLogFile>(logDir.string(), "Corvane", 2);
    {
      std::lock_guard lock(g_logLock);
      g_childLogs = {log->GetLogFilePath()};
    }
    crash::RefreshCrashFiles();
    for (int s = 3; s >= 1; --s) log->LogInfo("Starting schedule in %d seconds.", s);
    FaultOnPurpose();
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_TRUE(ReapAll(90s));
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(logDir)) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  const std::string text = ReadFile(logs[0]);
  size_t at = 0;
  for (const char* line :
       {"[INFO] Starting schedule in 3 seconds.\r\n", "[INFO] Starting schedule in 2 seconds.\r\n",
        "[INFO] Starting schedule in 1 seconds.\r\n", "[ERROR] APPLICATION CRASHED!\r\n"}) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " missing in order from\n" << text;
    at = found;
  }
  auto zips = ReportsWith(".zip");
  ASSERT_EQ(zips.size(), 1u);
  EXPECT_EQ(ReadZip(zips[0])[logs[0].filename().string()], text);
}

TEST_F(CrashReportTest, UnattendedUploadArrivesAndProgramRestartsWithRun) {
  crash_test::LoopbackHttpServer server(200);
  Unattended(1, server.url());
  int status = RunChild(FaultOnPurpose);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(ReapAll(90s));

  ASSERT_TRUE(server.WaitForRequests(1, 30s));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& req = requests[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/crashfix/index.php/crashReport/uploadExternal");
  auto field = [&](const std::string& name) {
    const auto* p = req.Part(name);
    return p ? p->data : std::string("<missing>");
  };
  EXPECT_EQ(field("appname"), "Corvane");
  EXPECT_EQ(field("appversion"), kVersion);
  EXPECT_EQ(field("Version"), kVersion);
  EXPECT_EQ(field("Automatically Sent"), "Yes");
  EXPECT_EQ(field("Manually Triggered"), "No");
  EXPECT_EQ(field("Contact Name"), kContactName);
  EXPECT_EQ(field("Contact Email"), kContactEmail);
  EXPECT_EQ(field("Timestamp").size(), 20u);
  const auto* file = req.Part("crashrpt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->contentType, "application/zip");
  EXPECT_EQ(fs::path(file->filename).extension(), ".zip");
  fs::path received = env.root() / "received.zip";
  WriteFile(received, file->data);
  auto entries = ReadZip(received);
  Manifest m = ParseManifest(entries["report.xml"]);
  EXPECT_EQ(m.guid, field("crashguid"));
  EXPECT_EQ(m.properties["Automatically Sent"], "Yes");
  EXPECT_EQ(m.descriptions.size(), 6u);

  // Delivered: nothing stays behind. Restarted with the schedule switch.
  EXPECT_TRUE(ReportsWith(".zip").empty());
  EXPECT_TRUE(ReportsWith(".unsent").empty());
  EXPECT_EQ(ReadFile(m_restartArgs), "1\nrun\n");
}

// Waits until `file` holds `text`; the whole file then.
std::string WaitForText(const fs::path& file, const std::string& text,
                        std::chrono::seconds timeout = 60s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string content;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(file, ec)) content = ReadFile(file);
    if (content.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  return content;
}

// The reporters still running, children of this process (the subreaper).
std::vector<pid_t> RunningReporters() {
  std::vector<pid_t> found;
  for (pid_t pid : LiveChildren()) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == ReporterPath())
      found.push_back(pid);
  }
  return found;
}

// A program that crashes soon after each start: the restart waits 1, then 5
// minutes, and the log, the report and the reporter's account say so; the
// reporter still waiting stands down for the later crash, or when told to
// stop. A crash after a long run restarts at once.
TEST_F(CrashReportTest, CrashSoonAfterEachStartMakesTheRestartWaitLongerEachTime) {
  env.settings().WriteInt("Settings", "AutoRestartOnCrash", 1);
  env.settings().WriteInt("Settings", "AutoStartSchedule", 1);
  env.settings().WriteString("Settings", "SendCrashReport", "Do not send");
  const fs::path journal = m_reports / "crashreport.log";
  m_uptimeAtInstall = 0ms;
  const struct {
    const char* delay;
    const char* nth;
  } quick[] = {{"1 minute", "1st"}, {"5 minutes", "2nd"}};
  for (const auto& q : quick) {
    SCOPED_TRACE(q.delay);
    int status = RunChild(FaultOnPurpose);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string text = std::string("s after its start, the ") + q.nth +
                             " crash in a row within 60 s of a start: the restart waits " +
                             q.delay + ", until ";
    std::string account = WaitForText(journal, text);
    ASSERT_NE(account.find(text), std::string::npos) << account;
    EXPECT_NE(ReadFile(m_logs[2]).find("] [WARN] Corvane crashed 0 s after its start, the " +
                                       std::string(q.nth)),
              std::string::npos)
        << ReadFile(m_logs[2]);
    auto zips = ReportsWith(".zip");
    ASSERT_FALSE(zips.empty());
    std::sort(zips.begin(), zips.end(), [](const fs::path& a, const fs::path& b) {
      return fs::last_write_time(a) < fs::last_write_time(b);
    });
    EXPECT_NE(ParseManifest(ReadZip(zips.back())["report.xml"]).notes.find(text),
              std::string::npos);
    fs::remove(zips.back());
  }
  // The first reporter saw the second crash come and left the restart to it.
  std::string account =
      WaitForText(journal, "is called off: a later crash has its own restart.", 30s);
  EXPECT_NE(account.find("is called off: a later crash has its own restart."), std::string::npos)
      << account;
  // The reporter that called its restart off ends just after saying so.
  std::vector<pid_t> waiting = RunningReporters();
  for (int i = 0; i < 600 && waiting.size() > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiting = RunningReporters();
  }
  ASSERT_EQ(waiting.size(), 1u);
  kill(waiting[0], SIGTERM);
  account = WaitForText(journal, "is called off: the reporter was asked to stop.", 30s);
  EXPECT_NE(account.find("is called off: the reporter was asked to stop."), std::string::npos)
      << account;
  ASSERT_TRUE(ReapAll(60s));
  EXPECT_FALSE(fs::exists(m_restartArgs)) << "no restart while waiting";

  // A long run: restarted at once, with the schedule.
  m_uptimeAtInstall = std::chrono::hours(3);
  int status = RunChild(FaultOnPurpose);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(ReapAll(90s));
  EXPECT_EQ(ReadFile(m_restartArgs), "1\nrun\n");
  account = ReadFile(journal);
  EXPECT_EQ(account.find("the 3rd crash"), std::string::npos) << account;
}

// A restart that waits after a quick crash is called off by a Corvane of
// this instance (its settings store) that runs again, not by another
// program from the same executable: another user's or another store's.
TEST_F(CrashReportTest, WaitingRestartStandsDownOnlyForACorvaneOfItsOwnStore) {
  env.settings().WriteInt("Settings", "AutoRestartOnCrash", 1);
  env.settings().WriteString("Settings", "SendCrashReport", "Do not send");
  const fs::path journal = m_reports / "crashreport.log";
  // The program to restart is a real executable, so that a process of it
  // can run: a copy of sleep.
  const fs::path program = env.root() / "bin" / "corvane";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  m_standIn = program;
  m_uptimeAtInstall = 0ms;
  ASSERT_TRUE(WIFSIGNALED(RunChild(FaultOnPurpose)));
  ASSERT_NE(WaitForText(journal, "the restart waits 1 minute").find("the restart waits 1 minute"),
            std::string::npos);

  // The same executable on another settings store.
  pid_t others = fork();
  if (others == 0) {
    setenv("CORVANE_SETTINGS", (env.root() / "other-store.xml").c_str(), 1);
    execl(program.c_str(), "corvane", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  struct EndOthers {
    pid_t pid;
    ~EndOthers() { kill(pid, SIGTERM); }
  } endOthers{others};
  // The reporter looks once a second; give it a few looks.
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(ReadFile(journal).find("is called off"), std::string::npos) << ReadFile(journal);
  ASSERT_EQ(RunningReporters().size(), 1u) << "the reporter waits on";

  // A Corvane of this store starts (by hand): the restart is its no more.
  {
    testing_support::LockHoldingProcess ours(platform::RunningLockPath(env.settings().Path()),
                                             platform::FileLock::Kind::Exclusive);
    ASSERT_TRUE(ours.Holds());
    const std::string text = "is called off: a Corvane with the settings store " +
                             env.settings().Path().string() + " is running already.";
    const std::string account = WaitForText(journal, text, 30s);
    EXPECT_NE(account.find(text), std::string::npos) << account;
  }
  kill(others, SIGTERM);
  ASSERT_TRUE(ReapAll(60s));
}

// The handler is in place before anything of the start can crash: Qt ends
// a program whose display it cannot reach (abort) while the application
// object is being made, before there is a window or a log. That crash
// leaves a report too.
TEST_F(CrashReportTest, CrashWhileQtStartsLeavesAReport) {
  const fs::path corvane = ReporterPath().parent_path() / "corvane";
  ASSERT_TRUE(fs::exists(corvane)) << corvane;
  const fs::path reports = crash::DefaultReportsFolder();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("CORVANE_SETTINGS", env.settings().Path().c_str(), 1);
    setenv("HOME", env.root().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", ":4093", 1);  // no server there
    unsetenv("WAYLAND_DISPLAY");
    execl(corvane.c_str(), "corvane", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  ASSERT_TRUE(ReapAll(90s));
  std::vector<fs::path> zips;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(reports, ec))
    if (e.path().extension() == ".zip") zips.push_back(e.path());
  ASSERT_EQ(zips.size(), 1u) << "no report in " << reports;
  auto entries = ReadZip(zips[0]);
  EXPECT_NE(entries["crash.txt"].find("Signal: 6 (SIGABRT)"), std::string::npos)
      << entries["crash.txt"];
  EXPECT_EQ(entries.count("regkey.xml"), 1u);
}

TEST_F(CrashReportTest, ReportThatCannotBeSentStaysAndGoesWithTheNext) {
  struct Refusal {
    const char* what;
    std::unique_ptr<crash_test::LoopbackHttpServer> server;
    std::string url;
  };
  std::vector<Refusal> refusals;
  crash_test::RefusingLoopbackPort refusing;
  refusals.push_back({"connection refused", nullptr, refusing.address()});
  auto failing = std::make_unique<crash_test::LoopbackHttpServer>(503);
  std::string failingUrl = failing->url();
  refusals.push_back({"server error", std::move(failing), failingUrl});

  size_t kept = 0;
  for (auto& r : refusals) {
    SCOPED_TRACE(r.what);
    std::error_code ec;
    fs::remove(m_restartArgs, ec);
    Unattended(0, r.url);
    int status = RunChild(FaultOnPurpose);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(ReapAll(90s));
    ++kept;
    EXPECT_EQ(ReportsWith(".zip").size(), kept);
    EXPECT_EQ(ReportsWith(".unsent").size(), kept);
    if (r.server) {
      EXPECT_GE(r.server->requests().size(), 1u);
    }
    // Restarted all the same, without the schedule switch.
    EXPECT_EQ(ReadFile(m_restartArgs), "0\n");
  }

  // The next crash with a server that takes reports sends all of them.
  crash_test::LoopbackHttpServer server(200);
  Unattended(0, server.url());
  RunChild(FaultOnPurpose);
  ASSERT_TRUE(ReapAll(90s));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), kept + 1);
  std::set<std::string> guids;
  for (const auto& req : requests) {
    ASSERT_NE(req.Part("crashguid"), nullptr);
    guids.insert(req.Part("crashguid")->data);
    EXPECT_EQ(req.Part("appname")->data, "Corvane");
  }
  EXPECT_EQ(guids.size(), kept + 1);
  EXPECT_TRUE(ReportsWith(".zip").empty());
  EXPECT_TRUE(ReportsWith(".unsent").empty());
}

// Starts `program` with `args` as a person would, without waiting for it.
pid_t StartByHand(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all = {program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("no_proxy", "127.0.0.1", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs the reporter by hand and returns its exit code.
int RunReporter(const std::vector<std::string>& args) {
  const pid_t pid = StartByHand(ReporterPath(), args);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Passwords planted in an address and in a setting of their own reach
// neither the report's settings nor any log; a report that goes over plain
// http is warned of once a run, however many reports go.
TEST_F(CrashReportTest, PasswordsStayOutOfTheReportAndTheLogs) {
  const std::string planted = "planted-pw-7741";
  crash_test::RefusingLoopbackPort refusing;
  Unattended(0, "http://alice:" + planted + "@" + refusing.address());
  env.settings().WriteString("Settings", "CrashReportSmtpPassword", planted + "-smtp");
  env.settings().WriteString("Settings", "CrashReportSmtpServer",
                             "smtp://bob:" + planted + "-mail@127.0.0.1:1");
  RunChild(FaultOnPurpose);
  ASSERT_TRUE(ReapAll(90s));
  ASSERT_EQ(ReportsWith(".zip").size(), 1u);

  crash_test::LoopbackHttpServer server(200);
  Unattended(0, "http://alice:" + planted + "@127.0.0.1:" + std::to_string(server.port()));
  RunChild(FaultOnPurpose);
  ASSERT_TRUE(ReapAll(90s));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << "the kept report went along";
  for (const auto& req : requests) {
    const auto* file = req.Part("crashrpt");
    ASSERT_NE(file, nullptr);
    fs::path received = env.root() / "received.zip";
    WriteFile(received, file->data);
    auto entries = ReadZip(received);
    const std::string& regkey = entries["regkey.xml"];
    EXPECT_NE(regkey.find("CrashReportSmtpPassword"), std::string::npos) << regkey;
    EXPECT_EQ(regkey.find(planted), std::string::npos) << regkey;
    EXPECT_NE(regkey.find("http://***@127.0.0.1:"), std::string::npos) << regkey;
  }
  const std::string journal = ReadFile(m_reports / "crashreport.log");
  EXPECT_EQ(journal.find(planted), std::string::npos) << journal;
  EXPECT_NE(journal.find(" uploaded to http://***@127.0.0.1:"), std::string::npos) << journal;
  EXPECT_EQ(CountOf(journal, "] Warning: crash reports go to http://***@127.0.0.1:"), 2u)
      << "once in each of the two runs\n"
      << journal;
  for (const fs::path& log : m_logs) EXPECT_EQ(ReadFile(log).find(planted), std::string::npos);
}

// Ends the reporters still waiting out a restart delay (they stand down).
void StopWaitingReporters() {
  for (pid_t pid : RunningReporters()) kill(pid, SIGTERM);
}

// A report asked for is no crash: even one that says how long the program
// ran records nothing that would make the next crash's restart wait.
TEST_F(CrashReportTest, ReportOnDemandCountsForNothingInTheRestartHistory) {
  env.settings().WriteInt("Settings", "AutoRestartOnCrash", 1);
  env.settings().WriteString("Settings", "SendCrashReport", "Do not send");
  const fs::path journal = m_reports / "crashreport.log";
  const pid_t reporter =
      StartByHand(ReporterPath(), {"--manual", "--uptime-ms", "0", "--program", m_standIn.string(),
                                   "--reports", m_reports.string(), "--settings",
                                   env.settings().Path().string(), "--version", kVersion});
  ASSERT_GT(reporter, 0);
  std::string account = WaitForText(journal, "Report on demand (signal ");
  ASSERT_NE(account.find("Report on demand (signal "), std::string::npos) << account;
  crash::CrashRecord recorded;
  EXPECT_FALSE(crash::LastRecordedCrash(m_reports / crash::kRestartHistoryFile, recorded))
      << "the report on demand was recorded as a crash";
  EXPECT_EQ(ReadFile(journal).find("crash in a row"), std::string::npos) << ReadFile(journal);
  for (int i = 0; i < 300 && waitpid(reporter, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(100ms);
  StopWaitingReporters();
}

TEST_F(CrashReportTest, KeptReportIsSentOnRequest) {
  RunChild(FaultOnPurpose);
  ASSERT_TRUE(ReapAll(90s));
  auto zips = ReportsWith(".zip");
  ASSERT_EQ(zips.size(), 1u);
  const std::vector<std::string> send = {"--send", zips[0].string(), "--settings",
                                         env.settings().Path().string()};
  // Nowhere to send it: it stays.
  EXPECT_EQ(RunReporter(send), 1);
  EXPECT_TRUE(fs::exists(zips[0]));

  crash_test::LoopbackHttpServer server(200);
  env.settings().WriteString("Settings", "CrashReportServer", server.url());
  EXPECT_EQ(RunReporter(send), 0);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto* sent = requests[0].Part("Automatically Sent");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->data, "No");
  EXPECT_EQ(requests[0].Part("Contact Name")->data, kContactName);
  EXPECT_EQ(requests[0].Part("crashguid")->data.size(), 36u);
  EXPECT_FALSE(fs::exists(zips[0]));
}

TEST_F(CrashReportTest, ReportOnDemandEndsTheProgramWithExitCodeZero) {
  int status = RunChild([] { crash::GenerateCrashReportAndExit(); });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(ReapAll(90s));
  auto zips = ReportsWith(".zip");
  ASSERT_EQ(zips.size(), 1u);
  auto entries = ReadZip(zips[0]);
  Manifest m = ParseManifest(entries["report.xml"]);
  EXPECT_EQ(m.properties["Manually Triggered"], "Yes");
  EXPECT_EQ(m.descriptions.size(), 6u);
  EXPECT_NE(entries["crash.txt"].find("Report on demand"), std::string::npos);
  EXPECT_FALSE(fs::exists(m_restartArgs));
}

TEST_F(CrashReportTest, WithoutUploadTheReportGoesToTheSupportMailbox) {
  crash_test::LoopbackSmtpServer smtp;
  crash_test::RefusingLoopbackPort refusing;
  Unattended(0, refusing.address());
  env.settings().WriteString("Settings", "SupportEmail", "support@example.org");
  env.settings().WriteString("Settings", "CrashReportSmtpServer", smtp.url());
  RunChild(FaultOnPurpose);
  ASSERT_TRUE(ReapAll(90s));
  ASSERT_TRUE(smtp.WaitForMails(1, 30s));
  auto mails = smtp.mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].from, "<support@example.org>");
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"<support@example.org>"});
  const std::string& data = mails[0].data;
  EXPECT_NE(data.find("Subject: Corvane 1.4.0 Error Report\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("application/zip"), std::string::npos);
  EXPECT_NE(data.find("UEsDB"), std::string::npos);  // base64 of a zip's "PK\3\4"
  EXPECT_TRUE(ReportsWith(".zip").empty());
  std::string journal = ReadFile(m_reports / "crashreport.log");
  EXPECT_NE(journal.find("failed"), std::string::npos) << journal;  // the upload, tried first
  EXPECT_NE(journal.find("mailed to the support mailbox"), std::string::npos) << journal;
}

// A window of one colour, painted by the X server itself, that says it
// belongs to process `pid` on this machine (or says nothing when 0).
void ShowWindow(xcb_connection_t* c, int x, int y, int w, int h, uint32_t rgb, pid_t pid) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {rgb, 1};  // background, override-redirect
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  if (pid != 0) {
    const char name[] = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const uint32_t value = static_cast<uint32_t>(pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    free(atom);
    char host[256] = "";
    gethostname(host, sizeof host);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(strlen(host)), host);
  }
  xcb_map_window(c, window);
}

// Counts the pixels of each colour of a PNG and gives its size.
std::map<uint32_t, int> PixelColours(const std::string& png, unsigned& width, unsigned& height) {
  std::map<uint32_t, int> colours;
  std::string copy = png;
  FIMEMORY* mem =
      FreeImage_OpenMemory(reinterpret_cast<BYTE*>(copy.data()), static_cast<DWORD>(copy.size()));
  FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_PNG, mem, 0);
  width = bitmap ? FreeImage_GetWidth(bitmap) : 0;
  height = bitmap ? FreeImage_GetHeight(bitmap) : 0;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      RGBQUAD q;
      FreeImage_GetPixelColor(bitmap, x, y, &q);
      ++colours[(uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue];
    }
  if (bitmap) FreeImage_Unload(bitmap);
  FreeImage_CloseMemory(mem);
  return colours;
}

// The screenshot shows the program's own windows and nothing else: not the
// window of another program above one of them, not one elsewhere, not one
// that names no program.
TEST_F(CrashReportTest, ScreenshotShowsOnlyTheProgramsOwnWindows) {
  XvfbDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no virtual X server";
  m_display = display.name();
  constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kYellow = 0xFFFF00;
  int status = RunChild([] {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) _exit(5);
    ShowWindow(c, 20, 30, 120, 90, kRed, getpid());     // the program's
    ShowWindow(c, 100, 60, 80, 80, kBlue, getppid());   // another's, above it
    ShowWindow(c, 250, 10, 40, 40, kGreen, getppid());  // another's, apart
    ShowWindow(c, 10, 100, 30, 40, kYellow, 0);         // nobody's, above it
    ShowWindow(c, 200, 150, 60, 50, kRed, getpid());    // the program's second window
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // all shown
    FaultOnPurpose();
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_TRUE(ReapAll(90s));
  auto zips = ReportsWith(".zip");
  ASSERT_EQ(zips.size(), 1u);
  auto entries = ReadZip(zips[0]);
  Manifest m = ParseManifest(entries["report.xml"]);
  ASSERT_EQ(m.descriptions["screenshot.png"], "Screenshot") << m.notes;
  const std::string& png = entries["screenshot.png"];
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  unsigned width = 0, height = 0;
  auto colours = PixelColours(png, width, height);
  // Both windows of the program, from (20, 30) to (260, 200).
  EXPECT_EQ(width, 240u);
  EXPECT_EQ(height, 170u);
  const int covered = (140 - 100) * (120 - 60) + (40 - 20) * (120 - 100);
  EXPECT_EQ(colours[kRed], 120 * 90 - covered + 60 * 50);
  EXPECT_EQ(colours[0x000000], 240 * 170 - colours[kRed]);
  for (uint32_t other : {kBlue, kGreen, kYellow}) EXPECT_EQ(colours.count(other), 0u) << other;
  EXPECT_EQ(colours.size(), 2u);
}

TEST_F(CrashReportTest, NoScreenshotWhenTheProgramShowsNoWindow) {
  XvfbDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no virtual X server";
  m_display = display.name();
  RunChild([] {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) _exit(5);
    ShowWindow(c, 0, 0, 320, 240, 0x0000FF, getppid());  // another program's, whole screen
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    FaultOnPurpose();
  });
  ASSERT_TRUE(ReapAll(90s));
  auto zips = ReportsWith(".zip");
  ASSERT_EQ(zips.size(), 1u);
  auto entries = ReadZip(zips[0]);
  EXPECT_EQ(entries.count("screenshot.png"), 0u);
  EXPECT_NE(ParseManifest(entries["report.xml"])
                .notes.find("No screenshot: no window of the program shows on the X display \"" +
                            m_display + "\"."),
            std::string::npos)
      << ParseManifest(entries["report.xml"]).notes;
}

TEST(CrashHandlerInstall, HandlerThatCannotBeInstalledIsLoggedAndProgramGoesOn) {
  testing_support::ScopedEnvironment env;
  std::vector<std::string> errors;
  crash::CrashHandlerOptions o;
  o.reporterPath = env.root() / "missing" / "corvane-crashreport";
  o.reportsFolder = env.root() / "reports";
  o.logError = [&](const std::string& text) { errors.push_back(text); };
  crash::ScopedCrashHandler handler(o);
  EXPECT_FALSE(handler.installed());
  EXPECT_FALSE(crash::IsCrashHandlerInstalled());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(o.reporterPath.string()), std::string::npos) << errors[0];
}

TEST(CrashHandlerInstall, ReportOnDemandWithoutHandlerIsLoggedAndEndsTheProgram) {
  testing_support::ScopedEnvironment env;
  fs::path errors = env.root() / "errors.txt";
  pid_t pid = fork();
  if (pid == 0) {
    crash::CrashHandlerOptions o;
    o.reporterPath = env.root() / "missing" / "corvane-crashreport";
    o.reportsFolder = env.root() / "reports";
    o.logError = [errors](const std::string& text) {
      std::ofstream(errors, std::ios::app) << text << "\n";
    };
    crash::InstallCrashHandler(o);
    crash::GenerateCrashReportAndExit();
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string text = ReadFile(errors);
  EXPECT_NE(text.find("CrashRpt Error: \"crash reporting is not installed\"\n"), std::string::npos)
      << text;
}

TEST(CrashHandlerInstall, InstallKeepsFileListAndUninstallRestoresHandlers) {
  testing_support::ScopedEnvironment env;
  struct sigaction before;
  sigaction(SIGSEGV, nullptr, &before);
  std::vector<std::string> logs = {"/logs/Corvane_20261221_200000.log"};
  crash::CrashHandlerOptions o;
  o.reporterPath = ReporterPath();
  o.reportsFolder = env.root() / "reports";
  std::mutex logsLock;  // the helper thread reads the list too
  o.logFilePaths = [&] {
    std::lock_guard lock(logsLock);
    return logs;
  };
  std::atomic<int> flushes{0};
  o.flushLog = [&] { ++flushes; };
  fs::path list = o.reportsFolder / ("crash-" + std::to_string(getpid()) + ".files");
  {
    crash::ScopedCrashHandler handler(o);
    ASSERT_TRUE(handler.installed());
    EXPECT_EQ(ReadFile(list), "log\t/logs/Corvane_20261221_200000.log\n");
    crash::SetCrashProjectPath("/data/x.crv");
    EXPECT_EQ(ReadFile(list), "project\t/data/x.crv\nlog\t/logs/Corvane_20261221_200000.log\n");
    {
      std::lock_guard lock(logsLock);
      logs.push_back("/logs/Corvane_20261221_200000-2.log");
    }
    int flushesBefore = flushes.load();
    crash::RefreshCrashFiles();
    EXPECT_GT(flushes.load(), flushesBefore);  // the log's buffered lines reach the file
    EXPECT_EQ(ReadFile(list),
              "project\t/data/x.crv\nlog\t/logs/Corvane_20261221_200000.log\n"
              "log\t/logs/Corvane_20261221_200000-2.log\n");
    struct sigaction during;
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
  }
  EXPECT_FALSE(crash::IsCrashHandlerInstalled());
  EXPECT_FALSE(fs::exists(list));
  struct sigaction after;
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

// A program that died without a report (killed) left its hand-over files
// and temporary files in the reports folder: the next install removes them,
// not those of a running program, nor a reporter's files still fresh.
TEST(CrashHandlerInstall, InstallRemovesWhatEndedProgramsLeftInTheReportsFolder) {
  testing_support::ScopedEnvironment env;
  const fs::path reports = env.root() / "reports";
  const pid_t ended = testing_support::EndedProcessId(), fresh = testing_support::EndedProcessId();
  const pid_t running = getppid();
  auto crashFile = [&](pid_t pid, const char* ext) {
    return reports / ("crash-" + std::to_string(pid) + ext);
  };
  const std::vector<fs::path> stale = {
      crashFile(ended, ".files"), crashFile(ended, ".txt"),
      reports / platform::TemporaryFileName(ended, 0),
      reports / (".crash-1.files." + std::to_string(ended) + "-2")};
  const std::vector<fs::path> kept = {crashFile(running, ".files"),
                                      crashFile(running, ".txt"),
                                      crashFile(fresh, ".files"),
                                      reports / platform::TemporaryFileName(running, 0),
                                      reports / "Corvane_20261227_030000_x.zip",
                                      reports / "restart-history.txt",
                                      reports / ("crash-" + std::to_string(ended) + ".zip")};
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& f : stale) {
    WriteFile(f, "left");
    fs::last_write_time(f, longAgo);
  }
  for (const auto& f : kept) {
    WriteFile(f, "keep");
    if (f != crashFile(fresh, ".files")) fs::last_write_time(f, longAgo);
  }
  crash::CrashHandlerOptions o;
  o.reporterPath = ReporterPath();
  o.reportsFolder = reports;
  {
    crash::ScopedCrashHandler handler(o);
    ASSERT_TRUE(handler.installed());
  }
  for (const auto& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

}  // namespace
