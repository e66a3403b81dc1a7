#include <gtest/gtest.h>

#include "RigwellTestSupport.h"
#include "hardware/devices/OmegaTempController.h"
#include "platform/SerialPort.h"
#include "rigwell/OmegaSettingsFile.h"
#include "rigwell/OmegaSettingsReset.h"
#include "rigwell/OmegaSettingsSave.h"
#include "sim/TempControllerSims.h"

namespace {

using rigwell_test::BoxTexts;
using rigwell_test::RecordingView;

constexpr int kOmegaCom = 71;
const std::string kPort = "COM71";

class OmegaWorkersTest : public ::testing::Test {
 protected:
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast{20};
  testing_support::TempDir dir;
  RecordingView view;
};

TEST_F(OmegaWorkersTest, SaveWritesEveryRegisterTheControllerHolds) {
  sim::OmegaSim omega(kOmegaCom);
  omega.SetRegister(0x01, 0x20012C);
  COmegaSettingsSaver saver(view);
  const auto out = dir / "omega.txt";
  saver.Run(kPort, out.string());
  EXPECT_EQ(view.LastText(), "Done.");
  EXPECT_EQ(view.Progress().back().first, 100.0);
  EXPECT_EQ(view.Progress()[0].second, "Connecting to temperature controller ...");
  EXPECT_EQ(view.Progress()[1].second, "Getting Temperature Setpoint 1 ...");
  EXPECT_EQ(view.Idles(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(BoxTexts(env).empty());
  std::map<int, int> expected;
  for (const auto& [reg, entry] : OmegaRegisterTable())
    expected[reg] = static_cast<int>(omega.Register(reg));
  EXPECT_EQ(testing_support::ReadFile(out), FormatOmegaSettingsFile(expected));
  EXPECT_NE(testing_support::ReadFile(out).find("0x01\t0x20012C\tTemperature Setpoint 1"),
            std::string::npos);
}

TEST_F(OmegaWorkersTest, RegisterThatDoesNotAnswerIsReportedAndSavedAsNotRead) {
  sim::OmegaSim omega(kOmegaCom);
  COmegaSettingsSaver saver(view);
  const auto out = dir / "omega.txt";
  // The open's "*R1F" is answered; the first register's read is not.
  omega.Peer().SetResponder([&omega, answered = 0](const std::string& command) mutable {
    (void)omega;
    if (command == "*R01" && answered++ == 0) return sim::Reply::None();
    if (command == "*R1F") return sim::Reply::Text("30\r");
    return sim::Reply::Text("000042\r");
  });
  saver.Run(kPort, out.string());
  EXPECT_EQ(BoxTexts(env),
            (std::vector<std::string>{"Error getting register 0x01 (Temperature Setpoint 1)."}));
  EXPECT_NE(testing_support::ReadFile(out).find("0x01\t0xFFFFFFFF\tTemperature Setpoint 1"),
            std::string::npos);
  EXPECT_EQ(view.LastText(), "Done with Errors.");
}

TEST_F(OmegaWorkersTest, FailedOrCancelledSaveLeavesAnEarlierFileAlone) {
  const auto out = dir / "omega.txt";
  testing_support::WriteFile(out, "earlier settings");
  {
    COmegaSettingsSaver saver(view);
    saver.Run(kPort, out.string());  // nothing on the port
    EXPECT_EQ(BoxTexts(env).back().rfind("Error connecting to temperature controller.\nCOM", 0),
              0u);
  }
  EXPECT_EQ(testing_support::ReadFile(out), "earlier settings");

  sim::OmegaSim omega(kOmegaCom);
  // Slow replies, so that the cancel comes while registers are still read.
  testing_support::FastClockScope slower(10);
  omega.Peer().SetLateDelay(std::chrono::milliseconds(300));
  omega.Peer().SetFault(sim::Fault::Late);
  COmegaSettingsSaver saver(view);
  saver.Cancel();  // a cancel before the run is not meant for it
  ASSERT_TRUE(saver.Start(kPort, out.string()));
  ASSERT_TRUE(rigwell_test::WaitUntil([&] { return view.HasText("Getting ID Code ..."); }))
      << "the save did not get going";
  saver.Cancel();
  ASSERT_TRUE(rigwell_test::WaitUntil([&] { return !saver.IsRunning(); }));
  saver.Stop();
  EXPECT_EQ(view.LastText(), "Cancelled.");
  EXPECT_EQ(view.Progress().back().first, 100.0);
  EXPECT_EQ(testing_support::ReadFile(out), "earlier settings");
  EXPECT_EQ(view.Idles().back(), true);
}

TEST_F(OmegaWorkersTest, SaveRefusesNoPortAndAFolderItCannotWrite) {
  COmegaSettingsSaver saver(view);
  saver.Run("-- Select One --", (dir / "x.txt").string());
  saver.Run(kPort, (dir / "missing-folder" / "x.txt").string());
  EXPECT_EQ(BoxTexts(env),
            (std::vector<std::string>{"Please select a COM port.", "Error creating output file."}));
  EXPECT_EQ(view.Idles(), (std::vector<bool>{false, true, false, true}));
}

// Saving while the main window is connected to the same controller: the
// line is Rigwell's own, and the message says so instead of naming Rigwell
// as another program.
TEST_F(OmegaWorkersTest, SaveOnThePortOfOurOwnConnectionSaysToDisconnectFirst) {
  sim::OmegaSim omega(kOmegaCom);
  COmegaTempController connection(nullptr, DeviceProfile::ServiceTool());
  _COM_SETTINGS s;
  s.port = kOmegaCom;
  connection.SetCOMSettings(s);
  ASSERT_TRUE(connection.OpenDevice());
  COmegaSettingsSaver saver(view);
  const auto file = dir / "omega.txt";
  saver.Run(kPort, file.string());
  const auto boxes = BoxTexts(env);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error connecting to temperature controller.\nCOM71 (", 0), 0u)
      << boxes[0];
  EXPECT_NE(boxes[0].find("): in use by this program's own connection; disconnect first."),
            std::string::npos)
      << boxes[0];
  EXPECT_FALSE(std::filesystem::exists(file));
  connection.CloseDevice();
}

TEST(OmegaReset, EnableRules) {
  OMEGA_RESET_ENABLES idle = ComputeOmegaResetEnables(true, "RTD (Heat) Filterwheel");
  EXPECT_TRUE(idle.reset && idle.done && idle.port && idle.factory && idle.configuration);
  EXPECT_FALSE(idle.cancel || idle.customFile);
  EXPECT_TRUE(ComputeOmegaResetEnables(true, "custom settings FILE").customFile);
  OMEGA_RESET_ENABLES running = ComputeOmegaResetEnables(false, "Custom Settings File");
  EXPECT_TRUE(running.cancel);
  EXPECT_FALSE(running.reset || running.done || running.customFile || running.port);
}

class OmegaResetTest : public OmegaWorkersTest {
 protected:
  // Every register of the controller after a run, against the map.
  void ExpectRegisters(sim::OmegaSim& omega, const OmegaRegisterMap& map) {
    for (const auto& [reg, entry] : map)
      EXPECT_EQ(omega.Register(reg), static_cast<unsigned>(entry.nValue)) << std::hex << reg;
  }
  // A controller whose registers differ from every map.
  void Scramble(sim::OmegaSim& omega) {
    for (const auto& [reg, entry] : OmegaRegisterTable()) omega.SetRegister(reg, 0);
    omega.SetRegister(0x01, 0x2000AA);  // answers a non-zero set-point after the restart
  }
};

TEST_F(OmegaResetTest, EachBuiltInMapIsWrittenVerifiedAndTheControllerRestarted) {
  struct {
    const char* name;
    OmegaRegisterMap map;
  } configs[] = {{"RTD (Heat) Filterwheel", RtdHeatSettings()},
                 {"RTD (Heat+Cool) Filterwheel", RtdHeatCoolSettings()},
                 {"Thermocouple (Heat)", ThermocoupleHeatSettings()}};
  for (auto& config : configs) {
    sim::OmegaSim omega(kOmegaCom);
    Scramble(omega);
    RecordingView runView;
    COmegaSettingsResetter resetter(runView);
    resetter.Run({kPort, false, config.name, ""});
    EXPECT_EQ(runView.LastText(), "Done.") << config.name;
    EXPECT_TRUE(runView.HasText("Resetting Controller")) << config.name;
    EXPECT_EQ(omega.Resets(), 1) << config.name;
    EXPECT_EQ(config.map.size(), 37u);
    ExpectRegisters(omega, config.map);
    EXPECT_EQ(runView.Idles().back(), true);
  }
  EXPECT_TRUE(BoxTexts(env).empty());
  EXPECT_EQ(RtdHeatCoolSettings().at(0x02).nValue, 0x2000FF);
  EXPECT_EQ(ThermocoupleHeatSettings().at(0x07).nValue, 0x04);
}

TEST_F(OmegaResetTest, ProgressTextsFollowTheRegisters) {
  sim::OmegaSim omega(kOmegaCom);
  COmegaSettingsResetter resetter(view);
  resetter.Run({kPort, false, "RTD (Heat) Filterwheel", ""});
  EXPECT_TRUE(view.HasText("Setting register 0x0F (ANLSCL) to value 0x9186A0 ..."));
  EXPECT_TRUE(view.HasText("Setting register 0x07 (Input Type) to value 0x11 ..."));
  auto progress = view.Progress();
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[1].first, 0.0);
  EXPECT_NEAR(progress[2].first, 100.0 / 37.0, 1e-9);
}

TEST_F(OmegaResetTest, CustomFileRegistersAreWrittenAndUnreadOnesRefused) {
  sim::OmegaSim omega(kOmegaCom);
  Scramble(omega);
  auto values = std::map<int, int>{};
  for (const auto& [reg, entry] : OmegaRegisterTable()) values[reg] = entry.nValue;
  values[0x07] = 0x04;
  values[0x05] = kRegisterNotRead;
  const auto file = dir / "custom.txt";
  testing_support::WriteFile(file, FormatOmegaSettingsFile(values));
  COmegaSettingsResetter resetter(view);
  resetter.Run({kPort, false, "Custom Settings File", file.string()});
  EXPECT_EQ(omega.Register(0x07), 0x04u);
  EXPECT_EQ(omega.Register(0x01), 0x2000FAu);
  EXPECT_EQ(omega.Register(0x05), 0u);  // never sent back
  EXPECT_EQ(BoxTexts(env),
            (std::vector<std::string>{"Error setting register 0x05 (ID Code) to 0xFFFFFFFF.",
                                      "Errors encountered!"}));
  EXPECT_EQ(view.LastText(), "Done with Errors.");
  EXPECT_EQ(omega.Resets(), 1);
}

TEST_F(OmegaResetTest, RegisterThatDoesNotHoldItsValueFailsTheRun) {
  sim::OmegaSim omega(kOmegaCom);
  omega.SetStuckRegister(0x0D);
  COmegaSettingsResetter resetter(view);
  resetter.Run({kPort, false, "RTD (Heat+Cool) Filterwheel", ""});
  EXPECT_EQ(BoxTexts(env),
            (std::vector<std::string>{"Failed to set parameter (reg = 0D, value = 000063)",
                                      "Errors encountered!"}));
  EXPECT_EQ(view.LastText(), "Done with Errors.");
  EXPECT_EQ(omega.Register(0x1D), 0x05u);  // the writing went on
}

TEST_F(OmegaResetTest, ControllerThatDoesNotComeBackFailsTheRun) {
  sim::OmegaSim omega(kOmegaCom);
  omega.SetResetPolls(-1);
  COmegaSettingsResetter resetter(view);
  resetter.Run({kPort, false, "Thermocouple (Heat)", ""});
  EXPECT_EQ(omega.Resets(), 1);
  EXPECT_EQ(view.LastText(), "Done with Errors.");
  EXPECT_EQ(BoxTexts(env), (std::vector<std::string>{"Errors encountered!"}));
}

TEST_F(OmegaResetTest, CustomFileFailuresEndIdleWithoutARestart) {
  sim::OmegaSim omega(kOmegaCom);
  const auto empty = dir / "empty.txt";
  testing_support::WriteFile(empty, "Reg\tValue\t\tDescription\r\nEnd of file");
  COmegaSettingsResetter resetter(view);
  resetter.Run({kPort, false, "Custom Settings File", (dir / "missing.txt").string()});
  resetter.Run({kPort, false, "Custom Settings File", empty.string()});
  EXPECT_EQ(omega.Resets(), 0);
  EXPECT_EQ(BoxTexts(env), (std::vector<std::string>{"Error opening input file.",
                                                     "The input file holds no register settings.",
                                                     "Errors encountered!"}));
  EXPECT_EQ(view.Idles(), (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(view.LastText(), "Done with Errors.");
}

TEST_F(OmegaResetTest, EarlyEndsGiveTheIdleControlsBack) {
  COmegaSettingsResetter resetter(view);
  resetter.Run({"-- Select One --", false, "RTD (Heat) Filterwheel", ""});
  resetter.Run({kPort, false, "RTD (Heat) Filterwheel", ""});  // nothing on the port
  EXPECT_EQ(
      BoxTexts(env),
      (std::vector<std::string>{
          "Please select a COM port.",
          "Error connecting to temperature controller.\n" +
              platform::SerialOpenFailureText(71, platform::ComPortDevicePath(71), ENOENT) + "."}));
  EXPECT_EQ(view.Idles(), (std::vector<bool>{false, true, false, true}));
}

TEST_F(OmegaResetTest, CancelStopsAtTheNextRegisterAndOnlyTheRunItWasMeantFor) {
  sim::OmegaSim omega(kOmegaCom);
  Scramble(omega);
  testing_support::FastClockScope slower(2);  // 50 ms a register
  COmegaSettingsResetter resetter(view);
  resetter.Cancel();  // before any run: consumed by none
  ASSERT_TRUE(resetter.Start({kPort, false, "RTD (Heat) Filterwheel", ""}));
  ASSERT_TRUE(rigwell_test::WaitUntil([&] {
    return view.HasText("Setting register 0x04 (Analog Offset) to value 0x400000 ...");
  })) << "the reset did not get going";
  EXPECT_FALSE(resetter.Start({kPort, false, "RTD (Heat) Filterwheel", ""}));  // one at a time
  resetter.Cancel();
  ASSERT_TRUE(rigwell_test::WaitUntil([&] { return !resetter.IsRunning(); }));
  resetter.Stop();
  EXPECT_TRUE(view.HasText("Cancelled."));
  EXPECT_EQ(view.LastText(), "Done with Errors.");
  EXPECT_EQ(BoxTexts(env), (std::vector<std::string>{"Errors encountered!"}));
  EXPECT_EQ(omega.Resets(), 0);
  EXPECT_EQ(omega.Register(0x28), 0u);  // not reached
}

}  // namespace
