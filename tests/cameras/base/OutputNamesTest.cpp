#include "cameras/base/OutputNames.h"

#include <gtest/gtest.h>

namespace {

SYSTEMTIME Start() {
  SYSTEMTIME t;
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 7;
  t.wMinute = 8;
  t.wSecond = 9;
  t.wMilliseconds = 10;
  return t;
}

}  // namespace

TEST(OutputNames, NamePartsLoseSeparatorsControlsPercentAndParentSteps) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"KPNO", "KPNO"},
      {"Green line OI", "Green line OI"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {"..", "_"},
      {"../../etc", "____etc"},
      {"v1.2", "v1.2"},
      {"tab\there", "tab_here"},
      {std::string("nul\0x", 5), "nul_x"},
      {"del\x7f", "del_"},
      {"50%", "50_"},
      {"%03f", "_03f"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeOutputNamePart(c.in), c.out) << c.in;
}

TEST(OutputNames, ScheduleTemplateHasDatedFoldersAndFrameField) {
  EXPECT_EQ(BuildScheduleOutputTemplate("/data/images", Start(), "KPNO", "OI", 1),
            "/data/images/2024/03/05/07/KPNO_20240305_070809_OI");
  EXPECT_EQ(BuildScheduleOutputTemplate("/data/images/", Start(), "KPNO", "OI", 3),
            "/data/images/2024/03/05/07/KPNO_20240305_070809_OI_%03f");
  // Texts from the project cannot open number fields or leave the folder.
  std::string t = BuildScheduleOutputTemplate("/data", Start(), "../x", "%a%3f/..", 2);
  EXPECT_EQ(t, "/data/2024/03/05/07/__x_20240305_070809__a_3f___%03f");
  EXPECT_EQ(ExpandOutputPath(t, 12, 1), "/data/2024/03/05/07/__x_20240305_070809__a_3f___001");
  EXPECT_TRUE(IsPathUnderRoot(ExpandOutputPath(t, 12, 1), "/data"));
}

TEST(OutputNames, FieldWidthsAreBounded) {
  // A huge width is copied as it stands instead of making a huge name.
  std::string path = ExpandOutputPath("img_%999999999f", 0, 7);
  EXPECT_LT(path.size(), 64u);
  EXPECT_EQ(ExpandOutputPath("img_%03f", 0, 7), "img_007");
  EXPECT_EQ(ExpandOutputPath("%a-%f", 12, 3), "12-3");
  EXPECT_EQ(ExpandOutputPath("100%", 0, 0), "100%");
  EXPECT_EQ(ExpandOutputPath("%x", 0, 0), "%x");
}

TEST(OutputNames, PathsUnderTheRoot) {
  struct Case {
    std::string path, root;
    bool under;
  } cases[] = {
      {"/data/a/b", "/data", true},    {"/data/a/b", "/data/", true},
      {"/data/a/../b", "/data", true}, {"/data/../etc/x", "/data", false},
      {"/database/x", "/data", false}, {"/data", "/data", false},
      {"/other/x", "/data", false},    {"rel/x", "rel", true},
      {"rel/../../x", "rel", false},   {"/anything", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPathUnderRoot(c.path, c.root), c.under) << c.path;
  EXPECT_EQ(OutputFolderOf("/data/a/img"), "/data/a");
  EXPECT_EQ(OutputFolderOf("img"), "");
}
