// What files the program writes leave open to other users: as much as the
// user's umask allows, and a replaced file no more than it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/FileUtil.h"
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

}  // namespace
