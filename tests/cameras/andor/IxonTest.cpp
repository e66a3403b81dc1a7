// What the iXon driver adds to the iKon's: EM gain and its settling wait,
// frame transfer, the baseline offset and two read-out ports.
#include <gtest/gtest.h>

#include <thread>

#include "AndorTestKit.h"

using namespace andor;
using namespace andor_test;
using Calls = std::vector<std::string>;

namespace {

// Runs the iXon driver against the simulated library and checks it by the exact text of recorded
// calls and log lines. The usual path is MakeIxon, then Ready to open, configure and empty the
// call record, then SetupExposure or SetupExposureCont, and then Expose or StartAcquisition.
// StartAcquisition reports its end through the done event, so tests wait for that before they look
// at results or let the driver go. The iXon is the second simulated camera, hence index 1 in State
// and SetEMCCDGainNow. FailCall makes a named library call return an error. Times are taken from
// the platform clock, which the tests can speed up or move forward.
class IxonTest : public AndorFixture {
 protected:
  double ClockMs(platform::SteadyTime since) {
    return std::chrono::duration<double, std::milli>(platform::GetClock().SteadyNow() - since)
        .count();
  }
};

TEST_F(IxonTest, ConfigurationAddsEMGainModeAndFrameTransferButNoCooler) {
  auto cam = MakeIxon();
  ASSERT_TRUE(cam->OpenCamera());
  // Ready is not used here because it empties the record after configuring, which would lose the
  // calls under test.
  sdk->ClearCalls();
  ASSERT_TRUE(cam->ConfigureCamera());
  // The order is part of the check. The -55 is not set by IxonSettings, so it comes from the
  // record's default.
  EXPECT_EQ(sdk->Calls(),
            (Calls{"SetCoolerMode(0)", "SetAcquisitionMode(1)", "SetReadMode(4)",
                   "SetShutterEx(1,0,60,45,1)", "SetTriggerMode(0)", "SetADChannel(0)",
                   "SetHSSpeed(0,0)", "SetVSSpeed(0)", "SetTemperature(-55)", "SetFanMode(0)",
                   "SetEMGainMode(3)", "SetFrameTransferMode(0)"}));
}

TEST_F(IxonTest, ConfigurationTexts) {
  struct Case {
    const char* call;
    // The cases share one log that is not emptied between them, so a line has to name its own call
    // to prove anything. Texts are matched as they stand, including the SetShutter() that is
    // logged for SetShutterEx.
    const char* line;
  } cases[] = {
      {"SetCoolerMode", "CIXonCam::ConfigureCamera(): SetCoolerMode(): DRV_ERROR_ACK"},
      {"SetShutterEx", "CIXonCam::ConfigureCamera() SetShutter(): DRV_ERROR_ACK"},
      {"SetVSSpeed", "CIXonCam::ConfigureCamera(): SetVSSpeed(): DRV_ERROR_ACK"},
      {"SetEMGainMode", "CIXonCam::ConfigureCamera(): SetEMGainMode(): DRV_ERROR_ACK"},
      {"SetFrameTransferMode",
       "CIXonCam::ConfigureCamera(): SetFrameTransferMode(): DRV_ERROR_ACK"},
  };
  auto cam = MakeIxon();
  ASSERT_TRUE(cam->OpenCamera());
  for (const auto& c : cases) {
    sdk->FailCall(c.call, DRV_ERROR_ACK);
    EXPECT_FALSE(cam->ConfigureCamera()) << c.call;
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
  // A new record's amplifier and speed (-1) are refused by the camera.
  _IXON_SETTINGS fresh;
  fresh.CameraName = "Cam1";
  // Configuration sends the AD channel before the speed. A valid channel lets it get as far as
  // SetHSSpeed, the call whose refusal is checked.
  fresh.ADChannel = 0;
  auto unset = MakeIxon(fresh);
  ASSERT_TRUE(unset->OpenCamera());
  EXPECT_FALSE(unset->ConfigureCamera());
  EXPECT_TRUE(Logged("CIXonCam::ConfigureCamera(): SetHSSpeed(): DRV_P1INVALID"));
}

TEST_F(IxonTest, ExposureSetUpWithEMGain) {
  auto cam = MakeIxon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposure(100, 1, "2.4x", 150, 1, nullptr));
  // The arguments can be followed into the calls: 100 ms becomes 0.1 s, "2.4x" is looked up in
  // PreAmpGains and becomes index 1, and 150 goes out as the EM gain. The camera's present gain is
  // read before the new one is sent, because afterwards a change could no longer be seen.
  EXPECT_EQ(sdk->Calls(), (Calls{"GetStatus()", "GetCapabilities()", "SetAcquisitionMode(1)",
                                 "SetNumberAccumulations(1)", "SetImage(1,1,1,32,1,32)",
                                 "GetEMCCDGain()", "SetEMCCDGain(150)", "SetPreAmpGain(1)",
                                 "SetExposureTime(0.1)", "SetBaselineClamp(0)"}));
  EXPECT_TRUE(cam->IsEMGainChanged());
  EXPECT_EQ(sdk->State(1).emGain, 150);
}

TEST_F(IxonTest, EMGainValues) {
  struct Case {
    // The expected change compares the gain sent with the gain the camera had, not with the gain
    // asked for. In the second case 300 is asked and present, but EM gain is disabled, so 0 is
    // sent and that counts as a change.
    BOOL enable;
    int cameraHas;
    int asked;
    int sent;
    bool changed;
  } cases[] = {
      {TRUE, 0, -1, 0, false},  // no EM gain: sent as 0, not as -1
      {FALSE, 300, 300, 0, true},
      {TRUE, 300, 300, 300, false},
      {TRUE, 100, 250, 250, true},
  };
  for (const auto& c : cases) {
    auto s = IxonSettings();
    s.EnableEMGain = c.enable;
    auto cam = MakeIxon(s);
    Ready(*cam);
    // Puts the gain into the camera past the driver. This leaves no SetEMCCDGain entry, so the
    // check below sees the driver's call alone.
    sdk->SetEMCCDGainNow(1, c.cameraHas);
    ASSERT_TRUE(cam->SetupExposure(100, 1, "1.0x", c.asked, 1, nullptr)) << c.asked;
    // The gain is sent once even if the camera already has it, as in the case of 300 over 300.
    EXPECT_EQ(sdk->CallsNamed("SetEMCCDGain"),
              (Calls{"SetEMCCDGain(" + std::to_string(c.sent) + ")"}));
    EXPECT_EQ(cam->IsEMGainChanged(), c.changed ? TRUE : FALSE) << c.asked;
  }
  auto cam = MakeIxon();
  Ready(*cam);
  // 301 is one above the upper limit of 300.
  EXPECT_FALSE(cam->SetupExposureCont(100, 1, "1.0x", 301, -1, nullptr));
  EXPECT_TRUE(Logged("CIXonCam::SetupExposureCont(): SetEMCCDGain(): DRV_P1INVALID"));
  sdk->FailCall("SetAcquisitionMode", DRV_ERROR_ACK);
  EXPECT_FALSE(cam->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  // This text has CIxonCam with a small x, unlike the one above. Logged compares case, so the two
  // spellings must not be made alike here.
  EXPECT_TRUE(Logged("CIxonCam::SetupExposure(): SetAcquisitionMode(): DRV_ERROR_ACK"));
}

TEST_F(IxonTest, BaselineOffset) {
  // Without the capability: a debug line and success.
  auto model = SimCameraModel::Ixon(kIxonSize, kIxonSize);
  model.setFunctions = 0;
  // The settings name Cam1, the second camera, so the changed model has to stand at index 1. A
  // driver is bound to its library when it is made, so the swap must come before MakeIxon.
  sdk = std::make_shared<SimAndorSdk>(std::vector<SimCameraModel>{model, model});
  auto s = IxonSettings();
  s.DisableBaselineClamp = FALSE;
  auto plain = MakeIxon(s);
  Ready(*plain);
  ASSERT_TRUE(plain->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  EXPECT_TRUE(Logged("CIXonCam::SetupExposure() SetBaselineOffset not supported."));
  EXPECT_TRUE(sdk->CallsNamed("SetBaselineOffset").empty());

  sdk = std::make_shared<SimAndorSdk>(TestCameras());
  auto clamped = MakeIxon(s);
  Ready(*clamped);
  ASSERT_TRUE(clamped->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  auto calls = sdk->Calls();
  // Without this check a record with fewer than two calls would make the unsigned index below wrap
  // around.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "SetBaselineClamp(1)");
  EXPECT_EQ(calls.back(), "SetBaselineOffset(400)");
  EXPECT_EQ(sdk->State(1).baselineOffset, 400);

  s.BaselineOffset = 450;  // not a step of 100
  // New settings take effect at the next exposure set-up, without another ConfigureCamera.
  clamped->SetSettings(std::make_shared<_IXON_SETTINGS>(s));
  EXPECT_FALSE(clamped->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  EXPECT_TRUE(Logged("CIXonCam::SetupExposure(): SetBaselineOffset(): DRV_P1INVALID"));

  auto unclamped = MakeIxon();  // DisableBaselineClamp 1 by default
  Ready(*unclamped);
  ASSERT_TRUE(unclamped->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  EXPECT_TRUE(Called("SetBaselineClamp(0)"));
  // The offset goes with the clamp: when the clamp is switched off, no offset is sent, although
  // the camera supports it.
  EXPECT_TRUE(sdk->CallsNamed("SetBaselineOffset").empty());
}

TEST_F(IxonTest, EMGainSettlingWait) {
  testing_support::FastClockScope fast{5.0};
  platform::Event abort, done;
  testing_support::RecordingMessageTarget target;
  struct Case {
    // The set-up below asks for gain 150. Starting from 0 that is a change, which needs about 2000
    // ms to settle, counted from the change and not from the start: after a pause of 500 ms about
    // 1500 ms remain, after 2500 ms nothing. Starting from 150 there is no change to wait for.
    int cameraHas;
    int pauseMs;
    double minWait, maxWait;
  } cases[] = {
      {0, 0, 1900, 3000},    // changed just now: about 2000 ms
      {0, 500, 1400, 1950},  // changed 500 ms ago: about 1500 ms
      {0, 2500, 0, 400},     // long enough ago
      {150, 0, 0, 400},      // the gain kept: no wait
  };
  for (const auto& c : cases) {
    auto cam = MakeIxon();
    Ready(*cam);
    sdk->SetEMCCDGainNow(1, c.cameraHas);
    ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 150, -1, nullptr));
    // The pause runs on the platform clock, the one ClockMs reads, so it uses up settling time.
    platform::GetClock().Sleep(std::chrono::milliseconds(c.pauseMs));
    // Both events are shared by the cases and abort was set by the one before. If it stayed set,
    // the next run would be told to stop at once.
    abort.ResetEvent();
    done.ResetEvent();
    const auto start = platform::GetClock().SteadyNow();
    ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &target));
    // The settling wait happens inside StartAcquisition, so the time until it returns is the wait
    // itself plus a little overhead.
    const double waited = ClockMs(start);
    EXPECT_GE(waited, c.minWait) << c.pauseMs << " " << c.cameraHas;
    EXPECT_LE(waited, c.maxWait) << c.pauseMs << " " << c.cameraHas;
    // The set-up with -1 runs until it is aborted, so done would not come without this.
    abort.Set();
    ASSERT_TRUE(done.Wait(std::chrono::minutes(10)));
  }
}

TEST_F(IxonTest, ReadoutPortsAndEMRange) {
  struct Case {
    int amplifier;
    BOOL ok;
    const char* port;
  } cases[] = {{0, TRUE, "Electron Multiplying"}, {1, TRUE, "Conventional"}, {-1, FALSE, "-"}};
  for (const auto& c : cases) {
    auto s = IxonSettings();
    s.OutputAmplifier = c.amplifier;
    auto cam = MakeIxon(s);
    std::string port = "-";
    // Neither start value is a result, which shows what the method writes. For amplifier -1 it
    // fails and leaves the port text alone, but still sets the index to -1.
    int index = 9;
    EXPECT_EQ(cam->GetReadoutPort(port, index), c.ok);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(index, c.amplifier);
  }
  EXPECT_TRUE(Logged("CIXonCam::GetReadoutPort() Invalid output amplifier."));

  CIXonCam fresh(log, sdk);
  // Without settings the three values read as -1.
  EXPECT_EQ(fresh.GetSetting_EMGainRange(), (std::vector<int>{-1, -1, -1}));
  EXPECT_TRUE(fresh.GetSetting_EMGainSupported());
  EXPECT_EQ(fresh.GetCameraType(), 3);
  auto cam = MakeIxon();
  // The order is default, minimum, maximum, so the first number is not the lower limit.
  EXPECT_EQ(cam->GetSetting_EMGainRange(), (std::vector<int>{100, 2, 300}));
  Ready(*cam);
  int low = 0, high = 0;
  ASSERT_TRUE(cam->GetEMGainRanges(low, high));
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 300);
  std::string info;
  ASSERT_TRUE(cam->GetCameraInfo(info));
  EXPECT_EQ(info, "Andor iXon; 14,16bit; 32x32");
}

TEST_F(IxonTest, GainQueriesSelectTheAmplifier) {
  auto cam = MakeIxon();
  Ready(*cam);
  int status = -1;
  ASSERT_TRUE(cam->PreAmpGainAvailable(0, 1, 0, 2, status));
  // The return value tells whether the query worked, the status holds its answer. Here the query
  // succeeds and the answer is 0, not available.
  EXPECT_EQ(status, 0);
  // The amplifier is selected first, and then the same four arguments are passed on in the same
  // order.
  EXPECT_EQ(sdk->Calls(), (Calls{"SelectOutputAmplifier(1)", "IsPreAmpGainAvailable(0,1,0,2)"}));
  sdk->FailCall("SelectOutputAmplifier", DRV_P1INVALID);
  EXPECT_FALSE(cam->PreAmpGainAvailable(0, 1, 0, 2, status));
  EXPECT_TRUE(
      Logged("CIXonCam::PreAmpGainAvailable(): Error setting output amplifier: DRV_P1INVALID"));
  int index = -1, channel = -1;
  ASSERT_TRUE(cam->GetHorizontalShiftSpeed(1, 80, index, channel));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(channel, 0);
  double mhz = 0;
  const size_t before = CountLogged("GetHSSpeed");
  // The last argument keeps a failed query out of the log. Comparing counts, and not looking for
  // the text, allows for GetHSSpeed lines that were logged earlier.
  EXPECT_FALSE(cam->GetHorizontalShiftSpeed(0, 0, 9, mhz, TRUE));
  EXPECT_EQ(CountLogged("GetHSSpeed"), before);  // quiet
}

TEST_F(IxonTest, ShutterTexts) {
  auto cam = MakeIxon();
  Ready(*cam);
  // Three failures here and two on the next line cover the five shutter operations that follow.
  sdk->FailCall("SetShutter", DRV_ERROR_ACK, 3);
  sdk->FailCall("SetShutterEx", DRV_ERROR_ACK, 2);
  EXPECT_FALSE(cam->OpenInternalShutter());
  EXPECT_FALSE(cam->CloseInternalShutter());
  EXPECT_FALSE(cam->RestoreInternalShutter());
  EXPECT_FALSE(cam->RestoreExternalShutter());
  EXPECT_FALSE(cam->CloseExternalShutter());
  for (const char* line : {"CIxonCam::OpenInternalShutter() failed opening the shutter.",
                           "CIxonCam::CloseInternalShutter() failed closing the shutter.",
                           "CIxonCam::RestoreInternalShutter() failed setting up shutter.",
                           "CIxonCam::RestoreExternalShutter() failed setting up shutter.",
                           "CIXonCam::CloseExternalShutter() failed closing the shutter."})
    EXPECT_TRUE(Logged(line)) << line;
}

TEST_F(IxonTest, ALongPathInTheOverwriteCheckEndsWithoutABox) {
  testing_support::FastClockScope fast{10.0};
  auto cam = MakeIxon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, 2, nullptr));
  // The name alone has 300 characters, so the path passes the limit of 260 whatever folder Images
  // puts before it.
  cam->SetOutputFile(Images(std::string(300, 'x') + "_%03f"), TRUE, FALSE, TRUE, TRUE);
  platform::Event abort, done;
  testing_support::RecordingMessageTarget target;
  // The start itself still succeeds. The bad path shows later, through the abort event and the
  // log, so a caller must not take TRUE to mean that images will come.
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &target));
  ASSERT_TRUE(done.Wait(std::chrono::minutes(10)));
  EXPECT_TRUE(abort.IsSet());
  EXPECT_TRUE(prompt->Questions().empty());
  EXPECT_TRUE(Logged("Current image path greater than 260 characters - "));
  // The run ended before the camera was started, so no exposure was lost to the bad path.
  EXPECT_TRUE(sdk->CallsNamed("StartAcquisition").empty());
}

TEST_F(IxonTest, ACameraExposesAndSavesASeries) {
  testing_support::FastClockScope fast{20.0};
  auto cam = MakeIxon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(50, 2, "2.4x", 0, 2, nullptr));
  cam->SetOutputFile(Images("ixon_%03f"), TRUE, TRUE, FALSE, FALSE);
  platform::Event abort, done;
  testing_support::RecordingMessageTarget target;
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &target));
  ASSERT_TRUE(done.Wait(std::chrono::minutes(10)));
  // A series that ends by itself leaves abort unset. That tells it apart from a run stopped by an
  // error, as done is set in both cases.
  EXPECT_FALSE(abort.IsSet());
  // Two images were asked for. The %03f in the name becomes a three-digit number from 000, and an
  // image is saved both as PNG and as TIFF.
  for (const char* file : {"ixon_000.png", "ixon_000.tif", "ixon_001.png", "ixon_001.tif"})
    EXPECT_TRUE(std::filesystem::exists(Images(file))) << file;
}

}  // namespace

namespace {

// The whole round of a night: cool, expose once, run continuously.
TEST_F(IxonTest, CoolsExposesAndRunsContinuously) {
  testing_support::FastClockScope fast{20.0};
  auto cam = MakeIxon();
  Ready(*cam);
  // Configuration sets the temperature but leaves the cooler off, so it has to be switched on
  // separately.
  ASSERT_TRUE(cam->EnableCooler());
  // Moving the clock forward gives the simulated sensor time to cool without the test waiting for
  // it.
  fast.clock().Advance(std::chrono::minutes(5));
  double t = 0;
  ASSERT_TRUE(cam->GetTemp(t));
  EXPECT_NEAR(t, -55.0, 0.01);
  fast.clock().Advance(std::chrono::seconds(15));
  EXPECT_TRUE(cam->IsTempLocked());

  ASSERT_TRUE(cam->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  platform::Event abort, done;
  ASSERT_TRUE(cam->Expose(&abort, nullptr));
  ASSERT_TRUE(cam->CleanupExposure());
  ASSERT_TRUE(cam->BuildImageList(IMAGE_INFO{}));
  ASSERT_EQ(cam->GetImageCount(), 1);
  // The EM amplifier's image is not mirrored.
  FIBITMAP* b = cam->GetImageList()[0].Bitmap();
  EXPECT_EQ(reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(b, 4))[3], SimPixel(0, 4, 3));

  testing_support::RecordingMessageTarget target;
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, -1, nullptr));
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &target));
  // Waiting for a second image shows that the run goes on after the first, since -1 sets no limit.
  ASSERT_TRUE(target.WaitFor(platform::WM_NEW_IMAGE, 2, std::chrono::seconds(30)));
  EXPECT_FALSE(cam->IsCameraIdle());
  abort.Set();
  // The camera counts as idle only once the run has ended, so done must come before the check. It
  // also keeps the events and the target alive for as long as the run uses them.
  ASSERT_TRUE(done.Wait(std::chrono::minutes(10)));
  EXPECT_TRUE(cam->IsCameraIdle());
}

}  // namespace
