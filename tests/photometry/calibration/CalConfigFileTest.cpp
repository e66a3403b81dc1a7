/*
 * Checks how a calibration run file becomes a _CALIBRATION_RUN_INFO: its key values, its list of
 * configuration names and the messages about keys. Most tests pass their text to ParseRunFile,
 * which writes it to a temporary file, opens and parses that, and hands back the return value, the
 * info and the messages together. The rules for splitting a key line and cutting a comment are
 * also tested directly through static calls.
 */
#include "photometry/calibration/CalConfigFile.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

// A complete set of valid keys, so that tests appending lines to it see only the effect of those
// lines.
const char* kHead =
    "root = C:\\Cal\\\n"
    "absout_subdir = abs\n"
    "powerdown_postcalib = false\n"
    "device_type = Halden Imager\n";

struct Parsed {
  BOOL ok = FALSE;
  _CALIBRATION_RUN_INFO info;
  Lines messages;
};

Parsed ParseRunFile(const std::string& text) {
  TempDir dir;
  WriteFile(dir / "run.calcfg", text);
  CCalConfigFile file;
  EXPECT_TRUE(file.Open((dir / "run.calcfg").string()));
  Parsed p;
  // Both lists start with a stale entry. The tests that expect exact or empty lists thereby also
  // show that Parse clears what it was given.
  p.messages = {"left over"};
  p.info.CalFiles = {"left over"};
  p.ok = file.Parse(p.info, &p.messages);
  return p;
}

TEST(CalConfigFile, ReadsTheKeysAndTheConfigurationLines) {
  Parsed p = ParseRunFile(
      "; calibration run of the Pellor-VF\r\n"
      "root = '.\\configs\\'      ; beside this run file\r\n"
      "absout_subdir = abs\r\n"
      "powerdown_postcalib = TRUE\r\n"
      "device_type = pellor-vf photometer\r\n"
      "\r\n"
      "filter1_ppu.cal\r\n"
      "dark\\filter1_dark.cal    ; the dark one\r\n"
      "root = D:\\elsewhere\\\r\n"
      "filter1_ppu.cal\r\n");
  EXPECT_EQ(p.ok, TRUE);
  EXPECT_EQ(p.messages, Lines{});
  // The first root wins: the second one, further down among the configuration lines, neither
  // replaces it nor ends up in the list. The single quotes around the value are removed.
  EXPECT_EQ(p.info.Root, ".\\configs\\");
  EXPECT_EQ(p.info.AbsOutSubdir, "abs");
  EXPECT_EQ(p.info.PowerdownPostCalib, TRUE);
  EXPECT_EQ(p.info.DeviceType, 2);
  // Names keep the order of the file, and filter1_ppu.cal appears twice because duplicates are not
  // merged.
  EXPECT_EQ(p.info.CalFiles,
            (Lines{"filter1_ppu.cal", "dark\\filter1_dark.cal", "filter1_ppu.cal"}));
}

// A missing root or absout_subdir fails the parse, while a missing powerdown_postcalib or
// device_type only adds a message. A value that is present but not recognised fails for either of
// the latter two. A key with nothing after its equals sign counts as found and brings no message.
TEST(CalConfigFile, MessagesOfEveryKey) {
  struct Case {
    const char* name;
    std::string text;
    BOOL ok;
    Lines messages;
  } cases[] = {
      {"empty file",
       "",
       FALSE,
       {"Key \"root\" not found.", "Key \"absout_subdir\" not found.",
        "Key \"powerdown_postcalib\" not found.", "Key \"device_type\" not found."}},
      {"no root",
       "absout_subdir = abs\npowerdown_postcalib = true\ndevice_type = Halden Imager\n",
       FALSE,
       {"Key \"root\" not found."}},
      {"no absout_subdir",
       "root = r\npowerdown_postcalib = true\ndevice_type = Halden Imager\n",
       FALSE,
       {"Key \"absout_subdir\" not found."}},
      {"no optional keys",
       "root = r\nabsout_subdir = a\n",
       TRUE,
       {"Key \"powerdown_postcalib\" not found.", "Key \"device_type\" not found."}},
      {"powerdown yes",
       "root = r\nabsout_subdir = a\npowerdown_postcalib = yes\ndevice_type = Halden Imager\n",
       FALSE,
       {"Invalid powerdown_postcalib parameter! (\"yes\")"}},
      {"unknown model",
       "root = r\nabsout_subdir = a\npowerdown_postcalib = false\ndevice_type = Vega Imager\n",
       FALSE,
       {"Invalid device_type parameter (\"Vega Imager\")"}},
      // The empty name is model 0, refused later by the start.
      {"empty model",
       "root = r\nabsout_subdir = a\npowerdown_postcalib = false\ndevice_type =\n",
       TRUE,
       {}},
      {"empty values are values",
       "root =\nabsout_subdir = ''\n= stray\n" + std::string(kHead),
       TRUE,
       {}},
  };
  for (const auto& c : cases) {
    Parsed p = ParseRunFile(c.text);
    EXPECT_EQ(p.ok, c.ok) << c.name;
    EXPECT_EQ(p.messages, c.messages) << c.name;
  }
}

// Without the optional keys the results are FALSE and model 1. An absent device_type therefore
// differs from an empty one, which gives 0. Case does not matter: "KESTLE IMAGER" is model 4.
TEST(CalConfigFile, ValuesOfTheOptionalKeys) {
  struct Case {
    const char* text;
    BOOL powerdown;
    int model;
  } cases[] = {
      {"", FALSE, 1},
      {"powerdown_postcalib = True\ndevice_type = KESTLE IMAGER\n", TRUE, 4},
      {"powerdown_postcalib = FALSE\ndevice_type = Orrin Spectrograph\n", FALSE, 5},
      {"device_type = Pellor Photometer\n", FALSE, 3},
      {"device_type = 'Halden Imager'\n", FALSE, 1},
      {"device_type =\n", FALSE, 0},
  };
  for (const auto& c : cases) {
    // The two required keys come first, so each case succeeds and only the optional values vary.
    Parsed p = ParseRunFile(std::string("root = r\nabsout_subdir = a\n") + c.text);
    EXPECT_EQ(p.ok, TRUE) << c.text;
    EXPECT_EQ(p.info.PowerdownPostCalib, c.powerdown) << c.text;
    EXPECT_EQ(p.info.DeviceType, c.model) << c.text;
  }
}

// A line counts when its file name has both a stem and an extension, whatever the extension:
// notes.txt is taken, while "noextension", ".cal" and "configs\\.cal" are passed over. Quotes stay
// part of the name here, unlike in key values. A semicolon starts a comment even without a blank
// before it, so "a.cal;b.cal" yields only a.cal.
TEST(CalConfigFile, WhichLinesNameConfigurations) {
  Parsed p = ParseRunFile(std::string(kHead) +
                          "noextension\n"
                          ".cal\n"
                          "configs\\.cal\n"
                          "notes.txt\n"
                          "'quoted.cal'\n"
                          "/abs/path/x.cal ; absolute\n"
                          "\"double.cal\"\n"
                          "a.cal;b.cal\n");
  EXPECT_EQ(p.ok, TRUE);
  EXPECT_EQ(p.info.CalFiles,
            (Lines{"notes.txt", "'quoted.cal'", "/abs/path/x.cal", "\"double.cal\"", "a.cal"}));
}

// Blanks around key and value go first, then the single quotes at the ends, however many there
// are: "''value''" gives value and "'''" gives an empty text. Blanks inside the quotes survive,
// and double quotes are ordinary characters. An empty key still counts as a split.
TEST(CalConfigFile, KeyLinesSplitAtTheFirstEqualsSign) {
  struct Case {
    const char* line;
    BOOL split;
    const char* key;
    const char* value;
  } cases[] = {
      {"root = C:\\a", TRUE, "root", "C:\\a"},
      {"  key\t=\t''value''  ", TRUE, "key", "value"},
      {"k = a=b", TRUE, "k", "a=b"},
      {"k = '  v  '", TRUE, "k", "  v  "},
      {"k = \"v\"", TRUE, "k", "\"v\""},
      {"= v", TRUE, "", "v"},
      {"k =", TRUE, "k", ""},
      {"k = '''", TRUE, "k", ""},
      {"no equals sign", FALSE, "", ""},
  };
  for (const auto& c : cases) {
    std::string key, value;
    EXPECT_EQ(CCalConfigFile::SplitKeyValue(c.line, key, value), c.split) << c.line;
    // After a refused split the contents of key and value are left unchecked, so callers should
    // not rely on them.
    if (c.split) {
      EXPECT_EQ(key, c.key) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
  // Quotes do not protect a semicolon: the cut falls inside the quoted path and leaves its opening
  // quote behind. The blanks at the start of the line are removed as well.
  EXPECT_EQ(CCalTextFile::CutComment("  root = 'C:\\a;b'  ; comment"), "root = 'C:\\a");
}

TEST(CalConfigFile, ParsesWithoutAMessageList) {
  TempDir dir;
  WriteFile(dir / "run.calcfg", "absout_subdir = a\n");
  CCalConfigFile file;
  ASSERT_TRUE(file.Open((dir / "run.calcfg").string()));
  _CALIBRATION_RUN_INFO info;
  // The missing root would normally add a message; with a null list the parse still runs and
  // reports the failure through its return value alone.
  EXPECT_EQ(file.Parse(info, nullptr), FALSE);
  // Values read are stored even though the parse failed, so a filled info does not mean success.
  EXPECT_EQ(info.AbsOutSubdir, "a");
}

TEST(CalConfigFile, Latin1TextIsReadAsItsCharacters) {
  // The single byte E9 is é in Latin-1 and comes out as the UTF-8 pair C3 A9. The second text
  // already holds that pair and must pass unchanged; converting it again would garble the name.
  Parsed p = ParseRunFile(std::string(kHead) + "filtre_\xE9t\xE9.cal\n");
  EXPECT_EQ(p.info.CalFiles, (Lines{"filtre_\xC3\xA9t\xC3\xA9.cal"}));
  Parsed utf8 = ParseRunFile(std::string(kHead) + "filtre_\xC3\xA9t\xC3\xA9.cal\n");
  EXPECT_EQ(utf8.info.CalFiles, (Lines{"filtre_\xC3\xA9t\xC3\xA9.cal"}));
}

}  // namespace
