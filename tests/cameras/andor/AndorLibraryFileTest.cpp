// The Andor drivers on the simulated cameras built as libandor.so, loaded on
// the first call and bound by name as the vendor's library is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../SimLibraryKit.h"
#include "AndorTestKit.h"
#include "cameras/andor/AndorBinding.h"
#include "cameras/andor/AndorCamera.h"
#include "cameras/andor/AndorLibrary.h"

using namespace driver_test;
using namespace sim_library;
namespace fs = std::filesystem;

namespace {

constexpr const char* kVariable = "CORVANE_ANDOR_LIBRARY";
constexpr const char* kFile = "libandor.so";

// The simulated library's iKon, "Cam0" (1024 x 512), cooled to -10.
_IKON_SETTINGS Cam0() {
  _IKON_SETTINGS s = andor_test::IkonSettings();
  s.ParallelSize = 1024;
  s.SerialSize = 512;
  s.TempSetpoint = -10.0;
  s.EnableCooler = TRUE;
  return s;
}

class AndorLibraryFileTest : public SimLibraryFixture {
 protected:
  std::unique_ptr<CIkonCam> Ikon(std::shared_ptr<andor::AndorSdk> sdk) {
    auto cam = std::make_unique<CIkonCam>(log, std::move(sdk));
    cam->SetSettings(std::make_shared<_IKON_SETTINGS>(Cam0()));
    return cam;
  }
};

}  // namespace

TEST_F(AndorLibraryFileTest, OneFrameFromDetectionToASavedFile) {
  ScopedEnv file(kVariable, SimFile("", kFile));
  SimLibrary sim(SimFile("", kFile));
  ASSERT_TRUE(sim.IsOpen());
  // The process's library object, as a driver made without one uses it;
  // the one before comes back however the test ends.
  struct Restore {
    decltype(andor::SetAndorLibrary(nullptr)) previous;
    ~Restore() { andor::SetAndorLibrary(previous); }
  } restore{andor::SetAndorLibrary(nullptr)};
  {
    auto cam = Ikon(nullptr);
    int32_t cameras = 0;
    EXPECT_EQ(andor::GetAndorLibrary()->GetAvailableCameras(&cameras), andor::DRV_SUCCESS);
    EXPECT_EQ(cameras, 2);
    ASSERT_TRUE(cam->OpenCamera());
    EXPECT_TRUE(LogHas("CIkonCam::OpenCamera() Loaded " + sim.Path()));
    ASSERT_TRUE(cam->ConfigureCamera());
    ASSERT_TRUE(cam->SetupExposureCont(20, 1, "1.0x", 0, 1, nullptr));
    EXPECT_TRUE(CoolsAndSavesOneFrame(*cam, sim, -10.0, "dl/f_000"));
  }
  // Initialize was given the folder of the SDK's configuration files.
  std::string calls(4096, '\0');
  const int length = sim.Fn<int (*)(char*, int)>("CorvaneSimAndorCalls")(calls.data(), 4096);
  calls.resize(std::min(length, 4095));
  EXPECT_NE(calls.find("Initialize(\"/usr/local/etc/andor\")"), std::string::npos) << calls;
  BitmapPtr png = LoadImage(ImagePath("dl/f_000.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(FreeImage_GetWidth(png.get()) * FreeImage_GetHeight(png.get()), 1024u * 512u);
}

TEST_F(AndorLibraryFileTest, ALibraryFileThatIsGoneIsALoadError) {
  const fs::path gone = dir / "sdk" / kFile;
  ScopedEnv file(kVariable, gone.string());
  auto sdk = andor::MakeAndorBinding();
  auto cam = Ikon(sdk);
  EXPECT_FALSE(cam->OpenCamera());
  EXPECT_FALSE(cam->InitializeLibrary());
  EXPECT_TRUE(LogHas("CIkonCam::InitializeLibrary() Error loading " + gone.string()));
  EXPECT_TRUE(LogHas("CIkonCam::InitializeLibrary(): Initialize(): DRV_ERROR_FILELOAD"));
  // The window's status list names it too, with the loader's reason.
  EXPECT_TRUE(StatusHas("Error loading " + gone.string() + ": cannot open shared object file"));
  float t = 0;
  EXPECT_EQ(sdk->GetTemperatureF(&t), andor::DRV_NOT_INITIALIZED);
  // Put in place, the library is loaded on the next call.
  fs::create_directories(gone.parent_path());
  fs::copy_file(SimFile("", kFile), gone);
  EXPECT_TRUE(cam->OpenCamera());
  EXPECT_EQ(sdk->LoadedPath(), gone.string());
  ScopedEnv none(kVariable, std::nullopt);
  EXPECT_EQ(sdk->LibraryFile(), "libandor.so");
}

// A sensor settling at a new set-point answers "reached but not
// stabilised" (and now and then "drifted") with its temperature: the lock
// watch takes those as readings and locks on a steady minute, instead of
// counting them as failures and giving up.
TEST_F(AndorLibraryFileTest, TheLockWatchReadsASensorThatIsStillSettling) {
  ScopedEnv file(kVariable, SimFile("", kFile));
  SimLibrary sim(SimFile("", kFile));
  ASSERT_TRUE(sim.IsOpen());
  auto cam = Ikon(andor::MakeAndorBinding());
  ASSERT_TRUE(cam->OpenCamera());
  ASSERT_TRUE(cam->ConfigureCamera());  // cooler on, -10
  sim.AdvanceClockMs(60LL * 60 * 1000);
  // One degree colder: 2 s on, the sensor is half a degree off and within
  // the library's band; it settles for 10 s more of the library's (real)
  // time, while the watch's minute is 1 s here.
  _IKON_SETTINGS colder = Cam0();
  colder.TempSetpoint = -11.0;
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(colder));
  ASSERT_TRUE(cam->ConfigureCamera());
  sim.AdvanceClockMs(2000);
  float reading = 0;
  ASSERT_EQ(andor::MakeAndorBinding()->GetTemperatureF(&reading), andor::DRV_TEMP_NOT_STABILIZED);
  testing_support::FastClockScope fast{60.0};
  platform::Event locked, failed, abort;
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  EXPECT_TRUE(WaitUntil([&] { return locked.IsSet() || failed.IsSet(); }));
  EXPECT_TRUE(locked.IsSet()) << LogText();
  EXPECT_FALSE(LogHas("GetTemperature()")) << LogText();
  double temp = 0;
  EXPECT_TRUE(cam->GetTemp(temp));
  EXPECT_NEAR(temp, -11.0, 0.5);
}

// A series taken faster than it is read overruns the library's ring of 16
// images: the images it overwrote never reach GetOldestImage16, and each
// one counts among the frames not saved, with its reason and a line in the
// log. The frames that are saved keep their place in the series.
TEST_F(AndorLibraryFileTest, FramesOverwrittenInTheRingCountAsNotSaved) {
  ScopedEnv file(kVariable, SimFile("", kFile));
  SimLibrary sim(SimFile("", kFile));
  ASSERT_TRUE(sim.IsOpen());
  auto sdk = andor::MakeAndorBinding();
  auto cam = Ikon(sdk);
  ASSERT_TRUE(cam->OpenCamera());
  ASSERT_TRUE(cam->ConfigureCamera());
  constexpr int kFrames = 40;
  ASSERT_TRUE(cam->SetupExposure(20, 1, "1.0x", 0, kFrames, nullptr));
  cam->SetOutputFile(ImagePath("ring/f_%03f"), TRUE, FALSE, FALSE, FALSE);
  IMAGE_INFO info;
  info.SiteID = "SIM";
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, info, nullptr));
  ASSERT_TRUE(WaitUntil([&] {
    int32_t status = 0;
    return sdk->GetStatus(&status) == andor::DRV_SUCCESS && status == andor::DRV_ACQUIRING;
  }));
  sim.AdvanceClockMs(kFrames * 1000LL);  // the whole series at once
  ASSERT_TRUE(WaitSet(done, std::chrono::minutes(3))) << LogText();
  EXPECT_FALSE(abort.IsSet());

  int saved = 0;
  for (const auto& entry : fs::directory_iterator(ImagePath("ring"))) {
    ++saved;
    // f_NNN.png holds image NNN of the series (its number in the top bits).
    const int n = std::stoi(entry.path().stem().string().substr(2));
    BitmapPtr png = LoadImage(entry.path().string());
    ASSERT_TRUE(png);
    const auto* line = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(png.get(), 0));
    EXPECT_EQ(line[0] >> 12, n % 16) << entry.path();
  }
  const auto unsaved = cam->GetUnsavedFrames();
  ASSERT_TRUE(unsaved);
  EXPECT_GE(unsaved->Count(), kFrames - 16 - 2);
  EXPECT_EQ(saved + unsaved->Count(), kFrames);
  EXPECT_EQ(unsaved->LastReason(), "overwritten in the camera's buffer before it was read");
  EXPECT_TRUE(LogHas("were overwritten in the camera's buffer before they were read."))
      << LogText();
}
