// The PICam driver on a library loaded by file name, as on an instrument:
// the simulated cameras' libpicam.so.0 from lib/sim/, reached through dlopen
// and dlsym like the vendor's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../DriverTestKit.h"
#include "../SimLibraryKit.h"
#include "PicamLoadedKit.h"
#include "PicamTestKit.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/simulated/SimPattern.h"

using namespace picam;
using namespace picam_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PicamLoadedLibraryTest : public driver_test::DriverFixture {
 protected:
  std::unique_ptr<CPicamBase> MakeDriver(const std::string& name = kCameraName) {
    auto cam = std::make_unique<CPicamBase>(log);
    auto s = std::make_shared<_PICAM_SETTINGS>();
    s->CameraName = name;
    cam->SetSettings(s);
    return cam;
  }
  // The output signal the loaded library's first camera holds from its
  // last commit (-1 when it tells none).
  static double CommittedOutputSignal() {
    sim_library::SimLibrary sim(SimPicamLibraryPath());
    double value = -1;
    if (auto committed =
            sim.Fn<int (*)(const char*, int, double*)>("CorvaneSimPicamCommittedValue")) {
      if (!committed("SIM0001", PicamParameter_OutputSignal, &value)) value = -1;
    }
    return value;
  }
};

}  // namespace

TEST_F(PicamLoadedLibraryTest, OneFrameFromDetectionToASavedFile) {
  ScopedLoadedPicam loaded(SimPicamLibraryPath(), 1000.0);
  auto cam = MakeDriver();

  // Detect: the library's two cameras, and the file it came from.
  ASSERT_TRUE(cam->InitializeLibrary()) << LogText();
  EXPECT_TRUE(LogHas("CPicamBase::InitializeLibrary() Loaded " + SimPicamLibraryPath()));
  EXPECT_EQ(cam->GetCameraNames(FALSE), (std::vector<std::string>{kCameraName, kEmCameraName}));

  // Open (records the library filled: ids, firmware, constraints), configure.
  ASSERT_TRUE(cam->OpenCamera()) << LogText();
  EXPECT_TRUE(LogHas("CPicamBase::OpenCamera() Camera firmware: Firmware = 1.2.3"));
  EXPECT_TRUE(LogHas("CPicamBase::OpenCamera() Sensor chip size: 64 x 48"));
  EXPECT_TRUE(LogHas("Sensor temperature limits: (min,max,default) = (-80.0,20.0,-60.0)"));
  auto s = std::static_pointer_cast<_PICAM_SETTINGS>(cam->GetSettings());
  UseCameraShutterDefaults(*cam, *s);
  cam->SetSettings(s);
  ASSERT_TRUE(cam->ConfigureCamera()) << LogText();

  // Cool to the default setpoint until the sensor locks.
  double setpoint = 0.0;
  ASSERT_TRUE(cam->GetTempSetpoint(setpoint));
  EXPECT_EQ(setpoint, -60.0);
  EXPECT_TRUE(WaitUntil([&] {
    double t = 0.0;
    return cam->GetTemp(t) && cam->IsTempLocked();
  })) << LogText();

  // One exposure, read back through the library's callback and saved.
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 1, nullptr)) << LogText();
  cam->SetOutputFile(ImagePath("loaded_%03f"), TRUE, FALSE, FALSE, TRUE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(WaitSet(done)) << LogText();
  EXPECT_FALSE(abort.IsSet()) << LogText();
  BitmapPtr image = driver_test::LoadImage(ImagePath("loaded_000.png"));
  ASSERT_TRUE(image) << LogText();
  ASSERT_EQ(FreeImage_GetWidth(image.get()), 64u);
  ASSERT_EQ(FreeImage_GetHeight(image.get()), 48u);
  // Mirrored left to right (the camera's normal orientation).
  EXPECT_EQ(driver_test::Pixel16(image.get(), 5, 0), simulated::Pixel16(0, 5, 63));
  EXPECT_EQ(driver_test::Pixel16(image.get(), 47, 63), simulated::Pixel16(0, 47, 0));

  EXPECT_TRUE(cam->CloseCamera());
  EXPECT_TRUE(LogHas("CPicamBase::CloseCamera() Camera closed successfully."));
  EXPECT_TRUE(cam->UnInitializeLibrary());
}

TEST_F(PicamLoadedLibraryTest, AFileThatCannotBeLoadedFailsWithoutFallingBackToSimulation) {
  struct Case {
    const char* what;
    std::string file;
    const char* reason;  // what the loader says, in part
  };
  fs::create_directories(dir / "notalib");
  std::ofstream(dir / "notalib" / "libpicam.so") << "not a library";
  const Case cases[] = {
      {"deleted", (dir / "gone" / "libpicam.so").string(), "cannot open shared object file"},
      {"not a library", (dir / "notalib" / "libpicam.so").string(), ""},
      {"soname not installed", "libpicam-not-installed.so.0", "cannot open shared object file"},
  };
  for (const auto& c : cases) {
    ScopedLoadedPicam loaded(c.file);
    EXPECT_EQ(PicamLoader::Load(), nullptr) << c.what;
    CPicamBase cam(log);
    EXPECT_FALSE(cam.InitializeLibrary()) << c.what;
    // The file asked for, and the system loader's reason, which names it.
    EXPECT_TRUE(LogHas("CPicamBase::InitializeLibrary() Error loading " + c.file)) << c.what;
    EXPECT_TRUE(LogHas("CPicamBase::InitializeLibrary() " + c.file + ": ")) << c.what;
    // And the window's status list, with the loader's reason (its own copy
    // of the name taken off).
    EXPECT_TRUE(StatusHas("Error loading " + c.file + ": " + c.reason)) << c.what;
    EXPECT_FALSE(StatusHas(c.file + ": " + c.file)) << c.what;
    EXPECT_TRUE(LogHas("Picam_InitializeLibrary() error (Error code: 1000")) << c.what;
    EXPECT_TRUE(cam.GetCameraNames(FALSE).empty()) << c.what;
    EXPECT_FALSE(cam.OpenCamera()) << c.what;
  }
}

TEST_F(PicamLoadedLibraryTest, ALibraryWithoutAFunctionFailsOnlyWhatNeedsIt) {
  // This build lacks Picam_GetFirmwareDetails, which opening reads.
  ScopedLoadedPicam loaded(SimPicamLibraryPath("without-Picam_GetFirmwareDetails"));
  auto cam = MakeDriver();
  ASSERT_TRUE(cam->InitializeLibrary()) << LogText();
  EXPECT_EQ(cam->GetCameraNames(FALSE).size(), 2u);
  EXPECT_FALSE(cam->OpenCamera());
  EXPECT_TRUE(
      LogHas("CPicamBase::OpenCamera() Error getting firmware details. (Error code: 1000, "
             "Error message: Library Not Loaded)"));
  // The device opened before the failure was closed again: it opens anew.
  EXPECT_FALSE(cam->OpenCamera());
  EXPECT_FALSE(LogHas("Camera Already Opened")) << LogText();
  EXPECT_TRUE(cam->UnInitializeLibrary());
}

TEST_F(PicamLoadedLibraryTest, AShutterClosedWhereNoSetUpFollowsReachesTheCameraAtTheClose) {
  ScopedLoadedPicam loaded(SimPicamLibraryPath(), 1000.0);
  auto cam = MakeDriver();
  ASSERT_TRUE(cam->OpenCamera()) << LogText();
  auto s = std::static_pointer_cast<_PICAM_SETTINGS>(cam->GetSettings());
  UseCameraShutterDefaults(*cam, *s);
  cam->SetSettings(s);
  ASSERT_TRUE(cam->ConfigureCamera()) << LogText();
  const double configured = s->TriggerOutputMode;
  ASSERT_EQ(CommittedOutputSignal(), configured);
  // The disconnect: the shutter held closed (Always Low), then the close.
  ASSERT_TRUE(cam->CloseExternalShutter()) << LogText();
  EXPECT_EQ(CommittedOutputSignal(), configured) << "a write took effect before the commit";
  EXPECT_TRUE(cam->CloseCamera());
  EXPECT_EQ(CommittedOutputSignal(), PicamOutputSignal_AlwaysLow) << LogText();
  // And back: the configured signal restored, committed at the next close.
  ASSERT_TRUE(cam->OpenCamera()) << LogText();
  ASSERT_TRUE(cam->RestoreExternalShutter()) << LogText();
  EXPECT_TRUE(cam->CloseCamera());
  EXPECT_EQ(CommittedOutputSignal(), configured) << LogText();
  EXPECT_FALSE(LogHas("[ERROR]")) << LogText();
  EXPECT_TRUE(cam->UnInitializeLibrary());
}

TEST_F(PicamLoadedLibraryTest, AfterAFailedOpenTheShutterOperationsAskNoCamera) {
  ScopedLoadedPicam loaded(SimPicamLibraryPath(), 1000.0);
  auto cam = MakeDriver("Sim PIXIS 64 (s/n: GONE)");
  EXPECT_FALSE(cam->OpenCamera());
  // What the disconnect after a failed connect does.
  EXPECT_FALSE(cam->CloseExternalShutter());
  EXPECT_FALSE(cam->RestoreExternalShutter());
  EXPECT_TRUE(cam->CloseCamera());
  // No query on a null handle, so no invalid-handle error (9).
  EXPECT_FALSE(LogHas("Error code: 9")) << LogText();
  EXPECT_FALSE(LogHas("Error checking if parameter")) << LogText();
  EXPECT_TRUE(cam->UnInitializeLibrary());
}
