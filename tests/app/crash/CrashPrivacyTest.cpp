// What a crash report lets out: the reports folder is the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/crash/CrashFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
