// The Atik page on the simulated Atik cameras.
#include "cameras/atik/dialogs/AtikTabDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "hardware/instrument/InstrumentNames.h"
#include "support/TestSupport.h"
#include "ui/qt/KitTestSupport.h"

namespace {

using namespace atik;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

SimArtemisDevice Device(const std::string& name, int width, int height) {
  SimArtemisDevice d;
  d.name = name;
  d.serial = "SN-" + name;
  d.width = width;
  d.height = height;
  return d;
}

class AtikTabDlgTest : public ::testing::Test {
 protected:
  AtikTabDlgTest() : sim(std::make_shared<SimArtemis>()), library(sim) {
    sim->SetDevice(0, Device("Atik 414", 1392, 1040));
    sim->SetDevice(1, Device("Atik 16", 16, 12));
  }
  testing_support::ScopedEnvironment env;
  std::shared_ptr<SimArtemis> sim;
  ScopedArtemisLibrary library;
  std::shared_ptr<CCameraBase> driver = std::make_shared<CArtemisCam>(nullptr);
};

TEST_F(AtikTabDlgTest, UnsetRegionIsTheWholeSensorAndStaysOnIt) {
  CAtikTabDlg page(nullptr, [this] { return driver; });
  page.show();
  page.RefreshControls();
  ASSERT_EQ(page.CameraList()->count(), 2);
  page.RefreshControls();  // filled again: each camera once
  ASSERT_EQ(page.CameraList()->count(), 2);
  EXPECT_EQ(page.CameraList()->currentText(), "Atik 414");
  EXPECT_EQ(page.Spin("1098")->value(), 1392);
  EXPECT_EQ(page.Spin("1099")->value(), 1040);
  EXPECT_FALSE(driver->IsCameraOpen());  // opened to read, closed again
  kit_test::SaveScreenshot(page.grab().toImage(), "atik_page");

  page.Spin("1098")->setValue(1000);
  EXPECT_EQ(page.Spin("1096")->value(), 196);  // centred
  page.Spin("1096")->setValue(500);
  EXPECT_EQ(page.Spin("1096")->value(), 391);  // at most 1391 - 1000
  page.CoolerBox()->setChecked(false);
  EXPECT_FALSE(page.Spin("1095")->isEnabled());
  ASSERT_TRUE(page.ValidateAndSaveSelections());
  const _ATIK_SETTINGS& s = page.Settings();
  EXPECT_EQ(s.CameraName, "Atik 414");
  EXPECT_EQ(s.RoiW, 1000);
  EXPECT_EQ(s.RoiX, 391);
  EXPECT_EQ(s.RoiH, 1040);
  EXPECT_FALSE(s.EnableCooler);
  EXPECT_EQ(s.RotateAngle, -90);  // no control: kept
}

TEST_F(AtikTabDlgTest, RecordsOfTheTypeOnlyAndNoDriverRefusesTheSave) {
  CAtikTabDlg page(nullptr, [this] { return driver; });
  _ATIK_SETTINGS second;
  second.CameraName = "Atik 16";
  page.SetSettings(std::make_shared<_ATIK_SETTINGS>(second), TRUE);
  EXPECT_EQ(page.CameraList()->currentText(), "Atik 16");
  EXPECT_EQ(page.Spin("1098")->value(), 16);
  page.SetSettings(std::make_shared<_CAMERA_SETTINGS>(CAMERA_ZWO), TRUE);
  EXPECT_EQ(page.Settings().CameraName, "Atik 16");
  ASSERT_TRUE(page.ValidateAndSaveSelections());
  EXPECT_EQ(page.GetSettings()->CameraType, CAMERA_ATIK);

  CAtikTabDlg orphan(nullptr, [] { return nullptr; });
  orphan.RefreshControls();
  EXPECT_EQ(orphan.CameraList()->count(), 0);
  EXPECT_FALSE(orphan.ValidateAndSaveSelections());
}

}  // namespace
