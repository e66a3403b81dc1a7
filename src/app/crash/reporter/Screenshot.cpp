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

#include "app/crash/reporter/ScreenCapture.h"

extern char** environ;

namespace crashreport {

namespace fs = std::filesystem;

namespace {

constexpr auto kCaptureTimeout = std::chrono::seconds(10);

// Runs the program with the arguments (no shell) and waits a bounded time;
// its exit code, or -1 when it could not run or did not end in time.
int RunBounded(const fs::path& program, const std::vector<std::string>& args) {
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
  if (rc != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + kCaptureTimeout;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool CaptureWindows(pid_t pid, const fs::path& out, std::string& why) {
  const char* x11 = std::getenv("DISPLAY");
  std::error_code ec;
  fs::remove(out, ec);
  if (!x11 || !*x11) {
    // A Wayland display tells no other program where windows are, so only
    // a picture of the whole screen could be had, and that is not ours.
    why = std::getenv("WAYLAND_DISPLAY") ? "a Wayland display lets no other program pick out "
                                           "the program's windows"
                                         : "no display to capture";
    return false;
  }
  // Captured by a process of its own (see ScreenCapture.h), bounded in time.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const int result =
      ec ? -1 : RunBounded(self, {"--capture-windows", std::to_string(pid), out.string()});
  std::error_code sizeEc;
  if (result == kCaptureWritten && fs::file_size(out, sizeEc) > 0 && !sizeEc) return true;
  why = result == kCaptureNoWindow
            ? "no window of the program shows on the X display \"" + std::string(x11) + "\""
            : "the program's windows on the X display \"" + std::string(x11) +
                  "\" could not be captured";
  return false;
}

}  // namespace crashreport
