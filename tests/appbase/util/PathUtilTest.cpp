/*
 * Checks the expansion of numbered fields in path templates and the functions that split, join and
 * complete paths. The first two tests are plain tables of text in and text out, without touching
 * the disk for their inputs. The last one uses the real program folder and a temporary folder.
 */
#include "appbase/util/PathUtil.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// A field is a "%", optional digits and a letter found in the map; other text is copied unchanged.
// A leading zero pads with zeros and otherwise spaces are used, so -2 in "%4f" becomes "  -2".
// Widths up to 32 are honoured, and extra leading zeros do not count towards the width:
// "%0000004a" has width 4.
TEST(ExpandPathTemplate, Fields) {
  struct Case {
    std::string text;
    std::map<char, int> values;
    std::string expanded;
  } cases[] = {
      {"img_%03f", {{'f', 7}}, "img_007"},
      {"%a-%f", {{'a', 12}, {'f', 3}}, "12-3"},
      {"100%", {{'f', 1}}, "100%"},
      {"%x", {{'f', 1}}, "%x"},
      {"%5", {{'f', 1}}, "%5"},
      {"%F", {{'f', 1}}, "%F"},      // letters are case-sensitive
      {"%-3f", {{'f', 1}}, "%-3f"},  // a non-digit ends the field
      {"%%f", {{'f', 7}}, "%%f"},    // the second "%" closes the first
      {"%%%f", {{'f', 7}}, "%%7"},
      {"%4f|", {{'f', -2}}, "  -2|"},
      {"%032f", {{'f', 1}}, std::string(31, '0') + "1"},
      {"%033f", {{'f', 1}}, "%033f"},  // too wide: copied as it stands
      {"%99999999999f", {{'f', 1}}, "%99999999999f"},
      {"%0000004a", {{'a', 5}}, "0005"},
      {"no fields", {}, "no fields"},
      {"", {}, ""},
  };
  for (auto& c : cases) EXPECT_EQ(ExpandPathTemplate(c.text, c.values), c.expanded) << c.text;
}

// Despite the names, the backslash functions work with "/". Dots in folder names are not taken for
// extensions, so "/a.x/b" gains ".png" at its end, and an extension containing a space does not
// count as one.
TEST(PathFunctions, SplitAndJoin) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {AddTrailingBackslash(""), "/"},
      {AddTrailingBackslash("/data/logs"), "/data/logs/"},
      {AddTrailingBackslash("/data/logs/"), "/data/logs/"},
      {RemoveTrailingBackslash("/data/logs/"), "/data/logs"},
      {RemoveTrailingBackslash("/"), "/"},
      {CombinePath("/data", "x.log"), "/data/x.log"},
      {CombinePath("/data/", "x.log"), "/data/x.log"},
      {CombinePath("/data/a", "../b/./x.log"), "/data/b/x.log"},
      {CombinePath("/data", "/abs/x.log"), "/abs/x.log"},
      {CombinePath("", "x.log"), "x.log"},
      {CombineFolderPath("/share", "Velmar Verizireda/Corvane/Logs"),
       "/share/Velmar Verizireda/Corvane/Logs/"},
      {GetPathTitle("/a/b.tar.gz"), "b.tar"},
      {GetPathExtension("/a/b.tar.gz"), ".gz"},
      {GetPathExtension("/a.d/b"), ""},
      {GetPathExtension("/a/b.my file"), ""},
      {GetPathFolder("/a/b.tar.gz"), "/a"},
      {GetPathFolder("/b.tar.gz"), "/"},
      {GetPathFolder("b.txt"), ""},
      {GetPathFileName("/a/b.tar.gz"), "b.tar.gz"},
      {GetPathFileName("b"), "b"},
      {AddPathExtension("/a/b", ".png"), "/a/b.png"},
      {AddPathExtension("/a/b.tif", ".png"), "/a/b.tif"},
      {RenameExtension("/a/b.tif", ".png"), "/a/b.png"},
      {RenameExtension("/a.x/b", ".png"), "/a.x/b.png"},
      {GetDriveRoot("c:\\Data\\x.crv"), "C:\\"},
      {GetDriveRoot("\\\\server\\share\\x"), ""},
      {GetDriveRoot("data\\x"), ""},
      {GetDriveRoot("/data/x"), ""},
  };
  // The calls already ran while the table was built, so the row index is what identifies a failing
  // case.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
  EXPECT_TRUE(IsRelativePath("a/b"));
  EXPECT_FALSE(IsRelativePath("/a/b"));
}

TEST(PathFunctions, ProgramRelativeAndExists) {
  std::string folder = GetProgramFolder();
  // Has to stop the test on an empty result, because back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(FileExists(folder));
  EXPECT_EQ(MakeProgramRelativePath("res/a.png", FALSE), folder + "res/a.png");
  // With TRUE the path comes back without the program folder in front.
  EXPECT_EQ(MakeProgramRelativePath("res/a.png", TRUE), "res/a.png");
  testing_support::TempDir dir;
  EXPECT_FALSE(FileExists((dir / "missing").string()));
  testing_support::WriteFile(dir / "here", "x");
  EXPECT_TRUE(FileExists((dir / "here").string()));
}

}  // namespace
