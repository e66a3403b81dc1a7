// What the Pellor-VF settings page decides: the counter's identity, the
// field-of-view list and saving the zoom-lens block.
#include "photometry/pages/PellorVfPage.h"

#include <gtest/gtest.h>

#include "photometry/counter/C8855Counter.h"
#include "photometry/counter/FakeTallyport.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

class PellorVfPageTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& text) {
    WriteFile(dir / name, text);
    return (dir / name).string();
  }
  TempDir dir;
};

TEST(PellorIdentityTest, UnavailableUnlessTheCounterOpensForTheRead) {
  EXPECT_EQ(ReadCounterIdentity(nullptr), "UNAVAILABLE");
  auto library = std::make_shared<CFakeTallyport>(1);
  library->SetIdentity(42);
  CC8855Counter counter(library);
  EXPECT_EQ(ReadCounterIdentity(&counter), "42");
  EXPECT_FALSE(counter.IsOpen());  // closed again
  // The photometer is using the unit: it is not touched.
  ASSERT_TRUE(counter.Open());
  EXPECT_EQ(ReadCounterIdentity(&counter), "UNAVAILABLE");
  EXPECT_TRUE(counter.IsOpen());
  counter.Close();
  library->SetUnits(0);
  EXPECT_EQ(ReadCounterIdentity(&counter), "UNAVAILABLE");
}

TEST_F(PellorVfPageTest, FovListCases) {
  const std::string valid = File("lens.cal", "45.0 300\n10.0 100\n20.5 200\n");
  const std::string twoLines = File("short.cal", "10.0 100\n20.5 200\n");
  auto list = MakePellorFovList(valid, -1.0, false);
  EXPECT_TRUE(list.valid && list.enabled);
  EXPECT_FALSE(list.warning);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"10.0\u00B0", "20.5\u00B0", "45.0\u00B0"}));
  EXPECT_EQ(list.selected, 0);
  EXPECT_EQ(MakePellorFovList(valid, 20.5, false).selected, 1);
  EXPECT_EQ(MakePellorFovList(valid, 20.0, false).selected, -1);  // not listed

  list = MakePellorFovList(twoLines, 20.5, false);  // two lines are not enough
  EXPECT_FALSE(list.valid || list.enabled);
  EXPECT_TRUE(list.warning);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"20.5\u00B0"}));
  EXPECT_EQ(list.selected, 0);

  list = MakePellorFovList(twoLines, 20.5, false);
  EXPECT_EQ(list.values, std::vector<double>{20.5});

  list = MakePellorFovList("", -1.0, false);  // a new page
  EXPECT_TRUE(list.entries.empty());
  EXPECT_TRUE(list.warning);
  EXPECT_FALSE(MakePellorFovList("", -1.0, true).warning);  // a locked page shows none
}

// Fields of view the lens knows to the thousandth: each entry carries its
// exact value beside the text rounded to a tenth, and that value is stored.
TEST_F(PellorVfPageTest, TheDefaultFovIsTheEntrysExactValue) {
  const std::string file = File("fine.cal", "12.34 500\n12.0004 450\n40.0 100\n");
  const auto list = MakePellorFovList(file, -1.0, false);
  EXPECT_EQ(list.entries, (std::vector<std::string>{"12.0\u00B0", "12.3\u00B0", "40.0\u00B0"}));
  EXPECT_EQ(list.values, (std::vector<double>{12.0004, 12.34, 40.0}));
  struct Case {
    double stored;
    int selected;
  } cases[] = {
      {12.34, 1}, {12.0004, 0}, {12.3, 1},  // saved as its rounded text before: still its entry
      {12.0, 0},                            // the same text, and within the lens's tolerance
      {12.5, -1},                           // not listed
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakePellorFovList(file, c.stored, false).selected, c.selected) << c.stored;

  _ZLC_SETTINGS result;
  ASSERT_FALSE(
      ValidatePellorPage("COM5", file, list.entries[1], _ZLC_SETTINGS{}, result, list.values[1]));
  EXPECT_EQ(result.DefaultFoV, 12.34);
  ASSERT_FALSE(
      ValidatePellorPage("COM5", file, list.entries[0], _ZLC_SETTINGS{}, result, list.values[0]));
  EXPECT_EQ(result.DefaultFoV, 12.0004);
  // No entry chosen: no default, whatever value comes with it.
  ASSERT_FALSE(ValidatePellorPage("COM5", file, "", _ZLC_SETTINGS{}, result, 40.0));
  EXPECT_EQ(result.DefaultFoV, -1.0);
}

TEST_F(PellorVfPageTest, SavingRefusesUntilPortAndFileAreGoodAndKeepsTheRest) {
  const std::string valid = File("lens.cal", "10.0 100\n20.5 200\n45.0 300\n");
  const std::string invalid = File("bad.cal", "10.0 100\n");
  _ZLC_SETTINGS current;
  current.MaxSpeed = 100;
  current.FocusPosition = 777;
  current.MoveTimeout = 2000;
  current.COMSettings.baud = 38400;
  _ZLC_SETTINGS result;
  struct Case {
    std::string com, file, fov, message, log;
  } refusals[] = {
      {"-- Select One --", valid, "", "Please select a Zoom Lens Controller COM port.", ""},
      {"", valid, "", "Please select a Zoom Lens Controller COM port.", ""},
      {"COMx", valid, "",
       "Error parsing instrument COM port. Contact Velmar Verizireda for assistance.",
       "CPellorVFTabDlg::ValidateAndSaveSelections() Error parsing ZLC COM port. \"COMx\""},
      {"COM5", (dir / "missing.cal").string(), "",
       "Error opening Zoom Lens Controller calibration file.",
       "Error opening ZLC calibration file."},
      {"COM5", invalid, "",
       "Zoom Lens Controller calibration file is not a valid calibration file.",
       "ZLC calibration file is not valid."},
      {"COM5", valid, "wide",
       "Error parsing Default FoV. Contact Velmar Verizireda for assistance.",
       "Error parsing Default FoV. \"wide\""},
  };
  for (const auto& c : refusals) {
    const auto r = ValidatePellorPage(c.com, c.file, c.fov, current, result);
    EXPECT_EQ(r.message, c.message) << c.com << " " << c.file;
    EXPECT_NE(r.logError.find(c.log), std::string::npos) << r.logError;
  }
  ASSERT_FALSE(ValidatePellorPage("COM5", valid, "10.0\u00B0", current, result));
  EXPECT_EQ(result.COMSettings.port, 5);
  EXPECT_EQ(result.COMSettings.baud, 38400);
  EXPECT_EQ(result.ZLCFile, valid);
  EXPECT_DOUBLE_EQ(result.DefaultFoV, 10.0);
  // What the page does not show stays as it was.
  EXPECT_EQ(result.MaxSpeed, 100);
  EXPECT_EQ(result.FocusPosition, 777);
  EXPECT_EQ(result.MoveTimeout, 2000);
  ASSERT_FALSE(ValidatePellorPage("COM5", valid, "", current, result));
  EXPECT_DOUBLE_EQ(result.DefaultFoV, -1.0);
}

}  // namespace
