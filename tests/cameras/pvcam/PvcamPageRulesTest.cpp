// What the PVCAM settings page decides, without widgets, on the simulated
// library.
#include "cameras/pvcam/PvcamPageRules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "PvcamTestKit.h"

using namespace pvcam;
using namespace pvcam_test;

namespace {

TEST(PvcamPageRules, TheSetpointStartsFromTheCameraOnlyBelowMinus300) {
  struct Case {
    double stored, expected;
  };
  for (const Case& c : {Case{-999.9, -20.0}, Case{-300.01, -20.0}, Case{-300.0, -50.0},
                        Case{-60.0, -50.0}, Case{30.0, 20.0}, Case{-12.3, -12.3}})
    EXPECT_DOUBLE_EQ(PvcamStartSetpoint(c.stored, -20.0, -50.0, 20.0), c.expected) << c.stored;
}

TEST(PvcamPageRules, ATypedSetpointIsHeldWithinTheLimits) {
  struct Case {
    std::optional<double> typed;
    double expected;
  };
  for (const Case& c : {Case{-12.5, -12.5}, Case{-99.0, -50.0}, Case{25.0, 20.0},
                        Case{std::nullopt, -7.0}, Case{std::nan(""), -7.0}})
    EXPECT_DOUBLE_EQ(PvcamTypedSetpoint(c.typed, -7.0, -50.0, 20.0), c.expected)
        << c.typed.value_or(0.0);
}

TEST(PvcamPageRules, ListsSelectTheStoredPositionOrTheFirst) {
  EXPECT_EQ(PvcamListPosition(2, 3), 2);
  EXPECT_EQ(PvcamListPosition(5, 3), 0);
  EXPECT_EQ(PvcamListPosition(3, 3), 0);
  EXPECT_EQ(PvcamListPosition(-1, 3), 0);
  EXPECT_EQ(PvcamListPosition(-4, 3), 0);
  EXPECT_EQ(PvcamListPosition(0, 0), -1);
  const std::vector<std::string> names{"PMSim0", "PMSim1"};
  EXPECT_EQ(PvcamFindPrefix(names, "pmsim1"), 1);
  EXPECT_EQ(PvcamFindPrefix(names, "PMSim"), 0);
  EXPECT_EQ(PvcamFindPrefix(names, ""), 0);
  EXPECT_EQ(PvcamFindPrefix(names, "Other"), 0);
  EXPECT_EQ(PvcamFindPrefix({}, "PMSim0"), -1);
}

class PvcamPageRulesTest : public PvcamFixture {
 protected:
  PvcamPageRulesTest() : driver(MakeDriver()) { AddDefaultCameras(); }
  std::unique_ptr<CPvcam64Base> driver;
  CPvcamPageRules rules;
};

TEST_F(PvcamPageRulesTest, ARefreshStoresWhatTheListsSelect) {
  rules.Settings().CameraName = "pmsim0";
  rules.Settings().ReadoutPort = 5;  // two ports
  rules.Settings().AllowCoolerDisabling = FALSE;
  rules.Refresh(*driver);
  const PvcamPageState& v = rules.State();
  EXPECT_FALSE(v.noCameras);
  EXPECT_EQ(v.cameras, (std::vector<std::string>{"PMSim0", "PMSim1"}));
  EXPECT_EQ(rules.Settings().CameraName, "PMSim0");
  EXPECT_EQ(v.description, "QImaging SimChip64: 64 x 48");
  EXPECT_EQ(v.port, 0);
  EXPECT_EQ(rules.Settings().ReadoutPort, 0);
  EXPECT_EQ(v.speeds.size(), 3u);
  EXPECT_EQ(rules.Settings().ReadoutSpeed, 0);
  EXPECT_EQ(v.bitDepth, "16-bit");
  EXPECT_EQ(v.gains, (std::vector<std::string>{"Low", "Medium", "High"}));
  EXPECT_EQ(rules.Settings().CCDGain, 1);
  EXPECT_EQ(v.setpointText, "-20.0");
  EXPECT_EQ(v.spinMin, -500);
  EXPECT_EQ(v.spinMax, 200);
  EXPECT_EQ(v.spinPosition, -200);
  EXPECT_TRUE(v.neverDisableCooler);
}

TEST_F(PvcamPageRulesTest, AStoredGainIsSelectedByItsValue) {
  rules.Settings().ReadoutPort = 0;
  rules.Settings().ReadoutSpeed = 1;
  rules.Settings().CCDGain = 3;
  rules.Refresh(*driver);
  EXPECT_EQ(rules.State().speed, 1);
  EXPECT_EQ(rules.State().gain, 2);
  EXPECT_EQ(rules.Settings().CCDGain, 3);
}

TEST_F(PvcamPageRulesTest, AChangeOfPortRebuildsTheSpeedsAndGains) {
  rules.Refresh(*driver);
  rules.SelectSpeed(*driver, "500 kHz");
  rules.SelectGain(*driver, "High");
  EXPECT_EQ(rules.Settings().ReadoutSpeed, 2);
  EXPECT_EQ(rules.Settings().CCDGain, 2);
  rules.SelectPort(*driver, "Low Noise");
  // The speed stored is one of the new port, never -1 or the old port's.
  EXPECT_EQ(rules.Settings().ReadoutPort, 1);
  EXPECT_EQ(rules.State().speeds, (std::vector<std::string>{"10 MHz"}));
  EXPECT_EQ(rules.Settings().ReadoutSpeed, 0);
  EXPECT_EQ(rules.State().bitDepth, "12-bit");
  EXPECT_EQ(rules.State().gains, (std::vector<std::string>{"1x", "2x"}));
  EXPECT_EQ(rules.Settings().CCDGain, 2);
  rules.SelectPort(*driver, "Normal");
  rules.SelectSpeed(*driver, "500 kHz");
  EXPECT_EQ(rules.State().gains, (std::vector<std::string>{"Low", "High"}));
  rules.SelectGain(*driver, "Medium");  // not a gain of this speed
  EXPECT_EQ(rules.Settings().CCDGain, 2);
}

TEST_F(PvcamPageRulesTest, ChoosingAnotherCameraOpensItAndTakesItsRecord) {
  rules.Refresh(*driver);
  ASSERT_EQ(rules.State().ports.size(), 2u) << "the first camera's table";
  rules.SelectCamera(*driver, "PMSim1");
  EXPECT_TRUE(sim->IsOpen("PMSim1"));
  EXPECT_EQ(rules.Settings().CameraName, "PMSim1");
  EXPECT_EQ(rules.State().camera, 1);
  EXPECT_EQ(rules.State().description, "QImaging SimChip32: 32 x 32");
  EXPECT_EQ(rules.State().ports, (std::vector<std::string>{"Normal"}));
  EXPECT_EQ(rules.State().gains, (std::vector<std::string>{"1", "2"}));
}

TEST_F(PvcamPageRulesTest, SetpointEditsAndStepsAreClampedAndStored) {
  rules.Refresh(*driver);
  rules.EditSetpoint(-99.0);
  EXPECT_DOUBLE_EQ(rules.Settings().TempSetpoint, -50.0);
  EXPECT_EQ(rules.State().setpointText, "-50.0");
  EXPECT_EQ(rules.State().spinPosition, -500);
  rules.StepSetpoint(-123);
  EXPECT_DOUBLE_EQ(rules.Settings().TempSetpoint, -12.3);
  EXPECT_EQ(rules.State().setpointText, "-12.3");
  rules.StepSetpoint(900);
  EXPECT_DOUBLE_EQ(rules.Settings().TempSetpoint, 20.0);
  rules.SetNeverDisableCooler(false);
  EXPECT_TRUE(rules.Settings().AllowCoolerDisabling);
}

TEST_F(PvcamPageRulesTest, NoCameraIsToldAndTheStoredValuesStay) {
  auto empty = std::make_shared<SimPvcam>();
  ScopedPvcamLibrary none(empty);
  auto lonely = MakeDriver("PMSim0");
  rules.Settings().CameraName = "PMSim0";
  rules.Settings().ReadoutPort = 1;
  rules.Refresh(*lonely);
  EXPECT_TRUE(rules.State().noCameras);
  EXPECT_EQ(rules.Settings().CameraName, "PMSim0");
  EXPECT_EQ(rules.Settings().ReadoutPort, 1) << "an empty list stores nothing";
}

}  // namespace
