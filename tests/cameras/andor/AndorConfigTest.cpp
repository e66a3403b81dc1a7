// Opening, configuration, exposure set-up, queries and error lines of the
// Andor drivers against the simulated library.
#include <gtest/gtest.h>

#include <functional>

#include "AndorTestKit.h"
#include "cameras/andor/AndorErrors.h"
#include "cameras/andor/AndorLibrary.h"
#include "cameras/andor/AndorVendor.h"
#include "hardware/instrument/CameraDriverRegistry.h"

using namespace andor;
using namespace andor_test;
using Calls = std::vector<std::string>;

namespace {

class IkonTest : public AndorFixture {};

TEST_F(IkonTest, OpenCameraSelectsTheConfiguredCameraBeforeInitialize) {
  auto s = IkonSettings();
  s.CameraName = "Cam1";
  auto cam = MakeIkon(s);
  ASSERT_TRUE(cam->OpenCamera());
  EXPECT_TRUE(cam->IsCameraOpen());
  EXPECT_EQ(sdk->Calls(), (Calls{"GetAvailableCameras()", "GetCameraHandle(1)",
                                 "SetCurrentCamera(1001)", "Initialize(null)"}));
  EXPECT_EQ(sdk->CurrentCameraIndex(), 1);
}

TEST_F(IkonTest, OpenCameraFailsWhenTheConfiguredCameraIsMissing) {
  struct Case {
    const char* name;
    const char* line;
  } cases[] = {
      {"Cam2", "CIkonCam::OpenCamera(): Camera \"Cam2\" is not connected."},
      {"", "CIkonCam::OpenCamera(): No camera chosen in the settings (\"\")."},
      {"Camera", "CIkonCam::OpenCamera(): No camera chosen in the settings (\"Camera\")."},
  };
  for (const auto& c : cases) {
    auto s = IkonSettings();
    s.CameraName = c.name;
    auto cam = MakeIkon(s);
    EXPECT_FALSE(cam->OpenCamera()) << c.name;
    EXPECT_FALSE(cam->IsCameraOpen());
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
  EXPECT_TRUE(sdk->CallsNamed("Initialize").empty());
}

TEST_F(IkonTest, OpenCameraByIndexAndTheLibraryCalls) {
  auto cam = MakeIkon();
  ASSERT_TRUE(cam->OpenCamera(1));
  EXPECT_EQ(sdk->Calls(), (Calls{"GetCameraHandle(1)", "SetCurrentCamera(1001)"}));
  EXPECT_FALSE(cam->OpenCamera(7));
  EXPECT_TRUE(Logged("CIkonCam::OpenCamera(): GetCameraHandle(): DRV_P1INVALID"));
  // The iKon leaves the library flag alone; the iXon sets it.
  ASSERT_TRUE(cam->InitializeLibrary());
  EXPECT_FALSE(cam->IsLibraryInitialized());
  auto ixon = MakeIxon();
  ASSERT_TRUE(ixon->InitializeLibrary());
  EXPECT_TRUE(ixon->IsLibraryInitialized());
  EXPECT_TRUE(ixon->UnInitializeLibrary());
  EXPECT_FALSE(ixon->IsLibraryInitialized());
  EXPECT_TRUE(cam->CloseCamera());
  EXPECT_FALSE(cam->IsCameraOpen());
}

TEST_F(IkonTest, ConfigurationOrder) {
  auto s = IkonSettings();
  s.TempSetpoint = -79.5;  // halves away from zero
  s.FanSpeed = 1;
  s.UseInternalShutter = FALSE;
  s.ShutterOpenTime = 30;
  s.ShutterCloseTime = 70;
  auto cam = MakeIkon(s);
  ASSERT_TRUE(cam->OpenCamera());
  sdk->ClearCalls();
  ASSERT_TRUE(cam->ConfigureCamera());
  EXPECT_EQ(sdk->Calls(), (Calls{"SetCoolerMode(0)", "SetAcquisitionMode(1)", "SetReadMode(4)",
                                 "SetShutterEx(1,1,70,30,1)", "SetTriggerMode(0)",
                                 "SetADChannel(0)", "SetHSSpeed(0,0)", "SetVSSpeed(0)",
                                 "CoolerON()", "SetTemperature(-80)", "SetFanMode(1)"}));
  EXPECT_TRUE(cam->IsCoolerOnFlag());
  s.EnableCooler = FALSE;
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(s));
  sdk->ClearCalls();
  ASSERT_TRUE(cam->ConfigureCamera());
  EXPECT_TRUE(Called("CoolerOFF()"));
  EXPECT_FALSE(cam->IsCoolerOnFlag());
}

TEST_F(IkonTest, ConfigurationStopsAtTheFirstFailure) {
  struct Case {
    const char* call;
    const char* line;
  } cases[] = {
      {"SetCoolerMode", "CIkonCam::ConfigureCamera() SetCoolerMode(): DRV_ERROR_ACK"},
      {"SetAcquisitionMode", "CIkonCam::ConfigureCamera() SetAcquisitionMode(): DRV_ERROR_ACK"},
      {"SetReadMode", "CIkonCam::ConfigureCamera() SetReadMode(): DRV_ERROR_ACK"},
      {"SetShutterEx", "CIkonCam::ConfigureCamera() SetShutter(): DRV_ERROR_ACK"},
      {"SetTriggerMode", "CIkonCam::ConfigureCamera() SetTriggerMode(): DRV_ERROR_ACK"},
      {"SetADChannel", "CIkonCam::ConfigureCamera() SetADChannel(): DRV_ERROR_ACK"},
      {"SetHSSpeed", "CIkonCam::ConfigureCamera() SetHSSpeed(): DRV_ERROR_ACK"},
      {"SetVSSpeed", "CIkonCam::ConfigureCamera() SetVSSpeed(): DRV_ERROR_ACK"},
      {"CoolerON", "CIkonCam::ConfigureCamera() Error configuring cooler.: DRV_SUCCESS"},
      {"SetTemperature", "CIkonCam::ConfigureCamera() SetTemperature(): DRV_ERROR_ACK"},
      {"SetFanMode", "CIkonCam::ConfigureCamera() SetFanMode(): DRV_ERROR_ACK"},
  };
  auto cam = MakeIkon();
  ASSERT_TRUE(cam->OpenCamera());
  for (const auto& c : cases) {
    sdk->ClearCalls();
    sdk->FailCall(c.call, DRV_ERROR_ACK);
    EXPECT_FALSE(cam->ConfigureCamera()) << c.call;
    const auto calls = sdk->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().substr(0, calls.back().find('(')), c.call);
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
  EXPECT_TRUE(Logged("CIkonCam::EnableCooler(): CoolerON(): DRV_ERROR_ACK"));
}

TEST_F(IkonTest, ExposureSetUpModesAndCounts) {
  auto cam = MakeIkon();
  Ready(*cam);
  struct Case {
    bool cont;
    int count;
    Calls expected;
  } cases[] = {
      {false, 1, {"SetAcquisitionMode(1)", "SetNumberAccumulations(1)"}},
      {false, 5, {"SetAcquisitionMode(3)", "SetNumberAccumulations(1)", "SetNumberKinetics(5)"}},
      {true, -1, {"SetAcquisitionMode(5)", "SetNumberAccumulations(1)"}},
      {true, 1, {"SetAcquisitionMode(3)", "SetNumberAccumulations(1)", "SetNumberKinetics(1)"}},
  };
  for (const auto& c : cases) {
    sdk->ClearCalls();
    const BOOL ok = c.cont ? cam->SetupExposureCont(1500, 2, "2.0x", 0, c.count, nullptr)
                           : cam->SetupExposure(1500, 2, "2.0x", 0, c.count, nullptr);
    ASSERT_TRUE(ok) << c.count;
    Calls expected{"GetStatus()"};
    if (c.cont) expected.insert(expected.begin(), "QueryReadoutTime()");
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // The whole sensor: 40 columns by 20 rows, not a square.
    expected.insert(expected.end(), {"SetImage(2,2,1,40,1,20)", "SetPreAmpGain(1)",
                                     "SetExposureTime(1.5)", "SetBaselineClamp(1)"});
    EXPECT_EQ(sdk->Calls(), expected) << c.count;
    EXPECT_EQ(cam->GetExposureCount(), c.count);
    EXPECT_EQ(cam->GetExposureMs(), 1500);
  }
  IMAGE_AREA area{1, 4, 23, 2, 11};
  sdk->ClearCalls();
  ASSERT_TRUE(cam->SetupExposure(10, 1, "1.0x", 0, 1, &area));
  EXPECT_TRUE(Called("SetImage(1,1,5,24,3,12)"));
  EXPECT_EQ(cam->GetImageArea().HEnd, 23);
}

TEST_F(IkonTest, ExposureSetUpFailures) {
  auto cam = MakeIkon();
  Ready(*cam);
  // A gain text the camera does not have fails with a line naming it, and
  // no gain index is sent.
  EXPECT_FALSE(cam->SetupExposure(100, 1, "9.9x", 0, 1, nullptr));
  EXPECT_TRUE(Logged("CIkonCam::SetupExposure(): The camera has no pre-amplifier gain \"9.9x\"."));
  EXPECT_TRUE(sdk->CallsNamed("SetPreAmpGain").empty());
  // An acquisition that names no gain takes the camera's chosen one.
  _IKON_SETTINGS chosen = IkonSettings();
  chosen.PreAmpGainDefault = "2.0x";
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(chosen));
  ASSERT_TRUE(cam->SetupExposure(100, 1, "", 0, 1, nullptr));
  EXPECT_EQ(sdk->CallsNamed("SetPreAmpGain"), std::vector<std::string>{"SetPreAmpGain(1)"});

  sdk->FailCall("SetImage", DRV_P3INVALID);
  EXPECT_FALSE(cam->SetupExposureCont(100, 1, "1.0x", 0, -1, nullptr));
  EXPECT_TRUE(Logged("CIkonCam::SetupExposureCont(): SetImage(): DRV_P3INVALID"));

  sdk->FailCall("GetStatus", DRV_NOT_INITIALIZED);
  EXPECT_FALSE(cam->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  EXPECT_TRUE(Logged("CIkonCam::SetupExposure(): GetStatus(): DRV_NOT_INITIALIZED"));

  // A camera that is acquiring refuses the set-up.
  ASSERT_TRUE(cam->SetupExposureCont(100000, 1, "1.0x", 0, -1, nullptr));
  ASSERT_EQ(sdk->StartAcquisition(), DRV_SUCCESS);
  sdk->ClearCalls();
  EXPECT_FALSE(cam->SetupExposure(100, 1, "1.0x", 0, 1, nullptr));
  EXPECT_TRUE(Logged("CIkonCam::SetupExposure(): Drive not idle: DRV_ACQUIRING"));
  EXPECT_EQ(sdk->Calls(), (Calls{"GetStatus()"}));
  sdk->AbortAcquisition();
}

TEST_F(IkonTest, TemperatureAndSetpoint) {
  testing_support::FastClockScope fast{1.0};
  auto cam = MakeIkon();
  Ready(*cam);
  // The set-point is answered whatever the caller's variable held.
  double setpoint = -1.0;
  EXPECT_TRUE(cam->GetTempSetpoint(setpoint));
  EXPECT_DOUBLE_EQ(setpoint, -80.0);
  EXPECT_DOUBLE_EQ(cam->GetLastTempSetpoint(), -80.0);
  double t = 0;
  ASSERT_TRUE(cam->GetTemp(t));
  EXPECT_NEAR(t, 20.0, 0.5);
  EXPECT_DOUBLE_EQ(cam->GetLastTemp(), t);
  fast.clock().Advance(std::chrono::minutes(10));
  ASSERT_TRUE(cam->GetTemp(t));
  EXPECT_NEAR(t, -80.0, 0.01);
  EXPECT_TRUE(cam->IsTempLocked());  // the camera reports it stabilised
  sdk->FailCall("GetTemperatureF", DRV_NOT_INITIALIZED);
  EXPECT_FALSE(cam->GetTemp(t));
  EXPECT_TRUE(Logged("CIkonCam::GetTemp(): GetTemperature(): DRV_NOT_INITIALIZED"));
  sdk->FailCall("GetTemperatureF", DRV_ACQUIRING);
  const size_t errors = CountLogged("ERROR");
  EXPECT_FALSE(cam->GetTemp(t));
  EXPECT_EQ(CountLogged("ERROR"), errors);  // busy is no error
  int lo = 0, hi = 0;
  ASSERT_TRUE(cam->GetTempSetpointRange(lo, hi));
  EXPECT_EQ(lo, -100);
  EXPECT_EQ(hi, 20);
}

TEST_F(IkonTest, CameraInfoReadoutSpeedAndPort) {
  auto cam = MakeIkon();
  std::string info;
  EXPECT_FALSE(cam->GetCameraInfo(info));  // not open: no line either
  EXPECT_FALSE(Logged("GetCameraInfo"));
  Ready(*cam);
  ASSERT_TRUE(cam->GetCameraInfo(info));
  EXPECT_EQ(info, "Andor iKon; 16bit; 40x20");
  std::string speed;
  int index = -5;
  ASSERT_TRUE(cam->GetReadoutSpeed(speed, index));
  EXPECT_EQ(speed, "5 MHz");
  EXPECT_EQ(index, 0);
  auto s = IkonSettings();
  s.ADChannel = 1;
  s.ReadoutSpeed = 0;  // 0.1 MHz
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(s));
  ASSERT_TRUE(cam->GetReadoutSpeed(speed, index));
  EXPECT_EQ(speed, "100 kHz");
  std::string port = "unchanged";
  ASSERT_TRUE(cam->GetReadoutPort(port, index));
  EXPECT_EQ(port, "Conventional");
  s.OutputAmplifier = 1;
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(s));
  port = "unchanged";
  EXPECT_FALSE(cam->GetReadoutPort(port, index));
  EXPECT_EQ(port, "unchanged");
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(Logged("CIkonCam::GetReadoutPort() Invalid output amplifier."));
}

TEST_F(IkonTest, ReadoutSpeedSearchByKilohertz) {
  auto cam = MakeIkon();
  Ready(*cam);
  struct Case {
    int kHz;
    bool found;
    int index, channel;
  } cases[] = {{5000, true, 0, 0},
               {1000, true, 2, 0},
               {100, true, 0, 1},
               {50, true, 1, 1},
               {2000, false, 0, 0}};
  for (const auto& c : cases) {
    int index = -1, channel = -1;
    EXPECT_EQ(cam->GetHorizontalShiftSpeed(0, c.kHz, index, channel), c.found ? TRUE : FALSE)
        << c.kHz;
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.kHz;
      EXPECT_EQ(channel, c.channel) << c.kHz;
    }
  }
  EXPECT_EQ(CIkonCam::FormatFrequency(50000.0), "50 kHz");
  EXPECT_EQ(CIkonCam::FormatFrequency(1000000.0), "1 MHz");
  EXPECT_EQ(CIkonCam::FormatFrequency(999.0), "999 Hz");
  EXPECT_EQ(CIkonCam::FormatFrequency(2.5e12), "2 UNKNOWN");
}

TEST_F(IkonTest, QueriesOfTheSettingsPage) {
  auto cam = MakeIkon();
  int n = 0;
  ASSERT_TRUE(cam->GetTotalNumCams(n));  // before anything is initialised
  EXPECT_EQ(n, 2);
  std::string name;
  ASSERT_TRUE(cam->GetCameraName(3, name));
  EXPECT_EQ(name, "Cam3");
  Ready(*cam);
  int x = 0, y = 0;
  ASSERT_TRUE(cam->GetDetectorSize(x, y));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 20);
  ASSERT_TRUE(cam->GetNumberChannels(n));
  EXPECT_EQ(n, 2);
  int status = -1;
  ASSERT_TRUE(cam->PreAmpGainAvailable(1, 0, 0, 2, status));
  EXPECT_EQ(status, 0);  // the slow channel lacks 4x
  double factor = 0;
  ASSERT_TRUE(cam->GetPreampGain(2, factor));
  EXPECT_DOUBLE_EQ(factor, 4.0);
  EXPECT_FALSE(cam->GetPreampGain(3, factor));
  EXPECT_TRUE(Logged("CIkonCam::GetPreampGain(): GetPreAmpGain(): DRV_P1INVALID"));
  int index = -1;
  EXPECT_TRUE(cam->GetPreAmpGainIndex("4.0x", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(cam->GetPreAmpGainIndex("4.0X", index));
  EXPECT_EQ(cam->GetPreampGainName(1), "2.0x");
  EXPECT_EQ(cam->GetPreampGainName(7), "");
  EXPECT_EQ(cam->GetSetting_CCDGainArray(), (Calls{"1.0x", "2.0x", "4.0x"}));
  EXPECT_TRUE(cam->GetSetting_EMGainRange().empty());
  EXPECT_FALSE(cam->GetSetting_EMGainSupported());
  EXPECT_EQ(cam->GetNumberPixels(), 800);
  EXPECT_EQ(cam->GetCameraType(), 2);
  ASSERT_TRUE(cam->SetFanSpeed(2));
  EXPECT_EQ(sdk->State(0).fanMode, 2);
}

// Every query that answers through outs: a failed call is reported with the
// query and the call, answers FALSE and leaves the caller's outs as they
// were; the call is made once.
TEST_F(IkonTest, AFailedQueryNamesItsCallAndLeavesItsOuts) {
  struct Case {
    const char* call;  // the library function made to fail
    const char* line;
    std::function<BOOL(CIkonCam&, int&, double&)> query;
  } cases[] = {
      {"GetAvailableCameras", "CIkonCam::GetTotalNumCams(): GetAvailableCameras(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetTotalNumCams(n); }},
      {"GetDetector", "CIkonCam::GetDetectorSize(): GetDetector(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetDetectorSize(n, n); }},
      {"GetBitDepth", "CIkonCam::GetBitdepth(): GetBitDepth(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetBitdepth(0, n); }},
      {"GetBitDepth", "CIkonCam::GetCurrentBitDepth(): GetBitDepth(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetCurrentBitDepth(n); }},
      {"GetNumberADChannels", "CIkonCam::GetNumberChannels(): GetNumberADChannels(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetNumberChannels(n); }},
      {"GetNumberHSSpeeds",
       "CIkonCam::GetNumberHorizontalSpeeds(): GetNumberHSSpeeds(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetNumberHorizontalSpeeds(0, 0, n); }},
      {"GetNumberVSSpeeds",
       "CIkonCam::GetNumberVerticalSpeeds(): GetNumberVSSpeeds(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetNumberVerticalSpeeds(n); }},
      {"GetVSSpeed", "CIkonCam::GetVerticalShiftSpeed(): GetVSSpeed(): DRV_P1INVALID",
       [](CIkonCam& c, int&, double& v) { return c.GetVerticalShiftSpeed(0, v); }},
      {"GetFastestRecommendedVSSpeed",
       "CIkonCam::GetFastestRecommendedVerticalSpeed(): GetFastestRecommendedVSSpeed(): "
       "DRV_P1INVALID",
       [](CIkonCam& c, int& n, double& v) { return c.GetFastestRecommendedVerticalSpeed(n, v); }},
      {"GetNumberVSAmplitudes",
       "CIkonCam::GetNumberVoltageAmplitudes(): GetNumberVSAmplitudes(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetNumberVoltageAmplitudes(n); }},
      {"GetNumberPreAmpGains",
       "CIkonCam::GetNumberPreampGains(): GetNumberPreAmpGains(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetNumberPreampGains(n); }},
      {"GetPreAmpGain", "CIkonCam::GetPreampGain(): GetPreAmpGain(): DRV_P1INVALID",
       [](CIkonCam& c, int&, double& v) { return c.GetPreampGain(0, v); }},
      {"IsPreAmpGainAvailable",
       "CIkonCam::PreAmpGainAvailable(): IsPreAmpGainAvailable(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.PreAmpGainAvailable(0, 0, 0, 0, n); }},
      {"GetTemperatureRange",
       "CIkonCam::GetTempSetpointRange(): GetTemperatureRange(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetTempSetpointRange(n, n); }},
      {"GetEMGainRange", "CIkonCam::GetEMGainRanges(): GetEMGainRange(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetEMGainRanges(n, n); }},
      {"QueryReadoutTime", "CIkonCam::GetReadoutTime(): DRV_P1INVALID",
       [](CIkonCam& c, int& n, double&) { return c.GetReadoutTime(n); }},
  };
  auto cam = MakeIkon();
  Ready(*cam);
  for (const auto& c : cases) {
    sdk->ClearCalls();
    sdk->FailCall(c.call, DRV_P1INVALID);
    int n = -12345;
    double v = -1.5;
    EXPECT_FALSE(c.query(*cam, n, v)) << c.line;
    EXPECT_EQ(n, -12345) << c.line;
    EXPECT_EQ(v, -1.5) << c.line;
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(sdk->CallsNamed(c.call).size(), 1u) << c.line;
  }
}

TEST_F(IkonTest, ShuttersAndImageArea) {
  auto cam = MakeIkon();
  Ready(*cam);
  auto s = IkonSettings();
  s.UseExternalShutter = TRUE;
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(s));
  ASSERT_TRUE(cam->CloseExternalShutter());
  ASSERT_TRUE(cam->RestoreExternalShutter());
  ASSERT_TRUE(cam->CloseInternalShutter());
  ASSERT_TRUE(cam->OpenInternalShutter());
  ASSERT_TRUE(cam->RestoreInternalShutter());
  EXPECT_EQ(sdk->Calls(),
            (Calls{"SetShutterEx(1,0,60,45,2)", "SetShutterEx(1,0,60,45,0)",
                   "SetShutter(1,2,60,45)", "SetShutter(1,1,60,45)", "SetShutter(1,0,60,45)"}));
  sdk->FailCall("SetShutter", DRV_ERROR_ACK);
  EXPECT_FALSE(cam->CloseInternalShutter());
  EXPECT_TRUE(
      Logged("CIkonCam::CloseInternalShutter() failed closing the shutter.: DRV_ERROR_ACK"));

  IMAGE_AREA ok{2, 0, 1, 0, 1}, zero{0, 0, 9, 0, 9}, narrow{4, 0, 2, 0, 9};
  EXPECT_TRUE(cam->TestImageArea(&ok));
  EXPECT_FALSE(cam->TestImageArea(&zero));
  EXPECT_FALSE(cam->TestImageArea(&narrow));
}

TEST(AndorErrorNames, TableAndUnknownCodes) {
  EXPECT_EQ(ResultCodeName(20075, false), "DRV_NOT_INITIALIZED");
  EXPECT_EQ(ResultCodeName(20089, false), "DRV_USBERROR");
  EXPECT_EQ(ResultCodeName(12345, false), "Unknown error code (12345).");
  EXPECT_EQ(ResultCodeName(20024, false), "Unknown error code (20024).");
  EXPECT_EQ(ResultCodeName(20991, false), "Unknown error code (20991).");
  EXPECT_EQ(ResultCodeName(20991, true), "DRV_NOT_SUPPORTED");
}

TEST_F(IkonTest, ErrorLinesNameTheCode) {
  auto cam = MakeIkon();
  cam->ReportSdkError(12345, "CIkonCam::Something()");
  cam->ReportSdkError(DRV_P2INVALID, "");
  EXPECT_TRUE(Logged("CIkonCam::Something(): Unknown error code (12345)."));
  EXPECT_TRUE(Logged("DRV_P2INVALID"));
}

TEST_F(IkonTest, AMissingLibraryFailsEveryOperationWithALine) {
  ScopedAndorLibrary missing(nullptr);
  auto cam = std::make_unique<CIkonCam>(log);
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(IkonSettings()));
  EXPECT_FALSE(cam->InitializeLibrary());
  EXPECT_TRUE(Logged("CIkonCam::InitializeLibrary(): Initialize(): DRV_ERROR_FILELOAD"));
  EXPECT_FALSE(cam->OpenCamera());
  EXPECT_FALSE(cam->ConfigureCamera());
  double t = 0;
  EXPECT_FALSE(cam->GetTemp(t));
  int n = 0;
  EXPECT_FALSE(cam->GetTotalNumCams(n));
  EXPECT_TRUE(Logged("CIkonCam::GetTotalNumCams(): GetAvailableCameras(): DRV_NOT_INITIALIZED"));
}

}  // namespace

namespace {

TEST(AndorRegistration, BothDriversAreInTheRegistry) {
  RegisterAndorCameraDrivers();
  auto ikon = CreateCameraDriver(CAMERA_IKON, nullptr);
  auto ixon = CreateCameraDriver(CAMERA_IXON, nullptr);
  EXPECT_TRUE(std::dynamic_pointer_cast<CIkonCam>(ikon));
  EXPECT_TRUE(std::dynamic_pointer_cast<CIXonCam>(ixon));
  ASSERT_TRUE(ixon);
  EXPECT_EQ(ixon->GetCameraType(), 3);
  UnregisterCameraDriver(CAMERA_IKON);
  UnregisterCameraDriver(CAMERA_IXON);
}

}  // namespace
