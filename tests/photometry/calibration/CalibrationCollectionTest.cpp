/*
 * Checks the list of run files behind the collection dialog, and the folders and final choice
 * derived from it. The list is one string joined by semicolons, which the list operations edit by
 * index. Only the first run file supplies the folders: its root is taken relative to its own
 * location, and the output sub-folder is appended to that. Validation returns the first problem as
 * text, or an empty string once the choice is filled.
 */
#include "photometry/calibration/CalibrationCollection.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using V = std::vector<std::string>;

TEST(CalibrationCollection, ListOperations) {
  CCalibrationCollection c("a;b;c");
  EXPECT_EQ(c.Entries(), (V{"a", "b", "c"}));
  V messages;
  // Exact comparison: another letter case is another file.
  EXPECT_EQ(c.NewPaths({"b", "B", "d"}, messages), (V{"B", "d"}));
  EXPECT_EQ(messages, V{"File \"b\" already in list!"});
  c.Append({"B", "d"});
  EXPECT_EQ(c.InputFilePath(), "a;b;c;B;d");

  struct Case {
    const char* name;
    // Each operation takes the selected index and returns the one to select afterwards, with -1
    // for no selection. The shared signature lets one table drive all three.
    int (CCalibrationCollection::*op)(int);
    int index;
    int select;
    V after;
  } cases[] = {
      {"up on the first stays", &CCalibrationCollection::MoveUp, 0, 0, {"a", "b", "c"}},
      {"up", &CCalibrationCollection::MoveUp, 2, 1, {"a", "c", "b"}},
      {"down on the last stays", &CCalibrationCollection::MoveDown, 2, 2, {"a", "b", "c"}},
      {"down", &CCalibrationCollection::MoveDown, 0, 1, {"b", "a", "c"}},
      {"delete selects the same place", &CCalibrationCollection::Delete, 1, 1, {"a", "c"}},
      {"delete the last selects the new last", &CCalibrationCollection::Delete, 2, 1, {"a", "b"}},
      {"no selection", &CCalibrationCollection::Delete, -1, -1, {"a", "b", "c"}},
      {"no selection", &CCalibrationCollection::MoveUp, -1, -1, {"a", "b", "c"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CCalibrationCollection list("a;b;c");
    EXPECT_EQ((list.*k.op)(k.index), k.select);
    EXPECT_EQ(list.Entries(), k.after);
  }
  // With the only entry gone there is nothing left to select, hence -1.
  CCalibrationCollection one("a");
  EXPECT_EQ(one.Delete(0), -1);
  EXPECT_TRUE(one.Entries().empty());
}

TEST(CalibrationCollection, FoldersFollowTheFirstRunFile) {
  TempDir dir;
  WriteFile(dir / "rel.calcfg", "root = bench\r\nabsout_subdir = abs\r\n");
  WriteFile(dir / "broken.calcfg", "absout_subdir = abs\r\n");
  const std::string base = dir.path().string();
  std::string message;
  auto f = FoldersFromRunFile((dir / "rel.calcfg").string(), message);
  ASSERT_TRUE(f);
  EXPECT_EQ(message, "");
  EXPECT_EQ(f->OutputRoot, base + "/bench/");
  EXPECT_EQ(f->ErrorLog, base + "/bench/error_log/");
  // The file opens but has no root, so there is no result and also no message; text is given only
  // when the file cannot be opened.
  EXPECT_FALSE(FoldersFromRunFile((dir / "broken.calcfg").string(), message));
  EXPECT_EQ(message, "");
  EXPECT_FALSE(FoldersFromRunFile((dir / "none.calcfg").string(), message));
  EXPECT_EQ(message, "Error opening first calcfg file to get the root path!");

  EXPECT_EQ(NormalizeFolderField(""), "");
  EXPECT_EQ(NormalizeFolderField("/data/out"), "/data/out/");
  // A last part with an extension is taken for a file name and cut off, whereas "out" above counts
  // as a folder and gets its closing slash.
  EXPECT_EQ(NormalizeFolderField("/data/out/run.txt"), "/data/out/");
  // The drive is dropped and backslashes become slashes.
  EXPECT_EQ(NormalizeFolderField("D:\\cal\\out"), "/cal/out/");
}

TEST(CalibrationCollection, OkChecksInOrderAndTakesTheOutputSubFolder) {
  TempDir dir;
  WriteFile(dir / "rel.calcfg", "root = .\\bench\\\r\nabsout_subdir = abs\r\n");
  WriteFile(dir / "broken.calcfg", "absout_subdir = abs\r\n");
  const std::string run = (dir / "rel.calcfg").string();
  const std::string broken = (dir / "broken.calcfg").string();
  const std::string missing = (dir / "none.calcfg").string();
  // The checks run in the order of the rows and the first failure wins: "root is a file" has an
  // empty error log as well, but only the root is reported.
  struct Case {
    const char* name;
    std::string input, root, log, message;
  } cases[] = {
      {"no run file", "", "/o/", "/e/", "Please specify at least one input file."},
      {"no root", run, "", "/e/", "Please specify an output directory."},
      {"root is a file", run, "/o/x.txt", "",
       "Output root path should be a directory, not a file!"},
      {"no error log", run, "/o/", "", "Please specify an error log directory."},
      {"error log is a file", run, "/o/", "/e/x.log",
       "Error log path should be a directory, not a file!"},
      {"first run file missing", missing + ";" + run, "/o/", "/e/",
       "Error opening first calcfg file to get the absout_subdir path!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CalibrationCollectionChoice choice;
    EXPECT_EQ(ValidateCollection(CCalibrationCollection(c.input), c.root, c.log, choice),
              c.message);
  }
  CalibrationCollectionChoice choice;
  // The second run file has no root, yet the check passes, because only the first one is read.
  ASSERT_EQ(ValidateCollection(CCalibrationCollection(run + ";" + broken), "/o/", "/e/", choice),
            "");
  EXPECT_EQ(choice.InputFilePath, run + ";" + broken);
  EXPECT_EQ(choice.OutputRootPath, "/o/");
  EXPECT_EQ(choice.ErrorLogPath, "/e/");
  EXPECT_EQ(choice.AbsOutSubdirPath, dir.path().string() + "/bench/abs");
  // A first run file that does not parse still ends the dialog; the
  // settings keep their sub-folder.
  ASSERT_EQ(ValidateCollection(CCalibrationCollection(broken), "/o/", "/e/", choice), "");
  EXPECT_FALSE(choice.AbsOutSubdirPath.has_value());
}

}  // namespace
