// The ZWO page on the simulated ASI cameras.
#include "cameras/zwo/dialogs/ZwoTabDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/SimAsi.h"
#include "hardware/instrument/InstrumentNames.h"
#include "support/TestSupport.h"
#include "ui/qt/KitTestSupport.h"

namespace {

using namespace zwo;

// Operates the ZWO settings page as a user would, on two simulated cameras. The page asks a
// callback for its driver, fills its lists from the cameras found when the controls are enabled,
// and copies the widgets into its settings record on ValidateAndSaveSelections. Registering the Qt
// environment in a static initializer puts it in place before the tests run.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class ZwoTabDlgTest : public ::testing::Test {
 protected:
  ZwoTabDlgTest() : sim(SimAsi::CreateDefault()), library(sim) {}
  testing_support::ScopedEnvironment env;
  std::shared_ptr<SimAsi> sim;
  ScopedAsiLibrary library;
  // Declared last, so it is destroyed first, while the simulated library is still installed.
  std::shared_ptr<CCameraBase> driver = std::make_shared<CZWOCam>(nullptr);
};

TEST_F(ZwoTabDlgTest, UnsetRecordShowsTheCameraDefaultsAndSavesThem) {
  CZwoTabDlg page(nullptr, [this] { return driver; });
  page.show();
  page.EnableControls(TRUE);
  page.EnableControls(TRUE);  // each camera once
  ASSERT_EQ(page.CameraList()->count(), 2);
  EXPECT_EQ(page.Settings().CameraName, "ASI Sim 1600MM Cool");
  EXPECT_TRUE(page.CoolerBox()->isEnabled());
  EXPECT_EQ(page.Spin("1098")->text(), "1280");  // 160 units of 8
  EXPECT_EQ(page.GainSlider()->value(), page.Spin("1092")->value());
  const int defaultGain = page.Spin("1092")->value();
  kit_test::SaveScreenshot(page.grab().toImage(), "zwo_page");

  // Typed pixels become whole units; X moves by half the change.
  QSpinBox* w = page.Spin("1098");
  w->selectAll();
  QTest::keyClicks(w, "1001");
  // Commits the typed text as leaving the box would. 1001 / 8 is rounded down to 125 units, shown
  // as 1000 pixels.
  w->interpretText();
  EXPECT_EQ(w->value(), 125);
  EXPECT_EQ(w->text(), "1000");
  EXPECT_EQ(page.Spin("1096")->value(), 140);  // (160 - 125) * 8 / 2
  // X and width together may not pass the sensor's edge, so 900 is cut back.
  page.Spin("1096")->setValue(900);
  EXPECT_EQ(page.Spin("1096")->value(), 280);  // 1280 - 1000
  ASSERT_TRUE(page.ValidateAndSaveSelections());
  EXPECT_EQ(page.Settings().RoiW, 1000);
  EXPECT_EQ(page.Settings().RoiX, 280);
  EXPECT_EQ(page.Settings().Gain, defaultGain);
}

TEST_F(ZwoTabDlgTest, SecondCameraWithoutCoolerIsStoredByNameAndId) {
  CZwoTabDlg page(nullptr, [this] { return driver; });
  page.EnableControls(TRUE);
  // Switching cameras must refresh the controls from the new camera's abilities.
  page.CameraList()->setCurrentIndex(1);
  EXPECT_FALSE(page.CoolerBox()->isEnabled());
  EXPECT_FALSE(page.CoolerBox()->isChecked());
  EXPECT_EQ(page.FormatList()->count(), 4);
  page.FormatList()->setCurrentIndex(1);
  ASSERT_TRUE(page.ValidateAndSaveSelections());
  const _ZWO_SETTINGS& s = page.Settings();
  EXPECT_EQ(s.CameraName, "ASI Sim 224MC");
  EXPECT_EQ(s.CameraId,
            std::static_pointer_cast<CZWOCam>(driver)->GetCameraIdFromName("ASI Sim 224MC"));
  EXPECT_FALSE(s.EnableCooler);
  // Compared as text because a position in the list need not equal the format's number.
  EXPECT_EQ(CZWOCam::ImageFormatToText(s.ImageFormat),
            page.FormatList()->itemText(1).toStdString());

  // With no driver to ask, saving must report failure.
  CZwoTabDlg orphan(nullptr, [] { return nullptr; });
  EXPECT_FALSE(orphan.ValidateAndSaveSelections());
}

}  // namespace
