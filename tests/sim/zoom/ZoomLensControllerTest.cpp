// The zoom lens controller against the simulated controller, in both of its
// line-ending modes.
#include <gtest/gtest.h>

#include "hardware/devices/ZoomLensController.h"
#include "hardware/serial/SerialTestDevice.h"
#include "sim/ZoomLensSim.h"

using namespace std::chrono_literals;
using sim::ZoomLensSim;

namespace {

constexpr int kCom = 33;

// Holds the controller under test and its settings, while each test creates the simulator in the
// mode it needs. Member order matters: `calFile` is built from `dir`, and `zlc` takes the logger
// from `log`.
class ZoomTest : public ::testing::Test {
 protected:
  ZoomTest() {
    // Each line pairs a field of view with a zoom position, so 20.0 stands for position 300.
    testing_support::WriteFile(calFile, "40.0 100\n20.0 300\n12.0004 500\n6.5 900\n");
    // These values reach the controller only through SetSettings(), so a test can still change
    // them before that call.
    settings.COMSettings.port = kCom;
    settings.ZLCFile = calFile.string();
  }
  std::vector<std::string> Commands(ZoomLensSim& sim) { return sim.Peer().Commands(); }

  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  testing_support::TempDir dir;
  std::filesystem::path calFile = dir / "zoom.zlc";
  _ZLC_SETTINGS settings;
  CZoomLensController zlc{log.log};
};

TEST_F(ZoomTest, SilentControllerGetsCarriageReturnsAndTheSevenLineMemChk) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  sim.SetInitialized(true);
  ASSERT_TRUE(zlc.SetSettings(settings));
  {
    testing_support::FastClockScope fast(20);  // the 2.5 s probe that nobody answers
    ASSERT_TRUE(zlc.OpenDevice());
  }
  // The first probe goes out bare (nothing on the wire); the silence makes
  // the mode CR, which the next open keeps.
  EXPECT_TRUE(zlc.IsCRMode());
  // ReceivedBytes() has no trace of the probe, because an empty command without a carriage return
  // is zero bytes long.
  EXPECT_EQ(sim.Peer().ReceivedBytes(), "memchk\r");
  EXPECT_TRUE(zlc.IsInitialized(true));
  EXPECT_TRUE(zlc.CloseDevice());
  {
    testing_support::FastClockScope fast(20);
    ASSERT_TRUE(zlc.OpenDevice());
  }
  // The record covers both opens. After the first "memchk\r", the second open sends its empty
  // probe as a lone "\r", since CR mode is now known, and then "memchk\r" again.
  // IsInitialized(true) in between added nothing.
  EXPECT_EQ(sim.Peer().ReceivedBytes(), "memchk\r\rmemchk\r");
  _ZLC_SYSTEM_VALUES values;
  ASSERT_TRUE(zlc.ReadSystemValues(values));
  EXPECT_EQ(values.MaxSpeed, 200);
  EXPECT_EQ(values.MoveTimeout, 8000);
  // A negative value checks that the sign survives the parsing.
  EXPECT_EQ(values.ZoomB, -3);
  std::string version;
  ASSERT_TRUE(zlc.GetFirmwareVersion(version));
  EXPECT_EQ(version, "ZLC-2.04");
}

TEST_F(ZoomTest, BannerControllerGetsBareCommandsAndTheNumberedMemChk) {
  ZoomLensSim sim(ZoomLensSim::Kind::Banner, kCom);
  sim.SetInitialized(true);
  ASSERT_TRUE(zlc.SetSettings(settings));
  // No fast clock is needed here, because the controller answers the empty probe and the mode is
  // settled without a timeout.
  ASSERT_TRUE(zlc.OpenDevice());
  EXPECT_TRUE(zlc.HasBanner());
  EXPECT_FALSE(zlc.IsCRMode());
  EXPECT_EQ(sim.Peer().ReceivedBytes(), "memchk");
  EXPECT_TRUE(zlc.IsInitialized(true));
  // The -1 start values make sure that the 0 checked below was really read from the controller.
  int zoom = -1, focus = -1, iris = -1;
  ASSERT_TRUE(zlc.ReadAll(zoom, focus, iris));
  EXPECT_EQ(zoom, 0);
  ASSERT_TRUE(zlc.MoveFocus(640));
  EXPECT_EQ(sim.Focus(), 640);
  EXPECT_EQ(Commands(sim).back(), "move_f,640");
}

TEST_F(ZoomTest, InitializeAndMoveToAFieldOfView) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  ASSERT_TRUE(zlc.SetSettings(settings));
  {
    testing_support::FastClockScope fast(20);
    ASSERT_TRUE(zlc.OpenDevice());
  }
  EXPECT_FALSE(zlc.IsInitialized(true));
  EXPECT_FALSE(zlc.MoveZoom(100));  // moves need the initialised controller
  ASSERT_TRUE(zlc.Initialize(false));
  const size_t sent = Commands(sim).size();
  // The flag forces the command: false skips a controller that is already initialised, true sends
  // init_a regardless.
  EXPECT_TRUE(zlc.Initialize(false));
  EXPECT_EQ(Commands(sim).size(), sent);  // already initialised: nothing sent
  EXPECT_TRUE(zlc.Initialize(true));
  EXPECT_EQ(Commands(sim).back(), "init_a");

  ASSERT_TRUE(zlc.MoveToFoV(12.0));  // the file has 12.0004
  EXPECT_EQ(Commands(sim).back(), "move_z,500");
  EXPECT_EQ(sim.Zoom(), 500);
  // The position is reported with the value from the file, not with the 12.0 that was asked for.
  EXPECT_DOUBLE_EQ(zlc.GetCurrentFoV(), 12.0004);
  EXPECT_TRUE(zlc.IsValidFoV(20.0));
  // Matching allows only a tiny difference: 12.0 is 0.0004 away from the entry and matches, 12.002
  // is 0.0016 away and does not.
  EXPECT_FALSE(zlc.IsValidFoV(12.002));

  const size_t before = Commands(sim).size();
  // 13.0 lies between two entries of the file but is refused, as positions are not interpolated.
  // This and the out-of-range values below are rejected before anything is sent, so the known
  // position 500 stays valid.
  EXPECT_FALSE(zlc.MoveToFoV(13.0));
  EXPECT_FALSE(zlc.MoveZoom(1001));
  EXPECT_FALSE(zlc.MoveZoom(-1));
  EXPECT_FALSE(zlc.SetMaxSpeed(0));
  EXPECT_FALSE(zlc.SetMoveTimeout(20001));
  EXPECT_EQ(Commands(sim).size(), before);
  EXPECT_EQ(zlc.GetCurrentZoomPosition(), 500);
}

TEST_F(ZoomTest, ControllerTimeoutFailsTheMoveAndLosesThePosition) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  sim.SetInitialized(true);
  settings.MoveTimeout = 100;
  ASSERT_TRUE(zlc.SetSettings(settings));
  {
    testing_support::FastClockScope fast(20);
    ASSERT_TRUE(zlc.OpenDevice());
    // Hands the 100 ms limit to the controller; until then it would keep its own.
    ASSERT_TRUE(zlc.Configure(true));
  }
  ASSERT_EQ(sim.MoveTimeout(), 100);
  // Gives the controller a known position first, so that there is one to lose.
  ASSERT_TRUE(zlc.MoveZoom(300));
  sim.SetMoveDuration(150);
  // The move takes 150 ms against a limit of 100 ms. Where the lens stopped is unknown, so
  // position and field of view both fall back to -1 instead of keeping 300.
  EXPECT_FALSE(zlc.MoveZoom(500));
  EXPECT_EQ(zlc.GetCurrentZoomPosition(), -1);
  EXPECT_DOUBLE_EQ(zlc.GetCurrentFoV(), -1.0);
  EXPECT_NE(log.Text().find("CZoomLensController::ProcessString() Timeout during move_z command."),
            std::string::npos);
}

TEST_F(ZoomTest, MoveThatEndsAtTheControllersLimitIsNotLost) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  sim.SetInitialized(true);
  settings.MoveTimeout = 400;
  ASSERT_TRUE(zlc.SetSettings(settings));
  {
    testing_support::FastClockScope fast(20);
    ASSERT_TRUE(zlc.OpenDevice());
    ASSERT_TRUE(zlc.Configure(true));
  }
  sim.SetMoveDuration(400);  // "move_z;" comes exactly when the controller's time runs out
  // The program has to wait somewhat longer than the 400 ms it gave the controller, or it would
  // give up just as the answer arrives and drop a position that was reached.
  EXPECT_TRUE(zlc.MoveZoom(900));
  EXPECT_EQ(zlc.GetCurrentZoomPosition(), 900);
}

TEST_F(ZoomTest, ConfigureSendsOnlyWhatDiffersAndAgainAfterNewSettings) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  settings.MaxSpeed = 200;  // as the controller has it
  ASSERT_TRUE(zlc.SetSettings(settings));
  {
    testing_support::FastClockScope fast(20);
    ASSERT_TRUE(zlc.OpenDevice());
  }
  testing_support::FastClockScope fast(10);  // the 500 ms pauses after the inching speeds
  // Drops the memchk of the open, so the lists below hold only what Configure() sends.
  sim.Peer().ClearRecord();
  ASSERT_TRUE(zlc.Configure(false));
  // Configure() reads the current values with memchk and compares them with the settings. The
  // maximum speed is 200 on both sides, so no movesp appears.
  EXPECT_EQ(Commands(sim),
            (std::vector<std::string>{"memchk", "s_incz,50", "s_incf,50", "s_inci,50",
                                      "i_tout,10000", "m_tout,10000", "fcinit,200"}));
  sim.Peer().ClearRecord();
  ASSERT_TRUE(zlc.Configure(false));
  // Once configured, not even the memchk is repeated. SetSettings() ends that state, and the next
  // Configure() reads again and sends the one value that changed.
  EXPECT_TRUE(Commands(sim).empty());
  settings.MaxSpeed = 180;
  ASSERT_TRUE(zlc.SetSettings(settings));
  ASSERT_TRUE(zlc.Configure(false));
  EXPECT_EQ(Commands(sim), (std::vector<std::string>{"memchk", "movesp,180"}));
  EXPECT_EQ(sim.MaxSpeed(), 180);
}

TEST_F(ZoomTest, ConfigureRefusesASpeedOutOfRange) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  settings.MaxSpeed = 300;
  // The settings are accepted with the speed of 300; the range is checked in Configure().
  ASSERT_TRUE(zlc.SetSettings(settings));
  testing_support::FastClockScope fast(20);
  ASSERT_TRUE(zlc.OpenDevice());
  EXPECT_FALSE(zlc.Configure(true));
  EXPECT_FALSE(zlc.IsConfigured());
  EXPECT_NE(log.Text().find("[ERROR] CZoomLensController::Configure() Error setting max speed."),
            std::string::npos);
}

TEST_F(ZoomTest, MissingCalibrationFileFailsTheOpenAndClosesThePort) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  settings.ZLCFile = (dir / "missing.zlc").string();
  // The failure does not discard the settings: the open below still looks for this missing file.
  EXPECT_FALSE(zlc.SetSettings(settings));
  testing_support::FastClockScope fast(20);
  EXPECT_FALSE(zlc.OpenDevice());
  EXPECT_FALSE(zlc.IsOpen());
  EXPECT_NE(log.Text().find("Failed opening calibration file. File = \"" + settings.ZLCFile + "\""),
            std::string::npos);
  // A connection test does not need the calibration file, and it closes the port again when it is
  // done.
  EXPECT_TRUE(zlc.TestConnection());
  EXPECT_FALSE(zlc.IsOpen());
}

TEST_F(ZoomTest, InvalidCalibrationFileIsReportedButTheOpenSucceeds) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  // The second line has a field of view but no position, which makes the file readable but
  // invalid. Unlike a missing file, this must not block the open.
  testing_support::WriteFile(calFile, "40.0 100\n20.0\n");
  EXPECT_FALSE(zlc.SetSettings(settings));
  EXPECT_NE(log.Text().find("Zoom lens controller calibration file is not valid."),
            std::string::npos);
  testing_support::FastClockScope fast(20);
  EXPECT_TRUE(zlc.OpenDevice());
  EXPECT_NE(log.Text().find("Failed parsing calibration file."), std::string::npos);
}

TEST_F(ZoomTest, QuietProbeOfASilentPortLeavesNothingOpen) {
  ZoomLensSim sim(ZoomLensSim::Kind::Silent, kCom);
  sim.Peer().SetFault(sim::Fault::Silent);
  ASSERT_TRUE(zlc.SetSettings(settings));
  testing_support::FastClockScope fast(50);
  _COM_SETTINGS probe = settings.COMSettings;
  // Differs from the stored settings, so a probe that failed to put the original ones back would
  // be noticed below.
  probe.baud = 38400;
  EXPECT_FALSE(zlc.TestCOMSettings(probe));
  EXPECT_FALSE(zlc.IsOpen());
  EXPECT_EQ(zlc.GetCOMSettings(), settings.COMSettings);
  // Silence is an expected outcome of a probe, so it must not be logged as an error.
  EXPECT_EQ(log.Text().find("[ERROR]"), std::string::npos);
}

}  // namespace
