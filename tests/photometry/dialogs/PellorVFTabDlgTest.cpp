// The Pellor-VF page driven through its controls.
#include "photometry/dialogs/PellorVFTabDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "photometry/counter/C8855Counter.h"
#include "photometry/counter/FakeTallyport.h"
#include "support/TestSupport.h"
#include "ui/qt/KitTestSupport.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(PellorVFTabDlgTest, ShowsTheBlockAndStoresTheChoices) {
  testing_support::ScopedEnvironment env;
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "lens.cal", "10.0 100\n20.5 200\n45.0 300\n");
  auto library = std::make_shared<CFakeTallyport>(1);
  library->SetIdentity(7);
  CC8855Counter counter(library);
  CPellorVFTabDlg page(
      nullptr, [&] { return &counter; }, {3, 5}, false);
  page.resize(360, 300);
  page.show();
  // A new page: nothing chosen, no file, the warning.
  EXPECT_EQ(page.IdentityEdit()->text(), "UNAVAILABLE");
  EXPECT_TRUE(page.Warning()->isVisible());
  EXPECT_EQ(page.FovList()->count(), 0);
  EXPECT_FALSE(page.ValidateAndSaveSelections());
  ASSERT_EQ(env.prompt().Questions().size(), 1u);
  EXPECT_EQ(env.prompt().Questions()[0].text, "Please select a Zoom Lens Controller COM port.");

  _INSTRUMENT_SETTINGS s;
  s.ZLCSettings.COMSettings.port = 5;
  s.ZLCSettings.ZLCFile = (dir / "lens.cal").string();
  s.ZLCSettings.DefaultFoV = 20.5;
  s.ZLCSettings.FocusPosition = 4321;
  page.SetInstrumentSettings(s);
  page.RefreshControls();
  EXPECT_EQ(page.IdentityEdit()->text(), "7");
  EXPECT_EQ(page.ComList()->currentText(), "COM5");
  EXPECT_FALSE(page.Warning()->isVisible());
  EXPECT_TRUE(page.FovList()->isEnabled());
  EXPECT_EQ(page.FovList()->currentText(), "20.5\u00B0");
  kit_test::SaveScreenshot(page.grab().toImage(), "pellor_vf_page");

  page.FovList()->setCurrentIndex(2);
  ASSERT_TRUE(page.ValidateAndSaveSelections());
  _INSTRUMENT_SETTINGS out;
  page.GetInstrumentSettings(&out);
  EXPECT_DOUBLE_EQ(out.ZLCSettings.DefaultFoV, 45.0);
  EXPECT_EQ(out.ZLCSettings.FocusPosition, 4321);
  EXPECT_EQ(out.ZLCSettings.COMSettings.port, 5);

  // A field of view between the tenths: the stored default is the entry's
  // exact value, not its rounded text.
  testing_support::WriteFile(dir / "fine.cal", "12.34 500\n20.5 200\n45.0 300\n");
  page.FileEdit()->setText((dir / "fine.cal").string().c_str());
  ASSERT_EQ(page.FovList()->count(), 3);
  page.FovList()->setCurrentIndex(0);
  EXPECT_EQ(page.FovList()->currentText(), "12.3\u00B0");
  ASSERT_TRUE(page.ValidateAndSaveSelections());
  page.GetInstrumentSettings(&out);
  EXPECT_EQ(out.ZLCSettings.DefaultFoV, 12.34);
  // Shown again, the stored value selects its entry.
  page.SetInstrumentSettings(out);
  EXPECT_EQ(page.FovList()->currentIndex(), 0);

  // A new path to a file that lists the chosen field of view keeps it
  // chosen, though the stored default differs.
  page.FovList()->setCurrentIndex(2);  // 45.0, stored is 12.34
  testing_support::WriteFile(dir / "other.cal", "10.0 100\n12.34 500\n45.0 300\n");
  page.FileEdit()->setText((dir / "other.cal").string().c_str());
  EXPECT_EQ(page.FovList()->currentText(), "45.0\u00B0");

  // Another file: the list follows the path as it is typed.
  page.FileEdit()->setText((dir / "none.cal").string().c_str());
  EXPECT_TRUE(page.Warning()->isVisible());
  EXPECT_FALSE(page.FovList()->isEnabled());
}

}  // namespace
