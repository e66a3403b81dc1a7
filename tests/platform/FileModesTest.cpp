// What files the program writes leave open to other users: as much as the
// user's umask allows, and a replaced file no more than it was; and no
// files at all under made-up names when the home folder is unknown.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
  ~ScopedUmask() { umask(m_old); }

 private:
  mode_t m_old;
};

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(FileModes, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  struct Case {
    mode_t umask;
    mode_t created;
  } cases[] = {{077, 0600}, {027, 0640}, {022, 0644}, {002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    TempDir dir;
    ScopedUmask mask(c.umask);
    const auto file = dir / "new.txt";
    ASSERT_TRUE(platform::WriteFileAtomically(file, "one"));
    EXPECT_EQ(ModeOf(file), c.created);
    // The settings store is written the same way.
    platform::Settings settings(dir / "config" / "settings.xml");
    ASSERT_TRUE(settings.WriteString("Settings", "x", "y"));
    EXPECT_EQ(ModeOf(settings.Path()), c.created);
    // Whatever the umask, a replaced file keeps the mode it had.
    for (mode_t kept : {0600, 0640, 0644}) {
      ASSERT_EQ(chmod(file.c_str(), kept), 0);
      ASSERT_TRUE(platform::WriteFileAtomically(file, "two"));
      EXPECT_EQ(ModeOf(file), kept);
    }
  }
}

// A user id that the password database does not know.
uid_t UnknownUser() {
  uid_t uid = 61000;
  while (getpwuid(uid)) ++uid;
  return uid;
}

TEST(KnownFolders, NoHomeAndNoPasswordEntryMeansNoFoldersAndARefusal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
  const uid_t uid = UnknownUser();
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(10);
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    int failed = 0;
    failed |= !platform::HomeFolder().empty() << 1;
    failed |= !platform::ConfigFolder().empty() << 2;
    failed |= !platform::CommonAppDataFolder().empty() << 3;
    const std::string problem = platform::HomeFolderProblem("corvane");
    failed |= (problem.rfind("corvane: cannot start: the home folder is unknown (HOME is not set "
                             "and user " +
                                 std::to_string(uid) + " has no entry in the password database)",
                             0) != 0)
              << 4;
    // With HOME the program starts.
    setenv("HOME", "/home/someone", 1);
    failed |= (platform::HomeFolder() != "/home/someone") << 5;
    failed |= !platform::HomeFolderProblem("corvane").empty() << 6;
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

}  // namespace
