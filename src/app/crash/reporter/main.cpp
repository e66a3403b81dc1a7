// corvane-crashreport: started by Corvane's crash handler (or by its report
// on demand). It takes a screenshot of the program's own windows while they
// still show, lets the crashed process end, then builds the report from
// files, restarts Corvane and delivers the report as the settings say.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/crash/CrashFiles.h"
#include "app/crash/CrashRestarts.h"
#include "app/crash/CrashSettings.h"
#include "app/crash/reporter/Delivery.h"
#include "app/crash/reporter/Report.h"
#include "app/crash/reporter/ReportPrivacy.h"
#include "app/crash/reporter/ScreenCapture.h"
#include "app/crash/reporter/Screenshot.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/KnownFolders.h"
#include "platform/Settings.h"
#include "platform/Uuid.h"

extern char** environ;

namespace fs = std::filesystem;
using crashreport::DeliveryResult;

namespace {

constexpr long kTransferTimeoutSeconds = 120;
constexpr auto kExitWait = std::chrono::seconds(30);
// How long a restarted program may take until it holds its running lock.
constexpr auto kStartWait = std::chrono::seconds(60);

struct Args {
  pid_t pid = 0;
  int signal = 0;
  long long uptimeMs = -1;  // how long the crashed program ran; -1: not told
  long thread = 0;
  bool manual = false;
  int readyFd = -1;
  fs::path info, files, settings, reports, program;
  fs::path send;  // a kept report to send now
  std::string version;
};

bool ParseArgs(int argc, char** argv, Args& a) {
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--manual") {
      a.manual = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (opt == "--pid")
      a.pid = static_cast<pid_t>(std::atol(v.c_str()));
    else if (opt == "--signal")
      a.signal = std::atoi(v.c_str());
    else if (opt == "--uptime-ms")
      a.uptimeMs = std::atoll(v.c_str());
    else if (opt == "--thread")
      a.thread = std::atol(v.c_str());
    else if (opt == "--ready-fd")
      a.readyFd = std::atoi(v.c_str());
    else if (opt == "--info")
      a.info = v;
    else if (opt == "--files")
      a.files = v;
    else if (opt == "--settings")
      a.settings = v;
    else if (opt == "--reports")
      a.reports = v;
    else if (opt == "--program")
      a.program = v;
    else if (opt == "--version")
      a.version = v;
    else if (opt == "--send")
      a.send = v;
    else
      return false;
  }
  if (!a.send.empty()) {
    // Without a home folder there is no default store; main refuses then.
    if (a.settings.empty() && !platform::HomeFolder().empty())
      a.settings = platform::Settings::DefaultPath();
    if (a.reports.empty()) a.reports = a.send.parent_path();
    return true;
  }
  return !a.reports.empty() && !a.settings.empty();
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The reporter's own account, beside the reports. It never holds the contact
// name or e-mail, nor the user-info of an address.
class Journal {
 public:
  explicit Journal(fs::path file) : m_file(std::move(file)) {}
  void Line(const std::string& message) {
    const std::string text = crashreport::RedactCredentials(message);
    std::string line =
        "[" + crash::FormatTimestampMs(platform::GetClock().UtcNow()) + "] " + text + "\n";
    fprintf(stderr, "corvane-crashreport: %s\n", text.c_str());
    // Beside a report that may lie in any folder: a link planted under the
    // name is not followed, and a new account is the user's alone.
    int fd = open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    for (size_t done = 0; done < line.size();) {
      ssize_t n = write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }

 private:
  fs::path m_file;
};

// The crashed program writes no more; the line its log would have had goes
// at the end of the last part, in the log's own form.
// A delayed restart says so in the next line.
void AppendCrashedLines(const std::string& logPath, const std::string& delayed) {
  FILE* f = fopen(logPath.c_str(), "ab");
  if (!f) return;
  const std::string stamp = "[" + crash::FormatTimestampMs(platform::GetClock().UtcNow()) + "] ";
  std::string lines = stamp + "[ERROR] APPLICATION CRASHED!\r\n";
  if (!delayed.empty()) lines += stamp + "[WARN] " + delayed + "\r\n";
  fwrite(lines.data(), 1, lines.size(), f);
  fclose(f);
}

void WaitForExit(pid_t pid) {
  if (pid <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + kExitWait;
  // The reporter is the crashed process's child: once that has ended, the
  // reporter has another parent, and the ports and files it held are free.
  while (getppid() == pid && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

volatile sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) {
  g_stopRequested = 1;
}

// Waits out the delay of a restart after a quick crash. It stands down,
// without a restart, when asked to stop (SIGTERM, SIGINT), when a Corvane
// of this settings store runs again already (started by hand), or when a
// later crash has recorded itself (its reporter restarts). Empty when the
// restart may go ahead, else the reason.
std::string WaitForDelayedRestart(std::chrono::seconds delay, const Args& a,
                                  const fs::path& history, const crash::CrashRecord& ours) {
  std::string why;
  auto standDown = [&] {
    crash::CrashRecord last;
    if (g_stopRequested)
      why = "the reporter was asked to stop";
    else if (crash::InstanceIsRunning(a.settings, a.pid))
      why = "a Corvane with the settings store " + a.settings.string() + " is running already";
    else if (!crash::LastRecordedCrash(history, last) || !(last == ours))
      why = "a later crash has its own restart";
    return !why.empty();
  };
  crash::WaitOutRestartDelay(platform::GetClock(), delay, standDown);
  return why;
}

// Starts the program in a session of its own; its process id, or 0 with the
// reason in `why`.
pid_t Restart(const fs::path& program, const std::vector<std::string>& args, std::string& why) {
  std::vector<std::string> all = {program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, all[0].c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) why = strerror(rc);
  return rc == 0 ? pid : 0;
}

// Until the restarted program holds its store's running lock (or has ended,
// or takes too long), so that a watcher of the two locks never sees neither.
void WaitUntilRestartedRuns(pid_t child, const Args& a) {
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < deadline &&
         !crash::InstanceIsRunning(a.settings, a.pid)) {
    int status;
    if (waitpid(child, &status, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields UploadFields(const crashreport::Report& report) {
  Fields fields = {{"appname", crash::kApplicationName},
                   {"appversion", report.version},
                   {"crashguid", report.guid}};
  fields.insert(fields.end(), report.properties.begin(), report.properties.end());
  return fields;
}

// HTTP first, then the support mailbox; Simple MAPI has no Linux form.
DeliveryResult Deliver(const crash::CrashSettings& cs, const std::string& version,
                       const Fields& fields, const fs::path& zip, Journal& journal) {
  DeliveryResult last;
  last.error = "no crash-report server and no support mailbox are set";
  std::string url = crash::UploadUrl(cs.server);
  if (!cs.server.empty() && url.empty())
    journal.Line("The crash-report server \"" + cs.server + "\" is not an http or https address.");
  if (!url.empty()) {
    crashreport::DeliveryOptions options;
    options.timeoutSeconds = kTransferTimeoutSeconds;
    options.user = cs.serverUser;
    options.password = cs.serverPassword;
    crashreport::TransportPlan plan =
        crashreport::PlanTransport(url, !options.user.empty() || !options.password.empty());
    static bool warned = false;
    if (plan.allowed && plan.encryption == crashreport::Encryption::None && !warned) {
      warned = true;
      journal.Line("Warning: crash reports go to " + url +
                   " unencrypted (plain http): the project, logs, settings and screenshot can be "
                   "read on the way; an https:// address for \"CrashReportServer\" keeps them "
                   "private.");
    }
    last = crashreport::UploadReport(url, fields, zip, options);
    if (last.ok) {
      journal.Line("Report " + zip.filename().string() + " uploaded to " + url + ".");
      return last;
    }
    journal.Line("Upload of " + zip.filename().string() + " to " + url + " failed: " + last.error);
  }
  if (!cs.supportEmail.empty()) {
    std::string body = "A crash report of " + std::string(crash::kApplicationName) + " " + version +
                       " is attached.\r\n";
    crashreport::DeliveryOptions options;
    options.timeoutSeconds = kTransferTimeoutSeconds;
    options.user = cs.smtpUser;
    options.password = cs.smtpPassword;
    last = crashreport::MailReport(cs.smtpServer, cs.supportEmail, crash::ReportSubject(version),
                                   body, zip, options);
    if (last.ok) {
      journal.Line("Report " + zip.filename().string() + " mailed to the support mailbox.");
      return last;
    }
    journal.Line("Mail of " + zip.filename().string() + " failed: " + last.error);
  }
  return last;
}

// A report that could not be sent keeps its upload fields beside it, so a
// later crash can send it along.
fs::path QueueMarker(const fs::path& zip) {
  fs::path m = zip;
  m.replace_extension(".unsent");
  return m;
}

void WriteQueueMarker(const fs::path& zip, const Fields& fields) {
  std::ofstream out(QueueMarker(zip), std::ios::binary);
  for (auto [name, value] : fields) {
    for (char& c : value)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    out << name << '\t' << value << '\n';
  }
}

Fields ReadQueueMarker(const fs::path& marker) {
  Fields fields;
  std::istringstream in(ReadText(marker));
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) fields.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return fields;
}

void SendQueued(const crash::CrashSettings& cs, const std::string& version, const fs::path& folder,
                const fs::path& except, Journal& journal) {
  std::error_code ec;
  std::vector<fs::path> markers;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".unsent") markers.push_back(e.path());
  for (const auto& marker : markers) {
    fs::path zip = marker;
    zip.replace_extension(".zip");
    if (zip == except) continue;
    if (!fs::exists(zip, ec)) {
      fs::remove(marker, ec);
      continue;
    }
    if (Deliver(cs, version, ReadQueueMarker(marker), zip, journal).ok) {
      fs::remove(zip, ec);
      fs::remove(marker, ec);
    }
  }
}

// "--send": a report kept for the user goes out now, by the configured
// delivery, whatever "SendCrashReport" says: asking for it is the consent.
int SendKeptReport(const Args& a) {
  Journal journal(a.reports / "crashreport.log");
  platform::Settings settings(a.settings);
  crash::CrashSettings cs = crash::ReadCrashSettings(settings);
  crashreport::Report report;
  std::string error;
  if (!crashreport::ReadReportArchive(a.send, report, error)) {
    journal.Line("The report " + a.send.string() + " cannot be read: " + error);
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bool ok = Deliver(cs, report.version, UploadFields(report), a.send, journal).ok;
  curl_global_cleanup();
  if (!ok) return 1;
  std::error_code ec;
  fs::remove(a.send, ec);
  fs::remove(QueueMarker(a.send), ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--capture-windows")
    crashreport::RunWindowCapture(static_cast<pid_t>(std::atol(argv[2])), argv[3]);
  Args a;
  if (!ParseArgs(argc, argv, a)) {
    fprintf(stderr,
            "usage: corvane-crashreport --reports FOLDER --settings FILE [--pid N] [--signal N] "
            "[--thread N] [--uptime-ms N] [--info FILE] [--files FILE] [--program PATH] [--version "
            "TEXT] "
            "[--ready-fd N] [--manual]\n"
            "       corvane-crashreport --send REPORT.zip [--settings FILE]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (!a.send.empty() && a.settings.empty() &&
      platform::RefuseToStartWithoutHome("corvane-crashreport"))
    return 1;
  if (!a.send.empty()) return SendKeptReport(a);
  crash::CreateReportsFolder(a.reports);
  Journal journal(a.reports / "crashreport.log");
  platform::Settings::SetInstancePath(a.settings);
  platform::Settings& settings = platform::Settings::Instance();
  crash::CrashSettings cs = crash::ReadCrashSettings(settings);
  crash::CrashPlan plan = crash::DecideCrashPlan(cs);
  // Held from before the crashed program ends until the restart is done or
  // called off: a restart of this store is still to come.
  platform::FileLock restartPending;
  if (plan.restart && !a.program.empty())
    restartPending.Take(platform::RestartLockPath(a.settings), platform::FileLock::Kind::Shared);
  std::string version = a.version.empty() ? std::string("unknown") : a.version;

  std::string guid = platform::UuidToString(platform::NewUuid());
  fs::path shot = a.reports / ("screenshot-" + guid + ".png");
  std::string shotWhy;
  bool haveShot = crashreport::CaptureWindows(a.pid, shot, shotWhy);

  // The crashed program may end now.
  if (a.readyFd >= 0) {
    ssize_t n = write(a.readyFd, "1", 1);
    (void)n;
    close(a.readyFd);
  }
  WaitForExit(a.pid);

  platform::UtcTime now = platform::GetClock().UtcNow();
  // A crash soon after the start makes the restart wait (a crash loop must
  // not fill the disk with reports nor hammer the instrument); a report on
  // demand is no crash and counts for nothing.
  const fs::path historyFile = a.reports / crash::kRestartHistoryFile;
  crash::CrashRecord thisCrash{now, std::chrono::milliseconds(a.uptimeMs)};
  crash::RestartDecision restart;
  std::string delayText;
  if (plan.restart && !a.manual && a.uptimeMs >= 0 && !a.program.empty()) {
    std::string historyError;
    restart = crash::RecordCrash(historyFile, thisCrash, historyError);
    if (!historyError.empty()) journal.Line("The restart cannot look back: " + historyError + ".");
    if (restart.delay.count() > 0) delayText = crash::RestartDelayText(thisCrash, restart);
  }

  crash::CrashFileList files;
  if (!a.files.empty()) files = crash::ParseCrashFileList(ReadText(a.files));
  files.logs = crash::WithLaterLogParts(std::move(files.logs));
  if (!files.logs.empty()) AppendCrashedLines(files.logs.back(), delayText);

  crashreport::Report report;
  report.guid = guid;
  report.version = version;
  report.properties = crash::MakeReportProperties(cs, version, a.manual, now);
  if (!a.info.empty() && fs::exists(a.info))
    report.files.push_back({{}, ReadText(a.info), "crash.txt", "Crash Information"});
  else
    report.notes.push_back("The crashed program left no crash information.");
  if (!files.project.empty())
    report.files.push_back(
        {files.project, {}, fs::path(files.project).filename().string(), "Corvane Project"});
  for (size_t i = 0; i < files.logs.size(); ++i)
    report.files.push_back({files.logs[i],
                            {},
                            fs::path(files.logs[i]).filename().string(),
                            "System Log " + std::to_string(i + 1)});
  report.files.push_back(
      {{}, crashreport::ExportSettingsForReport(settings), "regkey.xml", "Registry Key"});
  if (haveShot)
    report.files.push_back({shot, {}, "screenshot.png", "Screenshot", false});
  else
    report.notes.push_back("No screenshot: " + shotWhy + ".");
  if (!delayText.empty()) report.notes.push_back(delayText);
  if (plan.askUser)
    report.notes.push_back(
        "Kept for the user: the program restarts and sends only with "
        "\"AutoRestartOnCrash\" set; \"corvane-crashreport --send\" sends a kept report.");

  char stamp[32];
  time_t secs = std::chrono::system_clock::to_time_t(now);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  fs::path zip =
      a.reports / (std::string(crash::kApplicationName) + "_" + stamp + "_" + guid + ".zip");
  std::string error;
  bool written = crashreport::WriteReportArchive(report, zip, error);
  std::error_code ec;
  fs::remove(shot, ec);
  if (written) {
    journal.Line(std::string(a.manual ? "Report on demand" : "Crash report") + " (signal " +
                 crash::FatalSignalName(a.signal) + ") written to " + zip.string() + ".");
    if (!a.info.empty()) fs::remove(a.info, ec);
    if (!a.files.empty()) fs::remove(a.files, ec);
  } else {
    journal.Line("The crash report " + zip.string() + " cannot be written: " + error);
  }

  const bool restartNow = plan.restart && !a.program.empty() && restart.delay.count() == 0;
  const bool restartLater = plan.restart && !a.program.empty() && restart.delay.count() > 0;
  auto restartProgram = [&] {
    std::string why;
    std::string shown = plan.restartArgs.empty() ? "" : " " + plan.restartArgs.front();
    if (pid_t child = Restart(a.program, plan.restartArgs, why)) {
      journal.Line("Restarted " + a.program.string() + shown + ".");
      WaitUntilRestartedRuns(child, a);
    } else {
      journal.Line("Restart of " + a.program.string() + " failed: " + why);
    }
    restartPending.Release();
  };
  // The instrument comes back first; delivery may take a while.
  if (restartNow) restartProgram();
  if (restartLater) {
    journal.Line(delayText);
    signal(SIGTERM, OnStopSignal);
    signal(SIGINT, OnStopSignal);
  }

  if (plan.send) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (written) {
      Fields fields = UploadFields(report);
      if (Deliver(cs, version, fields, zip, journal).ok) {
        fs::remove(zip, ec);
      } else {
        WriteQueueMarker(zip, fields);
        journal.Line("Report " + zip.filename().string() + " stays in " + a.reports.string() +
                     " and goes with the next report sent.");
      }
    }
    if (plan.sendQueued) SendQueued(cs, version, a.reports, zip, journal);
    curl_global_cleanup();
  } else if (written) {
    journal.Line("Report " + zip.filename().string() + " is kept in " + a.reports.string() +
                 " and not sent (\"SendCrashReport\" is not \"Automatically send\" with "
                 "\"AutoRestartOnCrash\" set); corvane-crashreport --send " +
                 zip.string() + " sends it.");
  }

  // The report is delivered before the wait, so that it does not wait too.
  if (restartLater) {
    std::string why = WaitForDelayedRestart(restart.delay, a, historyFile, thisCrash);
    if (why.empty())
      restartProgram();
    else
      journal.Line("The restart of " + a.program.string() + " is called off: " + why + ".");
  }
  restartPending.Release();
  return written ? 0 : 1;
}
