// What a crash report lets out: the reports folder and the reporter's
// account are the user's alone, and no link leads the account elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/crash/CrashFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

fs::path ReporterPath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "corvane-crashreport";
}

struct ReporterRun {
  std::vector<std::string> args;
  bool withoutHome = false;  // as a user the password database does not know, no HOME
  fs::path stderrFile;
};

// Runs the reporter and returns its exit code.
int RunReporter(const ReporterRun& r) {
  std::vector<std::string> all = {ReporterPath().string()};
  all.insert(all.end(), r.args.begin(), r.args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("no_proxy", "127.0.0.1", 1);
    if (!r.stderrFile.empty()) {
      int fd = open(r.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(fd, STDERR_FILENO);
    }
    if (r.withoutHome) {
      uid_t uid = 61000;
      while (getpwuid(uid)) ++uid;
      if (setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
      unsetenv("HOME");
      unsetenv("XDG_CONFIG_HOME");
      unsetenv("XDG_DATA_HOME");
      unsetenv("CORVANE_SETTINGS");
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(CrashReportsFolder, IsPrivateWhetherNewOrMadeEarlier) {
  testing_support::TempDir dir;
  const mode_t old = umask(022);
  const fs::path fresh = dir / "share" / "Corvane" / "CrashReports";
  EXPECT_TRUE(crash::CreateReportsFolder(fresh));
  EXPECT_EQ(ModeOf(fresh), 0700u);
  EXPECT_EQ(ModeOf(fresh.parent_path()), 0755u) << "the parents are made as any folder";
  const fs::path earlier = dir / "earlier";
  fs::create_directories(earlier);
  ASSERT_EQ(chmod(earlier.c_str(), 0755), 0);
  EXPECT_TRUE(crash::CreateReportsFolder(earlier));
  EXPECT_EQ(ModeOf(earlier), 0700u);
  umask(old);
  testing_support::WriteFile(dir / "file", "x");
  EXPECT_FALSE(crash::CreateReportsFolder(dir / "file"));
}

// "--send FILE" keeps its account beside FILE, in whatever folder that is.
TEST(CrashReporterAccount, FollowsNoLinkAndIsCreatedPrivate) {
  ASSERT_TRUE(fs::exists(ReporterPath())) << ReporterPath();
  testing_support::ScopedEnvironment env;
  const fs::path folder = env.root() / "kept";
  fs::create_directories(folder);
  const fs::path report = folder / "Corvane_20261221_200000_x.zip";
  WriteFile(report, "not an archive");
  const fs::path victim = env.root() / "victim.txt";
  WriteFile(victim, "untouched\n");
  fs::create_symlink(victim, folder / "crashreport.log");
  const std::vector<std::string> send = {"--send", report.string(), "--settings",
                                         env.settings().Path().string()};
  EXPECT_EQ(RunReporter({send, false, {}}), 1);
  EXPECT_EQ(ReadFile(victim), "untouched\n");

  fs::remove(folder / "crashreport.log");
  const mode_t old = umask(022);
  EXPECT_EQ(RunReporter({send, false, {}}), 1);
  umask(old);
  struct stat st {};
  ASSERT_EQ(lstat((folder / "crashreport.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(ReadFile(folder / "crashreport.log").find("cannot be read"), std::string::npos);
}

TEST(CrashReporterAccount, SendWithoutAHomeFolderRefusesToStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
  testing_support::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const fs::path report = dir / "Corvane_20261221_200000_x.zip";
  WriteFile(report, "not an archive");
  const fs::path err = dir / "stderr.txt";
  EXPECT_EQ(RunReporter({{"--send", report.string()}, true, err}), 1);
  EXPECT_NE(ReadFile(err).find("corvane-crashreport: cannot start: the home folder is unknown"),
            std::string::npos)
      << ReadFile(err);
  EXPECT_FALSE(fs::exists(dir / "crashreport.log")) << "refused before anything is written";
}

}  // namespace
