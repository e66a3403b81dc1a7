// What the PVCAM settings page decides, without widgets, on the simulated
// library.
#include "cameras/base/CameraChoice.h"
#include "cameras/pvcam/PvcamPage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "PvcamTestKit.h"

using namespace pvcam;
using namespace pvcam_test;

namespace {

TEST(PvcamPage, TheSetpointStartsFromTheCameraOnlyBelowMinus300) {
  struct Case {
    double stored, expected;
  };
  for (const Case& c : {Case{-999.9, -20.0}, Case{-300.01, -20.0}, Case{-300.0, -50.0},
                        Case{-60.0, -50.0}, Case{30.0, 20.0}, Case{-12.3, -12.3}})
    EXPECT_DOUBLE_EQ(PvcamStartSetpoint(c.stored, -20.0, -50.0, 20.0), c.expected) << c.stored;
}

TEST(PvcamPage, ATypedSetpointIsHeldWithinTheLimits) {
  struct Case {
    std::optional<double> typed;
    double expected;
  };
  for (const Case& c : {Case{-12.5, -12.5}, Case{-99.0, -50.0}, Case{25.0, 20.0},
                        Case{std::nullopt, -7.0}, Case{std::nan(""), -7.0}})
    EXPECT_DOUBLE_EQ(PvcamTypedSetpoint(c.typed, -7.0, -50.0, 20.0), c.expected)
        << c.typed.value_or(0.0);
}

TEST(PvcamPage, ListsSelectTheStoredPositionOrTheFirst) {
  EXPECT_EQ(PvcamListPosition(2, 3), 2);
  EXPECT_EQ(PvcamListPosition(5, 3), 0);
  EXPECT_EQ(PvcamListPosition(3, 3), 0);
  EXPECT_EQ(PvcamListPosition(-1, 3), 0);
  EXPECT_EQ(PvcamListPosition(-4, 3), 0);
  EXPECT_EQ(PvcamListPosition(0, 0), -1);
  // The camera list: the stored name's beginning, without regard to case.
  const std::vector<std::string> names{"PMSim0", "PMSim1"};
  auto camera = [](const std::vector<std::string>& list, const std::string& stored) {
    return ChooseStoredCamera(list, stored, CameraNameMatch::Beginning).selected;
  };
  EXPECT_EQ(camera(names, "pmsim1"), 1);
  EXPECT_EQ(camera(names, "PMSim"), 0);
  EXPECT_EQ(camera(names, ""), 0);
  EXPECT_EQ(camera(names, "Other"), 0);
  EXPECT_EQ(camera({}, "PMSim0"), -1);
}

class PvcamPageTest : public PvcamFixture {
 protected:
  PvcamPageTest() : driver(MakeDriver()) { AddDefaultCameras(); }
  std::unique_ptr<CPvcam64Base> driver;
  CPvcamPage page;
};

TEST_F(PvcamPageTest, ARefreshStoresWhatTheListsSelect) {
  page.Settings().CameraName = "pmsim0";
  page.Settings().ReadoutPort = 5;  // two ports
  page.Settings().AllowCoolerDisabling = FALSE;
  page.Refresh(*driver);
  const PvcamPageState& v = page.State();
  EXPECT_FALSE(v.noCameras);
  EXPECT_EQ(v.cameras, (std::vector<std::string>{"PMSim0", "PMSim1"}));
  EXPECT_EQ(page.Settings().CameraName, "PMSim0");
  EXPECT_EQ(v.description, "QImaging SimChip64: 64 x 48");
  EXPECT_EQ(v.port, 0);
  EXPECT_EQ(page.Settings().ReadoutPort, 0);
  EXPECT_EQ(v.speeds.size(), 3u);
  EXPECT_EQ(page.Settings().ReadoutSpeed, 0);
  EXPECT_EQ(v.bitDepth, "16-bit");
  EXPECT_EQ(v.gains, (std::vector<std::string>{"Low", "Medium", "High"}));
  EXPECT_EQ(page.Settings().CCDGain, 1);
  EXPECT_EQ(v.setpointText, "-20.0");
  EXPECT_EQ(v.spinMin, -500);
  EXPECT_EQ(v.spinMax, 200);
  EXPECT_EQ(v.spinPosition, -200);
  EXPECT_TRUE(v.neverDisableCooler);
}

TEST_F(PvcamPageTest, AStoredGainIsSelectedByItsValue) {
  page.Settings().ReadoutPort = 0;
  page.Settings().ReadoutSpeed = 1;
  page.Settings().CCDGain = 3;
  page.Refresh(*driver);
  EXPECT_EQ(page.State().speed, 1);
  EXPECT_EQ(page.State().gain, 2);
  EXPECT_EQ(page.Settings().CCDGain, 3);
}

TEST_F(PvcamPageTest, AChangeOfPortRebuildsTheSpeedsAndGains) {
  page.Refresh(*driver);
  page.SelectSpeed(*driver, "500 kHz");
  page.SelectGain(*driver, "High");
  EXPECT_EQ(page.Settings().ReadoutSpeed, 2);
  EXPECT_EQ(page.Settings().CCDGain, 2);
  page.SelectPort(*driver, "Low Noise");
  // The speed stored is one of the new port, never -1 or the old port's.
  EXPECT_EQ(page.Settings().ReadoutPort, 1);
  EXPECT_EQ(page.State().speeds, (std::vector<std::string>{"10 MHz"}));
  EXPECT_EQ(page.Settings().ReadoutSpeed, 0);
  EXPECT_EQ(page.State().bitDepth, "12-bit");
  EXPECT_EQ(page.State().gains, (std::vector<std::string>{"1x", "2x"}));
  EXPECT_EQ(page.Settings().CCDGain, 2);
  page.SelectPort(*driver, "Normal");
  page.SelectSpeed(*driver, "500 kHz");
  EXPECT_EQ(page.State().gains, (std::vector<std::string>{"Low", "High"}));
  page.SelectGain(*driver, "Medium");  // not a gain of this speed
  EXPECT_EQ(page.Settings().CCDGain, 2);
}

TEST_F(PvcamPageTest, ChoosingAnotherCameraOpensItAndTakesItsRecord) {
  page.Refresh(*driver);
  ASSERT_EQ(page.State().ports.size(), 2u) << "the first camera's table";
  page.SelectCamera(*driver, "PMSim1");
  EXPECT_TRUE(sim->IsOpen("PMSim1"));
  EXPECT_EQ(page.Settings().CameraName, "PMSim1");
  EXPECT_EQ(page.State().camera, 1);
  EXPECT_EQ(page.State().description, "QImaging SimChip32: 32 x 32");
  EXPECT_EQ(page.State().ports, (std::vector<std::string>{"Normal"}));
  EXPECT_EQ(page.State().gains, (std::vector<std::string>{"1", "2"}));
}

TEST_F(PvcamPageTest, SetpointEditsAndStepsAreClampedAndStored) {
  page.Refresh(*driver);
  page.EditSetpoint(-99.0);
  EXPECT_DOUBLE_EQ(page.Settings().TempSetpoint, -50.0);
  EXPECT_EQ(page.State().setpointText, "-50.0");
  EXPECT_EQ(page.State().spinPosition, -500);
  page.StepSetpoint(-123);
  EXPECT_DOUBLE_EQ(page.Settings().TempSetpoint, -12.3);
  EXPECT_EQ(page.State().setpointText, "-12.3");
  page.StepSetpoint(900);
  EXPECT_DOUBLE_EQ(page.Settings().TempSetpoint, 20.0);
  page.SetNeverDisableCooler(false);
  EXPECT_TRUE(page.Settings().AllowCoolerDisabling);
}

TEST_F(PvcamPageTest, NoCameraIsToldAndTheStoredValuesStay) {
  auto empty = std::make_shared<SimPvcam>();
  ScopedPvcamLibrary none(empty);
  auto lonely = MakeDriver("PMSim0");
  page.Settings().CameraName = "PMSim0";
  page.Settings().ReadoutPort = 1;
  page.Refresh(*lonely);
  EXPECT_TRUE(page.State().noCameras);
  EXPECT_EQ(page.Settings().CameraName, "PMSim0");
  EXPECT_EQ(page.Settings().ReadoutPort, 1) << "an empty list stores nothing";
}

}  // namespace
