// The Atik driver on the simulated cameras built as libatikcameras.so,
// loaded and bound by name as the vendor's library is.
#include <gtest/gtest.h>

#include <filesystem>

#include "../DriverTestKit.h"
#include "../SimLibraryKit.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/simulated/SimPattern.h"

using namespace driver_test;
using namespace sim_library;
namespace fs = std::filesystem;

namespace {

constexpr const char* kVariable = "CORVANE_ATIK_LIBRARY";
constexpr const char* kFile = "libatikcameras.so";

class ArtemisLibraryFileTest : public SimLibraryFixture {
 protected:
  ArtemisLibraryFileTest() { atik::ArtemisLoader::SetFactory(nullptr); }

  std::shared_ptr<_ATIK_SETTINGS> Settings() {
    auto s = std::make_shared<_ATIK_SETTINGS>();
    s->CameraName = "Atik Small";
    s->CameraId = 0;
    s->TargetTemp = -10.0;
    s->EnableCooler = TRUE;
    s->RotateAngle = 0;
    s->FlipHorizontal = FALSE;
    return s;
  }
};

}  // namespace

TEST_F(ArtemisLibraryFileTest, OneFrameFromDetectionToASavedFile) {
  ScopedEnv file(kVariable, SimFile("", kFile));
  SimLibrary sim(SimFile("", kFile));
  ASSERT_TRUE(sim.IsOpen());
  sim.Fn<void (*)(int, const char*, int, int)>("CorvaneSimArtemisSetDevice")(0, "Atik Small", 32,
                                                                             24);
  {
    CArtemisCam cam(log);
    ASSERT_TRUE(cam.InitializeLibrary());
    EXPECT_TRUE(LogHas("CArtemisCam::InitializeLibrary() Loaded " + sim.Path()));
    EXPECT_EQ(cam.GetCameraNames(), std::vector<std::string>{"Atik Small"});
    EXPECT_EQ(cam.GetCameraDescription("Atik Small"), "32 x 24, Mono");

    cam.SetSettings(Settings());
    ASSERT_TRUE(cam.OpenCamera());
    ASSERT_TRUE(cam.ConfigureCamera());
    ASSERT_TRUE(cam.SetupExposure(20, 1, "", 0, 1, nullptr));
    EXPECT_TRUE(CoolsAndSavesOneFrame(cam, sim, -10.0, "dl/f_000"));
    EXPECT_EQ(sim.Fn<int (*)(int)>("CorvaneSimArtemisFramesTaken")(0), 1);
  }
  BitmapPtr png = LoadImage(ImagePath("dl/f_000.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(FreeImage_GetWidth(png.get()), 32u);
  EXPECT_EQ(FreeImage_GetHeight(png.get()), 24u);
  // Frame row r is scan line r: the pixels are the camera's own.
  EXPECT_EQ(Pixel16(png.get(), 5, 7), simulated::Pixel16(0, 5, 7));
}

TEST_F(ArtemisLibraryFileTest, ALibraryFileThatIsGoneIsALoadError) {
  // A copy of the library, loaded once, then deleted.
  const fs::path copy = dir / "sdk" / kFile;
  fs::create_directories(copy.parent_path());
  fs::copy_file(SimFile("", kFile), copy);
  ScopedEnv file(kVariable, copy.string());
  {
    CArtemisCam cam(log);
    ASSERT_TRUE(cam.InitializeLibrary());
    EXPECT_TRUE(cam.UnInitializeLibrary());
  }
  fs::remove(copy);
  CArtemisCam cam(log);
  EXPECT_FALSE(cam.InitializeLibrary());
  EXPECT_FALSE(cam.OpenCamera(0));
  EXPECT_TRUE(LogHas("CArtemisCam::InitializeLibrary() Error loading " + copy.string()));
  // The window's status list names it too, with the loader's reason.
  EXPECT_TRUE(StatusHas("Error loading " + copy.string() + ": cannot open shared object file"));
  // Without a variable the vendor's soname is looked for.
  ScopedEnv none(kVariable, std::nullopt);
  EXPECT_EQ(atik::ArtemisLoader::LibraryFile(), "libatikcameras.so");
}
