#include "app/crash/CrashHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/crash/CrashFiles.h"
#include "appbase/log/LogBuffer.h"
#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"
#include "platform/Settings.h"

extern char** environ;

namespace crash {

namespace fs = std::filesystem;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kReadyFd = 3;
// How long the crashed process stays (its windows visible) while the
// reporter takes what it needs from it.
constexpr int kReadyTimeoutMs = 20000;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 128;
constexpr auto kRefreshPeriod = std::chrono::seconds(3);

// Everything the signal handler reads. Built completely before the handlers
// are installed and never changed afterwards; an uninstalled one is kept
// alive, since a handler on another thread may still be reading it.
struct Prepared {
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::vector<std::string> env;
  std::vector<char*> envp;
  std::string reporter;
  std::string crashInfoPath;
  int readyRead = -1;
  int readyWrite = -1;
  char signalArg[16] = "0";
  char threadArg[24] = "0";
  char uptimeArg[24] = "0";
  // The program's start on the boot clock (CLOCK_BOOTTIME, ms), which wall
  // clock steps do not move.
  long long startedBootMs = 0;
  struct sigaction previous[kSignalCount] = {};
};

std::atomic<Prepared*> g_prepared{nullptr};
std::atomic<pid_t> g_crashingThread{0};

// What std::terminate knew; filled by the terminate handler before abort.
std::atomic<int> g_terminated{0};
char g_terminateType[256];
char g_terminateWhat[512];
std::terminate_handler g_previousTerminate = nullptr;

// --- async-signal-safe helpers ------------------------------------------

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char* text) {
  WriteAll(fd, text, strlen(text));
}

// Decimal text of a number into buf (at least 24 bytes).
void FormatUnsigned(unsigned long long v, char* buf) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = '\0';
}

void FormatSigned(long long v, char* buf) {
  if (v < 0) {
    buf[0] = '-';
    FormatUnsigned(static_cast<unsigned long long>(-(v + 1)) + 1, buf + 1);
  } else {
    FormatUnsigned(static_cast<unsigned long long>(v), buf);
  }
}

void FormatHex(uintptr_t v, char* buf) {
  static const char digits[] = "0123456789abcdef";
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  buf[0] = '0';
  buf[1] = 'x';
  for (int i = 0; i < n; ++i) buf[2 + i] = tmp[n - 1 - i];
  buf[2 + n] = '\0';
}

void WriteNumberLine(int fd, const char* label, long long v) {
  char buf[32];
  FormatSigned(v, buf);
  WriteText(fd, label);
  WriteText(fd, buf);
  WriteText(fd, "\n");
}

long long BootClockMs() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);  // async-signal-safe
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ResetSignalsToDefault() {
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : kSignals) sigaction(sig, &dfl, nullptr);
}

void WriteCrashInfo(const Prepared& p, int sig, const siginfo_t* info, pid_t tid) {
  int fd = open(p.crashInfoPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (sig == 0) {
    WriteText(fd, "Report on demand (code 1234)\n");
  } else {
    WriteText(fd, "Signal: ");
    char buf[32];
    FormatUnsigned(static_cast<unsigned>(sig), buf);
    WriteText(fd, buf);
    WriteText(fd, " (");
    WriteText(fd, FatalSignalName(sig));
    WriteText(fd, ")\n");
    if (info) {
      WriteNumberLine(fd, "Code: ", info->si_code);
      if (info->si_code <= 0) {
        // Sent by kill/raise, not raised by a fault: there is no address.
        WriteNumberLine(fd, "Sent by process: ", info->si_pid);
      } else if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) {
        FormatHex(reinterpret_cast<uintptr_t>(info->si_addr), buf);
        WriteText(fd, "Address: ");
        WriteText(fd, buf);
        WriteText(fd, "\n");
      }
    }
  }
  WriteNumberLine(fd, "Process: ", getpid());
  WriteNumberLine(fd, "Thread: ", tid);
  if (g_terminated.load()) {
    WriteText(fd, "Reason: std::terminate called\n");
    if (g_terminateType[0]) {
      WriteText(fd, "Exception: ");
      WriteText(fd, g_terminateType);
      WriteText(fd, "\n");
    }
    if (g_terminateWhat[0]) {
      WriteText(fd, "What: ");
      WriteText(fd, g_terminateWhat);
      WriteText(fd, "\n");
    }
  }
  WriteText(fd, "Backtrace:\n");
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, n, fd);
  close(fd);
}

// Starts the reporter with the prepared arguments and waits until it says it
// has what it needs from this process (or has ended). Returns false when it
// could not be started or ended without saying so.
bool StartReporter(Prepared& p, char* const* argv, int readyRead, int readyWrite) {
  pid_t pid = _Fork();  // unlike fork, runs no atfork handler (which may lock)
  if (pid < 0) return false;
  if (pid == 0) {
    ResetSignalsToDefault();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();  // the reporter outlives this process and its terminal
    if (readyWrite == kReadyFd) {
      fcntl(kReadyFd, F_SETFD, 0);
    } else {
      dup2(readyWrite, kReadyFd);
    }
    // Serial ports and other handles (and their locks) must not stay held
    // by the reporter, or the restarted program could not open them.
    if (syscall(SYS_close_range, kReadyFd + 1, ~0U, 0) != 0)
      for (int fd = kReadyFd + 1; fd < 4096; ++fd) close(fd);
    execve(p.reporter.c_str(), argv, p.envp.data());
    _exit(127);
  }
  close(readyWrite);
  bool ready = false;
  struct pollfd pfd = {readyRead, POLLIN, 0};
  for (;;) {
    int r = poll(&pfd, 1, kReadyTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      char c;
      ssize_t n;
      do {
        n = read(readyRead, &c, 1);
      } while (n < 0 && errno == EINTR);
      ready = n == 1;
    }
    break;
  }
  close(readyRead);
  return ready;
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t expected = 0;
  if (!g_crashingThread.compare_exchange_strong(expected, tid)) {
    if (expected != tid) {
      // Another thread is reporting; this process ends with it.
      for (;;) pause();
    }
    // A fault inside the handler itself: end plainly.
    ResetSignalsToDefault();
  } else {
    WriteText(STDERR_FILENO, "APPLICATION CRASHED!\n");
    // The last lines before the crash are still in the logs' memory.
    LogBuffer::WriteOutForCrash();
    Prepared* p = g_prepared.load();
    if (p) {
      WriteCrashInfo(*p, sig, info, tid);
      FormatUnsigned(static_cast<unsigned>(sig), p->signalArg);
      FormatUnsigned(static_cast<unsigned>(tid), p->threadArg);
      long long uptime = BootClockMs() - p->startedBootMs;
      FormatUnsigned(static_cast<unsigned long long>(uptime < 0 ? 0 : uptime), p->uptimeArg);
      StartReporter(*p, p->argv.data(), p->readyRead, p->readyWrite);
    }
    ResetSignalsToDefault();
  }
  // End with the signal received, so the exit status (and a core dump where
  // enabled) tell what happened.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void CopyText(char* to, size_t size, const char* from) {
  if (!from) return;
  size_t n = strnlen(from, size - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

[[noreturn]] void OnTerminate() {
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    CopyText(g_terminateType, sizeof g_terminateType, status == 0 && name ? name : type->name());
    free(name);
    try {
      throw;
    } catch (const std::exception& e) {
      CopyText(g_terminateWhat, sizeof g_terminateWhat, e.what());
    } catch (...) {
    }
  }
  g_terminated.store(1);
  abort();
}

// --- state kept by the running program ------------------------------------

struct Installed {
  std::mutex lock;
  CrashHandlerOptions options;
  std::string projectPath;
  std::string lastWritten;
  std::vector<std::string> lastLogs;
  fs::path filesPath;
  std::condition_variable_any wake;
  std::jthread refresher;
};

std::mutex g_installLock;  // Install/Uninstall
std::unique_ptr<Installed> g_installed;
std::mutex g_stateLock;  // guards g_installed's pointer for the other calls
std::vector<std::unique_ptr<Prepared>> g_retired;
// The error sink of the last install, failed or not, for a report on demand
// asked for when there is no handler.
std::function<void(const std::string&)> g_lastLogError;

void WriteFilesNow(Installed& st) {
  std::vector<std::string> logs;
  std::function<std::vector<std::string>()> source;
  std::function<void()> flush;
  {
    std::lock_guard lock(st.lock);
    source = st.options.logFilePaths;
    flush = st.options.flushLog;
  }
  if (flush) flush();
  if (source) logs = source();
  std::lock_guard lock(st.lock);
  CrashFileList list;
  list.project = st.projectPath;
  // While the main log is being replaced there is none: keep the last parts.
  list.logs = logs.empty() ? st.lastLogs : std::move(logs);
  st.lastLogs = list.logs;
  std::string text = FormatCrashFileList(list);
  if (text == st.lastWritten) return;
  if (platform::WriteFileAtomically(st.filesPath, text)) st.lastWritten = text;
}

void LogError(const CrashHandlerOptions& o, const std::string& text) {
  if (o.logError) o.logError(text);
}

std::vector<std::string> ReporterArgs(const CrashHandlerOptions& o, const fs::path& infoPath,
                                      const fs::path& filesPath, bool manual) {
  std::vector<std::string> a = {o.reporterPath.string(),
                                "--pid",
                                std::to_string(getpid()),
                                "--info",
                                infoPath.string(),
                                "--files",
                                filesPath.string(),
                                "--settings",
                                o.settingsFile.string(),
                                "--reports",
                                o.reportsFolder.string(),
                                "--version",
                                o.version,
                                "--program",
                                o.programPath.string(),
                                "--ready-fd",
                                std::to_string(kReadyFd)};
  if (manual) a.push_back("--manual");
  return a;
}

void RestoreHandlers(Prepared& p) {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &p.previous[i], nullptr);
}

// Under g_installLock.
void UninstallLocked() {
  Prepared* p = g_prepared.exchange(nullptr);
  if (!p) return;
  RestoreHandlers(*p);
  std::set_terminate(g_previousTerminate);
  close(p->readyRead);
  close(p->readyWrite);
  std::unique_ptr<Installed> st;
  {
    std::lock_guard lock(g_stateLock);
    st = std::move(g_installed);
  }
  if (st) {
    st->refresher.request_stop();
    st->refresher.join();
    std::error_code ec;
    fs::remove(st->filesPath, ec);
    fs::remove(p->crashInfoPath, ec);
  }
}

// How long this process has run: its start in clock ticks after boot
// (/proc/self/stat, field 22) against the boot clock now.
std::chrono::milliseconds ProcessUptime() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return std::chrono::milliseconds(0);
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  // Field 3 (state) is the first after the name; start time is field 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  long ticks = sysconf(_SC_CLK_TCK);
  if (field.empty() || ticks <= 0) return std::chrono::milliseconds(0);
  long long started = std::atoll(field.c_str()) * 1000 / ticks;
  long long uptime = BootClockMs() - started;
  return std::chrono::milliseconds(uptime < 0 ? 0 : uptime);
}

// What a process that ended without a report (killed, or its reporter
// failed) left in the reports folder: its hand-over files
// "crash-<pid>.files" and "crash-<pid>.txt", and temporary files. A
// reporter reads the hand-over files just after its program has ended, so
// they are left alone for a while after their last change.
void RemoveLeftoverCrashFiles(const fs::path& folder) {
  constexpr auto kReporterGrace = std::chrono::minutes(2);
  platform::RemoveStaleTemporaryFiles(folder);
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string ext = it->path().extension().string();
    if (name.rfind("crash-", 0) != 0 || (ext != ".files" && ext != ".txt")) continue;
    const std::string digits = name.substr(6, name.size() - 6 - ext.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(digits.c_str()));
    if (pid == getpid() || platform::ProcessIsRunning(pid)) continue;
    std::error_code timeError;
    const auto changed = fs::last_write_time(it->path(), timeError);
    if (timeError || now - changed < kReporterGrace) continue;
    fs::remove(it->path(), timeError);
  }
}

}  // namespace

fs::path DefaultReportsFolder() {
  return platform::CommonAppDataFolder() / "Velmar Verizireda" / "Corvane" / "CrashReports";
}

fs::path DefaultReporterPath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path() / "corvane-crashreport";
}

bool InstallCrashHandler(CrashHandlerOptions o) {
  std::lock_guard installLock(g_installLock);
  UninstallLocked();
  {
    std::lock_guard lock(g_stateLock);
    g_lastLogError = o.logError;
  }

  std::error_code ec;
  if (o.programPath.empty()) o.programPath = fs::read_symlink("/proc/self/exe", ec);
  if (o.reporterPath.empty()) o.reporterPath = DefaultReporterPath();
  if (o.reportsFolder.empty()) o.reportsFolder = DefaultReportsFolder();
  if (o.settingsFile.empty()) o.settingsFile = platform::Settings::Instance().Path();

  if (access(o.reporterPath.c_str(), X_OK) != 0) {
    LogError(o, "Crash reporting is off: the crash reporter \"" + o.reporterPath.string() +
                    "\" cannot be run (" + strerror(errno) + ").");
    return false;
  }
  if (!CreateReportsFolder(o.reportsFolder)) {
    LogError(o, "Crash reporting is off: the reports folder \"" + o.reportsFolder.string() +
                    "\" cannot be created.");
    return false;
  }

  RemoveLeftoverCrashFiles(o.reportsFolder);

  auto p = std::make_unique<Prepared>();
  std::string stem = "crash-" + std::to_string(getpid());
  fs::path infoPath = o.reportsFolder / (stem + ".txt");
  fs::path filesPath = o.reportsFolder / (stem + ".files");
  p->reporter = o.reporterPath.string();
  p->crashInfoPath = infoPath.string();
  p->args = ReporterArgs(o, infoPath, filesPath, false);
  p->args.insert(p->args.begin() + 3, {"--signal", "", "--thread", "", "--uptime-ms", ""});
  for (auto& a : p->args) p->argv.push_back(a.data());
  p->argv[4] = p->signalArg;
  p->argv[6] = p->threadArg;
  p->argv[8] = p->uptimeArg;
  p->startedBootMs =
      BootClockMs() - (o.uptimeAtInstall ? o.uptimeAtInstall->count() : ProcessUptime().count());
  p->argv.push_back(nullptr);
  for (char** e = environ; e && *e; ++e) p->env.emplace_back(*e);
  for (auto& e : p->env) p->envp.push_back(e.data());
  p->envp.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    LogError(o, std::string("Crash reporting is off: no pipe for the reporter (") +
                    strerror(errno) + ").");
    return false;
  }
  p->readyRead = fds[0];
  p->readyWrite = fds[1];

  // backtrace() loads its unwinder on first use, which allocates: do that
  // now, not in the handler.
  void* warm[2];
  backtrace(warm, 2);

  if (!PrepareThreadForCrashes()) {
    close(fds[0]);
    close(fds[1]);
    LogError(o, std::string("Crash reporting is off: no signal stack (") + strerror(errno) + ").");
    return false;
  }

  auto st = std::make_unique<Installed>();
  st->options = o;
  st->filesPath = filesPath;
  WriteFilesNow(*st);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  for (int i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &sa, &p->previous[i]) != 0) {
      std::string why = strerror(errno);
      for (int j = 0; j < i; ++j) sigaction(kSignals[j], &p->previous[j], nullptr);
      close(fds[0]);
      close(fds[1]);
      LogError(o, "Crash reporting is off: the handler for " +
                      std::string(FatalSignalName(kSignals[i])) + " cannot be installed (" + why +
                      ").");
      return false;
    }
  }
  g_crashingThread.store(0);
  g_prepared.store(p.get());
  g_retired.push_back(std::move(p));
  g_previousTerminate = std::set_terminate(OnTerminate);

  Installed* raw = st.get();
  st->refresher = std::jthread([raw](std::stop_token stop) {
    std::unique_lock lock(raw->lock);
    while (!stop.stop_requested()) {
      raw->wake.wait_for(lock, stop, kRefreshPeriod, [] { return false; });
      if (stop.stop_requested()) break;
      lock.unlock();
      WriteFilesNow(*raw);
      lock.lock();
    }
  });
  {
    std::lock_guard lock(g_stateLock);
    g_installed = std::move(st);
  }
  // The helper thread must stop before the program's statics (the log) go.
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit([] { UninstallCrashHandler(); }); });
  return true;
}

void UninstallCrashHandler() {
  std::lock_guard installLock(g_installLock);
  UninstallLocked();
}

bool IsCrashHandlerInstalled() {
  return g_prepared.load() != nullptr;
}

void SetCrashProjectPath(const std::string& path) {
  std::lock_guard lock(g_stateLock);
  if (!g_installed) return;
  {
    std::lock_guard stLock(g_installed->lock);
    g_installed->projectPath = path;
  }
  WriteFilesNow(*g_installed);
}

void RefreshCrashFiles() {
  std::lock_guard lock(g_stateLock);
  if (g_installed) WriteFilesNow(*g_installed);
}

void GenerateCrashReportAndExit() {
  Prepared* p = g_prepared.load();
  std::function<void(const std::string&)> logError;
  {
    std::lock_guard lock(g_stateLock);
    logError = g_lastLogError;
  }
  bool ok = false;
  std::string why = "crash reporting is not installed";
  if (p) {
    std::vector<std::string> args;
    {
      std::lock_guard lock(g_stateLock);
      if (g_installed) {
        WriteFilesNow(*g_installed);
        logError = g_installed->options.logError;
        args = ReporterArgs(g_installed->options, p->crashInfoPath, g_installed->filesPath, true);
      }
    }
    int fds[2];
    if (!args.empty() && pipe2(fds, O_CLOEXEC) == 0) {
      pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
      WriteCrashInfo(*p, 0, nullptr, tid);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ok = StartReporter(*p, argv.data(), fds[0], fds[1]);
      if (!ok) why = "the crash reporter did not start";
    }
  }
  if (!ok && logError) logError("CrashRpt Error: \"" + why + "\"");
  _exit(0);
}

namespace {
struct ThreadAltStack {
  void* mem = nullptr;
  ~ThreadAltStack() {
    if (!mem) return;
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    munmap(mem, kAltStackSize);
  }
};
}  // namespace

bool PrepareThreadForCrashes() {
  // Each thread its own stack: two threads faulting at once must not share one.
  static thread_local ThreadAltStack stack;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
  void* mem =
      mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return false;
  stack_t ss = {};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, kAltStackSize);
    return false;
  }
  stack.mem = mem;
  return true;
}

}  // namespace crash
