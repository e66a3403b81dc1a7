#include "app/crash/reporter/Screenshot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace crashreport {

namespace fs = std::filesystem;

namespace {

constexpr auto kCaptureTimeout = std::chrono::seconds(10);

fs::path FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // no relative PATH entries
    fs::path candidate = fs::path(dir) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Runs the program with the arguments (no shell) and waits a bounded time.
bool RunBounded(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  auto deadline = std::chrono::steady_clock::now() + kCaptureTimeout;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool CaptureScreen(const fs::path& out, std::string& why) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::error_code ec;
  fs::remove(out, ec);
  auto written = [&] {
    std::error_code sizeEc;
    return fs::file_size(out, sizeEc) > 0 && !sizeEc;
  };
  if (x11 && *x11) {
    // Qt's screen grab, run as a process of its own (see ScreenCapture.h).
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && RunBounded(self, {"--capture-screen", out.string()}) && written()) return true;
    why = "the X display \"" + std::string(x11) + "\" could not be captured";
    return false;
  }
  if (wayland && *wayland) {
    fs::path grim = FindOnPath("grim");
    if (grim.empty()) {
      why = "no screen-capture program for Wayland (grim) is installed";
      return false;
    }
    if (RunBounded(grim, {out.string()}) && written()) return true;
    why = "the Wayland display could not be captured";
    return false;
  }
  why = "no display to capture";
  return false;
}

}  // namespace crashreport
