#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  // No made-up folder: one under /tmp would have a name anyone can take.
  return {};
}

std::string HomeFolderProblem(const std::string& program) {
  if (!HomeFolder().empty()) return {};
  return program + ": cannot start: the home folder is unknown (HOME is not set and user " +
         std::to_string(getuid()) +
         " has no entry in the password database), so settings, logs and crash reports would "
         "have no private place. Set HOME to a folder of this user's own.";
}

bool RefuseToStartWithoutHome(const std::string& program) {
  const std::string problem = HomeFolderProblem(program);
  if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
  return !problem.empty();
}

static fs::path XdgFolder(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  fs::path home = HomeFolder();
  return home.empty() ? home : home / fallback;
}

fs::path CommonAppDataFolder() {
  return XdgFolder("XDG_DATA_HOME", ".local/share");
}
fs::path ConfigFolder() {
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}

bool CreateFolderWithParents(const fs::path& folder) {
  std::string reason;
  return CreateFolderWithParents(folder, reason);
}

bool CreateFolderWithParents(const fs::path& folder, std::string& reason) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::error_code isDir;
  if (fs::is_directory(folder, isDir)) return true;
  // A file where a folder should be may fail with no error from the
  // creation itself.
  reason = (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message();
  return false;
}

fs::path FromWindowsPath(const std::string& text) {
  std::string s = text;
  bool driveRooted = false;
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    s.erase(0, 2);
    driveRooted = true;
  }
  for (char& c : s)
    if (c == '\\') c = '/';
  if (driveRooted && (s.empty() || s[0] != '/')) s.insert(s.begin(), '/');
  return fs::path(s);
}

}  // namespace platform
