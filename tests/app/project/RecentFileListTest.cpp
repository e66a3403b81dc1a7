#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/project/RecentFileList.h"
#include "support/TestSupport.h"

namespace {

TEST(RecentFileList, NewestFirstFourKeptAcrossRuns) {
  testing_support::ScopedEnvironment env;
  CSettingsProfile profile(env.settings());
  {
    CRecentFileList list(profile);
    for (const char* p : {"/a.crv", "/b.crv", "/c.crv", "/d.crv", "/e.crv", "/c.crv"}) list.Add(p);
    list.Add("");
    EXPECT_EQ(list.Paths(), (std::vector<std::string>{"/c.crv", "/e.crv", "/d.crv", "/b.crv"}));
  }
  CRecentFileList again(profile);
  again.ReadList();
  EXPECT_EQ(again.Paths(), (std::vector<std::string>{"/c.crv", "/e.crv", "/d.crv", "/b.crv"}));
  EXPECT_EQ(env.settings().GetString("Recent File List", "File1", ""), "/c.crv");
  again.Remove(0);
  again.Remove(7);
  CRecentFileList third(profile);
  third.ReadList();
  EXPECT_EQ(third.Paths(), (std::vector<std::string>{"/e.crv", "/d.crv", "/b.crv"}));
  EXPECT_EQ(env.settings().GetString("Recent File List", "File4", "x"), "");
}

}  // namespace
