// The ZWO driver on the simulated cameras built as libASICamera2.so, loaded
// and bound by name as the vendor's library is.
#include <gtest/gtest.h>

#include <filesystem>

#include "../DriverTestKit.h"
#include "../SimLibraryKit.h"
#include "cameras/simulated/SimPattern.h"
#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/ZWOCam.h"

using namespace driver_test;
using namespace sim_library;
namespace fs = std::filesystem;

namespace {

constexpr const char* kVariable = "CORVANE_ZWO_LIBRARY";
constexpr const char* kFile = "libASICamera2.so";
constexpr const char* kCamera = "ASI Sim 1600MM Cool";

class AsiLibraryFileTest : public SimLibraryFixture {
 protected:
  AsiLibraryFileTest() { zwo::AsiLoader::SetFactory(nullptr); }
  // The loader keeps the library for the process; each test starts afresh.
  ~AsiLibraryFileTest() override { zwo::AsiLoader::SetFactory(nullptr); }

  // A 32 x 24 region of 16-bit pixels at (8, 4), cooled to -10.
  std::shared_ptr<_ZWO_SETTINGS> Settings() {
    auto s = std::make_shared<_ZWO_SETTINGS>();
    s->CameraName = kCamera;
    s->ImageFormat = zwo::ASI_IMG_RAW16;
    s->RoiX = 8;
    s->RoiY = 4;
    s->RoiW = 32;
    s->RoiH = 24;
    s->TargetTemp = -10;
    s->EnableCooler = TRUE;
    return s;
  }
};

}  // namespace

TEST_F(AsiLibraryFileTest, OneFrameFromDetectionToASavedFile) {
  ScopedEnv file(kVariable, SimFile("", kFile));
  SimLibrary sim(SimFile("", kFile));
  ASSERT_TRUE(sim.IsOpen());
  {
    CZWOCam cam(log);
    ASSERT_TRUE(cam.InitializeLibrary());
    EXPECT_TRUE(LogHas("CZWOCam::InitializeLibrary() Loaded " + sim.Path()));
    ASSERT_EQ(cam.GetCameraNames().size(), 2u);
    EXPECT_EQ(cam.GetCameraNames()[0], kCamera);
    EXPECT_EQ(cam.GetCameraDescription(kCamera), "1280 x 960, Mono");

    cam.SetSettings(Settings());
    const int id = cam.GetCameraIdFromName(kCamera);
    ASSERT_TRUE(cam.OpenCamera(id));
    // The capability records came across whole.
    EXPECT_EQ(cam.GetControlCaps(kCamera, zwo::ASI_TARGET_TEMP).ControlType, zwo::ASI_TARGET_TEMP);
    ASSERT_TRUE(cam.SetupExposure(20, 1, "100", 0, 1, nullptr));
    ASSERT_TRUE(cam.ConfigureCamera());
    EXPECT_TRUE(CoolsAndSavesOneFrame(cam, sim, -10.0, "dl/f_000"));
  }
  BitmapPtr png = LoadImage(ImagePath("dl/f_000.png"));
  ASSERT_TRUE(png);
  ASSERT_EQ(FreeImage_GetWidth(png.get()), 32u);
  ASSERT_EQ(FreeImage_GetHeight(png.get()), 24u);
  // Flipped vertically: frame row r is scan line 23 - r, sensor row 4 + r.
  EXPECT_EQ(Pixel16(png.get(), 23 - 5, 7), simulated::Pixel16(0, 4 + 5, 8 + 7));
}

TEST_F(AsiLibraryFileTest, ALibraryFileThatIsGoneIsALoadError) {
  const fs::path gone = dir / "sdk" / kFile;
  ScopedEnv file(kVariable, gone.string());
  CZWOCam cam(log);
  EXPECT_FALSE(cam.InitializeLibrary());
  EXPECT_FALSE(cam.OpenCamera(0));
  EXPECT_TRUE(LogHas("CZWOCam::InitializeLibrary() Error loading " + gone.string()));
  // The window's status list names it too, with the loader's reason.
  EXPECT_TRUE(StatusHas("Error loading " + gone.string() + ": cannot open shared object file"));
  // Put in place, the library is found on the next call.
  fs::create_directories(gone.parent_path());
  fs::copy_file(SimFile("", kFile), gone);
  EXPECT_TRUE(cam.InitializeLibrary());
  ScopedEnv none(kVariable, std::nullopt);
  EXPECT_EQ(zwo::AsiLoader::LibraryFile(), "libASICamera2.so");
}
