#include "rigwell/LightSensorThreshold.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "RigwellTestSupport.h"
#include "sim/ShutterSim.h"

namespace {

using rigwell_test::BoxTexts;
using rigwell_test::RecordingView;
using rigwell_test::WaitUntil;

constexpr int kCom = 81;
const std::string kPort = "COM81";

size_t CountCommands(sim::ShutterSim& sim, const std::string& command) {
  auto commands = sim.Peer().Commands();
  return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
}

TEST(ThresholdRules, DesiredThresholdEntries) {
  struct {
    const char* typed;
    unsigned value;
  } cases[] = {{"300", 0x0400},    {"fff", 0x0400},    {"FFF", 0x0FFF},   {"12345", 0x0FFF},
               {"0x0ABC", 0x0ABC}, {"0x0abc", 0x0400}, {"abc", 0x0400},   {"0xzz12", 0x0400},
               {"", 0x0400},       {"0x0C0G", 0x0C00}, {"0xCdE", 0x0C0E}, {"0X0ABC", 0x0400}};
  for (const auto& c : cases) EXPECT_EQ(ParseDesiredThreshold(c.typed), c.value) << c.typed;
  EXPECT_EQ(FormatThreshold(0x0ABC), "0x0ABC");
}

TEST(ThresholdRules, EnableRules) {
  EXPECT_EQ(ComputeThresholdEnables(false, true, false), THRESHOLD_ENABLES{});
  THRESHOLD_ENABLES closed = ComputeThresholdEnables(true, false, true);
  EXPECT_TRUE(closed.connect);
  EXPECT_FALSE(closed.connectChecked || closed.writeProtect || closed.shutterAndGet);
  THRESHOLD_ENABLES protectedOpen = ComputeThresholdEnables(true, true, true);
  EXPECT_TRUE(protectedOpen.connectChecked && protectedOpen.writeProtectChecked &&
              protectedOpen.shutterAndGet);
  EXPECT_FALSE(protectedOpen.thresholdCommands);
  THRESHOLD_ENABLES released = ComputeThresholdEnables(true, true, false);
  EXPECT_TRUE(released.thresholdCommands && released.writeProtect);
  EXPECT_FALSE(released.writeProtectChecked);
}

TEST(ThresholdRules, ProgressApproachesEachFoundValue) {
  double p = 0.0;
  for (int i = 0; i < 200; ++i) p = NextCoarseClosingProgress(p);
  EXPECT_LT(p, 20.0);
  EXPECT_GT(p, 19.9);
  EXPECT_DOUBLE_EQ(NextCoarseClosingProgress(0.0), 1.0);
  EXPECT_DOUBLE_EQ(NextCoarseOpeningProgress(20.0), 21.0);
  EXPECT_DOUBLE_EQ(NextFineClosingProgress(30.0), 30.28);
}

class ThresholdSearchTest : public ::testing::Test {
 protected:
  ThresholdSearchTest() { sim.SetLightControlledShutter(true); }
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast{20};
  sim::ShutterSim sim{sim::ShutterSim::Version::V3, kCom};
  RecordingView view;
};

TEST_F(ThresholdSearchTest, FindsTheSmallestClosingThresholdAndStoresIt) {
  sim.SetLightLevel(0x0917);
  CLightSensorThresholdCore core(view);
  core.Search(kPort);
  EXPECT_EQ(BoxTexts(env), (std::vector<std::string>{"Threshold setting was found (0x0917)"}));
  EXPECT_EQ(env.prompt().Questions()[0].caption, "Success");
  EXPECT_EQ(view.LastText(), "Configuration complete. Threshold = 0x0917");
  // Write protection was on at the start and is on again (the command is
  // not answered: wait until the controller has it, and the save before it).
  EXPECT_TRUE(WaitUntil([&] { return sim.WriteProtected(); }));
  EXPECT_EQ(sim.Threshold(), 0x0917);
  EXPECT_EQ(sim.SavedThreshold(), 0x0917);
  EXPECT_FALSE(sim.IsShutterOpen());
  EXPECT_TRUE(core.Controller().IsWriteProtected());
  EXPECT_FALSE(core.Controller().IsOpen());  // it was not open before
  EXPECT_TRUE(view.HasText("Found closing point with 6 dB steps."));
  EXPECT_TRUE(view.HasText("Found opening point with 6 dB steps."));
  EXPECT_TRUE(view.HasText("Found opening point with 1 count steps."));
  EXPECT_EQ(view.Idles(), (std::vector<bool>{false, true}));
  // One threshold below the found one the shutter is open.
  EXPECT_EQ(CountCommands(sim, "!0TS"), 1u);
  const std::string bytes = sim.Peer().ReceivedBytes();
  EXPECT_EQ(bytes.find("#0T0400"), bytes.find(std::string("!0WP\x01", 5)) + 5);
}

TEST_F(ThresholdSearchTest, StartingClosedLowersTheThresholdUntilItOpens) {
  sim.SetLightLevel(0x0300);
  CLightSensorThresholdCore core(view);
  core.Search(kPort);
  EXPECT_EQ(CountCommands(sim, "!0TH6+"), 1u);
  EXPECT_GT(CountCommands(sim, "!0TH6-"), 1u);
  EXPECT_EQ(sim.Threshold(), 0x0300);
  EXPECT_EQ(view.LastText(), "Configuration complete. Threshold = 0x0300");
}

TEST_F(ThresholdSearchTest, FirstCoarseStepThatClosesEndsTheFirstLoop) {
  sim.SetLightLevel(0x0405);
  CLightSensorThresholdCore core(view);
  core.Search(kPort);
  EXPECT_EQ(CountCommands(sim, "!0TH6+"), 1u);
  EXPECT_EQ(sim.Threshold(), 0x0405);
}

TEST_F(ThresholdSearchTest, StuckShutterEndsWithAMessageAndProtectionReleased) {
  sim.SetLightLevel(0xFFFF);  // the shutter never closes
  CLightSensorThresholdCore core(view, 20);
  core.Search(kPort);
  EXPECT_EQ(BoxTexts(env),
            (std::vector<std::string>{"Error: the shutter did not close within 20 steps."}));
  EXPECT_EQ(env.prompt().Questions()[0].caption, "Error");
  EXPECT_EQ(view.LastText(), "Error: the shutter did not close within 20 steps.");
  EXPECT_EQ(view.Progress().back().first, 100.0);
  EXPECT_EQ(CountCommands(sim, "!0TH6+"), 20u);
  EXPECT_FALSE(core.Controller().IsWriteProtected());
  EXPECT_EQ(view.Idles().back(), true);
}

// A failure leaves write protection as the search left it: released once
// the release was sent, protected before it.
TEST_F(ThresholdSearchTest, FailureLeavesWriteProtectionAsTheSearchLeftIt) {
  const struct {
    const char* stateReply;  // overrides the first state read and its repeat
    bool silent;
    const char* box;
    bool released;
  } cases[] = {{"\x05\x05", false, "Error: shutter most be open to start.", true},
               {nullptr, true, "Shutter controller not found.", false}};
  int com = kCom;
  for (const auto& c : cases) {
    sim::ShutterSim caseSim{sim::ShutterSim::Version::V3, ++com};
    caseSim.SetLightControlledShutter(true);
    if (c.stateReply) caseSim.SetStateReplyOverride(c.stateReply, 2);
    if (c.silent) caseSim.Peer().SetFault(sim::Fault::Silent);
    CLightSensorThresholdCore core(view);
    core.Search("COM" + std::to_string(com));
    ASSERT_FALSE(BoxTexts(env).empty());
    EXPECT_EQ(BoxTexts(env).back(), c.box);
    EXPECT_EQ(core.Controller().IsWriteProtected(), !c.released) << c.box;
    const std::string bytes = caseSim.Peer().ReceivedBytes();
    EXPECT_EQ(bytes.find(std::string("!0WP\x00", 5)), std::string::npos) << c.box;
    if (c.released) {
      EXPECT_TRUE(WaitUntil([&] { return !caseSim.WriteProtected(); })) << c.box;
    }
  }
}

TEST_F(ThresholdSearchTest, SilentControllerIsNotFound) {
  sim.Peer().SetFault(sim::Fault::Silent);
  CLightSensorThresholdCore core(view);
  core.Search(kPort);
  EXPECT_EQ(BoxTexts(env), (std::vector<std::string>{"Shutter controller not found."}));
  EXPECT_EQ(sim.Peer().ReceivedBytes().find("!0WP"), std::string::npos);
}

TEST_F(ThresholdSearchTest, NoControllerOnThePort) {
  CLightSensorThresholdCore core(view);
  core.Search("COM239");
  // The box says why the port could not be opened.
  EXPECT_EQ(BoxTexts(env), (std::vector<std::string>{"Error connecting to shutter controller.\n"
                                                     "COM239 (/dev/ttyS238): no such device."}));
}

TEST_F(ThresholdSearchTest, CancelInTheFineLoopReloadsTheSavedThreshold) {
  sim.SetLightLevel(0x0917);
  sim.SetSavedThreshold(0x0555);
  // Once the fine loop starts it goes on until cancelled.
  view.onProgress = [&](const std::string& text) {
    if (text == "Found opening point with 6 dB steps.") sim.SetLightLevel(0xFFFF);
  };
  CLightSensorThresholdCore core(view);
  ASSERT_EQ(core.Run(kPort), "");
  ASSERT_TRUE(WaitUntil([&] { return view.HasText("Found opening point with 6 dB steps."); }))
      << "the search never reached the fine loop";
  EXPECT_EQ(core.Run(kPort), "Thread already running!");
  core.Cancel();
  ASSERT_TRUE(WaitUntil([&] { return !core.IsRunning(); })) << "the cancel was not seen";
  core.Stop();
  EXPECT_TRUE(WaitUntil([&] { return sim.WriteProtected(); }));
  EXPECT_EQ(CountCommands(sim, "!0TR"), 1u);
  EXPECT_EQ(sim.Threshold(), 0x0555);
  EXPECT_FALSE(core.Controller().IsOpen());
  EXPECT_TRUE(BoxTexts(env).empty());
  EXPECT_EQ(CountCommands(sim, "!0TS"), 0u);
}

TEST_F(ThresholdSearchTest, AdvancedControlsByHand) {
  sim.SetThreshold(0x0500);
  sim.SetSavedThreshold(0x0600);
  sim.SetLightLevel(0x0F00);  // bright: the shutter may open
  CLightSensorThresholdCore core(view);
  auto connected = core.ConnectByHand(kPort);
  EXPECT_TRUE(connected.connectChecked);
  EXPECT_TRUE(connected.writeProtectChecked);
  ASSERT_FALSE(view.thresholds.empty());
  // The second field is the light level the sensor measures, not the saved copy.
  EXPECT_EQ(view.thresholds.back(), std::make_pair(std::string("0x0500"), std::string("0x0F00")));
  EXPECT_TRUE(WaitUntil([&] { return sim.WriteProtected(); }));

  // Protected: the controller keeps its threshold and the set fails.
  EXPECT_FALSE(core.SetThreshold(0x0ABC));
  EXPECT_EQ(BoxTexts(env).back(), "Error setting threshold.");
  ASSERT_TRUE(core.SetWriteProtect(false));
  EXPECT_TRUE(core.SetThreshold(0x0ABC));
  EXPECT_EQ(sim.Threshold(), 0x0ABC);
  EXPECT_TRUE(core.StepCommand(CLightSensorThresholdCore::Step::Up6));
  EXPECT_TRUE(core.StepCommand(CLightSensorThresholdCore::Step::Down1));
  EXPECT_EQ(sim.Threshold(), 0x0ABC + 15);
  EXPECT_TRUE(core.StepCommand(CLightSensorThresholdCore::Step::Save));
  EXPECT_EQ(sim.SavedThreshold(), 0x0ABC + 15);
  EXPECT_EQ(view.thresholds.back(), std::make_pair(std::string("0x0ACB"), std::string("0x0F00")));
  EXPECT_TRUE(core.StepCommand(CLightSensorThresholdCore::Step::Down6));
  EXPECT_TRUE(core.StepCommand(CLightSensorThresholdCore::Step::Reload));
  // Each step is read back: the controller has it by then.
  EXPECT_EQ(sim.Threshold(), 0x0ACB);
  EXPECT_TRUE(core.OpenShutter());
  EXPECT_TRUE(WaitUntil([&] { return sim.IsShutterOpen(); }));
  EXPECT_TRUE(core.CloseShutter());

  EXPECT_FALSE(core.DisconnectByHand());  // protection on again, box unchecked
  EXPECT_TRUE(WaitUntil([&] { return sim.WriteProtected(); }));
  EXPECT_FALSE(core.Controller().IsOpen());
  EXPECT_FALSE(core.RefreshThresholds());
  EXPECT_EQ(BoxTexts(env).back(), "Error getting active threshold.");
}

// "!0TM?" reads the light level the sensor measures: when it goes
// unanswered the box names the light level, and the active threshold read
// before it is still shown.
TEST_F(ThresholdSearchTest, UnansweredLightLevelQueryNamesTheLightLevel) {
  sim.SetThreshold(0x0500);
  sim.SetSavedThreshold(0x0600);
  sim.SetLightLevel(0x0F00);
  sim.Peer().SetResponder([this](const std::string& command) {
    return command == "!0TM?" ? sim::Reply::None() : sim.Respond(command);
  });
  CLightSensorThresholdCore core(view);
  auto connected = core.ConnectByHand(kPort);
  EXPECT_TRUE(connected.connectChecked);
  EXPECT_EQ(BoxTexts(env), std::vector<std::string>{"Error getting light level."});
  ASSERT_FALSE(view.thresholds.empty());
  EXPECT_EQ(view.thresholds.back(), std::make_pair(std::string("0x0500"), std::string()));
  EXPECT_FALSE(core.RefreshThresholds());
  EXPECT_EQ(BoxTexts(env).back(), "Error getting light level.");
  core.DisconnectByHand();
}

}  // namespace
