// The PVCAM driver on a library loaded by file name, as on an instrument:
// the simulated cameras' libpvcam.so.2 from lib/sim/, reached through dlopen
// and dlsym like the vendor's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../DriverTestKit.h"
#include "../SimLibraryKit.h"
#include "PvcamLoadedKit.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/simulated/SimPattern.h"

using namespace pvcam;
using namespace pvcam_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PvcamLoadedLibraryTest : public driver_test::DriverFixture {
 protected:
  std::unique_ptr<CPvcam64Base> MakeDriver() {
    auto cam = std::make_unique<CPvcam64Base>(log);
    auto s = std::make_shared<_PVCAM64_SETTINGS>();
    s->CameraName = "PMSim0";
    cam->SetSettings(s);
    return cam;
  }
  // Detects, opens, configures and cools the first camera, takes one frame
  // and saves it as `name`; the frame as saved is the camera's frame 0.
  void OneFrame(CPvcam64Base& cam, const std::string& name) {
    ASSERT_TRUE(cam.InitializeLibrary()) << LogText();
    EXPECT_EQ(cam.GetCameraNames(FALSE), (std::vector<std::string>{"PMSim0", "PMSim1"}));
    EXPECT_EQ(cam.GetCameraDescription("PMSim0"), "QImaging SimChip64: 64 x 48");
    ASSERT_TRUE(cam.OpenCamera()) << LogText();
    EXPECT_TRUE(LogHas("CPvcam64Base::OpenCamera() Sensor chip size: 64 x 48"));
    ASSERT_TRUE(cam.ConfigureCamera()) << LogText();

    EXPECT_TRUE(WaitUntil([&] {
      double t = 0.0, setpoint = 0.0;
      return cam.GetTemp(t) && cam.GetTempSetpoint(setpoint) && cam.IsTempLocked();
    })) << LogText();

    ASSERT_TRUE(cam.SetupExposureCont(10, 1, "Low", 0, 1, nullptr)) << LogText();
    cam.SetOutputFile(ImagePath(name + "_%03f"), TRUE, FALSE, FALSE, TRUE);
    ASSERT_TRUE(cam.StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
    ASSERT_TRUE(WaitSet(done)) << LogText();
    EXPECT_FALSE(abort.IsSet()) << LogText();
    BitmapPtr image = driver_test::LoadImage(ImagePath(name + "_000.png"));
    ASSERT_TRUE(image) << LogText();
    ASSERT_EQ(FreeImage_GetWidth(image.get()), 64u);
    ASSERT_EQ(FreeImage_GetHeight(image.get()), 48u);
    // Flipped vertically (the default): frame row r on scan line 47 - r.
    for (int r : {0, 5, 47})
      for (int c : {0, 31, 63})
        EXPECT_EQ(driver_test::Pixel16(image.get(), 47 - r, c), simulated::Pixel16(0, r, c))
            << r << "," << c;

    EXPECT_TRUE(cam.CloseCamera());
    EXPECT_TRUE(LogHas("CPvcam64Base::CloseCamera() Camera closed successfully."));
    EXPECT_TRUE(cam.UnInitializeLibrary());
  }
};

}  // namespace

TEST_F(PvcamLoadedLibraryTest, OneFrameFromDetectionToASavedFile) {
  ScopedLoadedPvcam loaded(SimPvcamLibraryPath(), 1000.0);
  auto cam = MakeDriver();
  OneFrame(*cam, "loaded");
  EXPECT_TRUE(LogHas("CPvcam64Base::InitializeLibrary() Loaded " + SimPvcamLibraryPath()));
}

TEST_F(PvcamLoadedLibraryTest, WithoutTheCameraCheckAnOpenHandlePassesIt) {
  // This build lacks pl_cam_check, which every validated write asks first.
  ScopedLoadedPvcam loaded(SimPvcamLibraryPath("without-pl_cam_check"), 1000.0);
  auto cam = MakeDriver();
  OneFrame(*cam, "nocheck");
  // A handle that is not open does not.
  auto api = PvcamLoader::Load();
  ASSERT_NE(api, nullptr);
  EXPECT_TRUE(api->HasFunction("pl_cam_check"));
  EXPECT_EQ(api->pl_cam_check(7), PV_FAIL);
}

TEST_F(PvcamLoadedLibraryTest, ASeriesFetchesItsFramesIntoARecordTheLibraryAccepts) {
  struct Case {
    const char* what;
    std::string sub;
    bool libraryRecord;
  };
  const Case cases[] = {
      // The library's own record, made and released by it.
      {"pl_create_frame_info_struct", "", true},
      // A library without the pair: the driver's record with the header's GUID.
      {"without it", "without-pl_create_frame_info_struct", false},
  };
  for (const Case& c : cases) {
    ScopedLoadedPvcam loaded(SimPvcamLibraryPath(c.sub), 1000.0);
    auto cam = MakeDriver();
    ASSERT_TRUE(cam->OpenCamera()) << c.what << LogText();
    ASSERT_TRUE(cam->ConfigureCamera()) << c.what << LogText();
    ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 3, nullptr)) << c.what << LogText();
    const std::string base = std::string("record_") + (c.libraryRecord ? "lib" : "own");
    cam->SetOutputFile(ImagePath(base + "_%03f"), TRUE, FALSE, FALSE, TRUE);
    ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
    ASSERT_TRUE(WaitSet(done)) << c.what << LogText();
    EXPECT_FALSE(abort.IsSet()) << c.what << LogText();
    EXPECT_FALSE(LogHas("Error getting oldest frame")) << c.what << LogText();
    for (int f = 0; f < 3; ++f) {
      BitmapPtr image =
          driver_test::LoadImage(ImagePath(base + "_00" + std::to_string(f) + ".png"));
      ASSERT_TRUE(image) << c.what << " frame " << f;
      EXPECT_EQ(driver_test::Pixel16(image.get(), 47, 3), simulated::Pixel16(f, 0, 3))
          << c.what << " frame " << f;
    }
    EXPECT_EQ(LogHas("The PVCAM library has no pl_create_frame_info_struct"), !c.libraryRecord)
        << c.what;
    sim_library::SimLibrary sim(SimPvcamLibraryPath(c.sub));
    if (auto records = sim.Fn<int (*)()>("CorvaneSimPvcamFrameRecords")) {
      EXPECT_EQ(records(), 0) << c.what << ": a record was not released";
    }
    EXPECT_TRUE(cam->CloseCamera());
    EXPECT_TRUE(cam->UnInitializeLibrary());
  }
}

TEST_F(PvcamLoadedLibraryTest, TheReadoutTimeIsReadInTheTypeTheLibraryReports) {
  // The library answers PARAM_READOUT_TIME as an unsigned 32-bit count of
  // microseconds (its ATTR_TYPE), not as the double its id suggests.
  ScopedLoadedPvcam loaded(SimPvcamLibraryPath(), 1000.0);
  auto cam = MakeDriver();
  auto s = std::static_pointer_cast<_PVCAM64_SETTINGS>(cam->GetSettings());
  s->ReadoutPort = 0;
  s->ReadoutSpeed = 2;  // 2000 ns a pixel: 64 x 48 pixels take 6144 us
  s->CCDGain = 1;
  cam->SetSettings(s);
  ASSERT_TRUE(cam->OpenCamera()) << LogText();
  ASSERT_TRUE(cam->ConfigureCamera()) << LogText();
  int ms = -1;
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 1, nullptr)) << LogText();
  ASSERT_TRUE(cam->GetReadoutTime(ms));
  EXPECT_EQ(ms, 6);
  ms = -1;
  ASSERT_TRUE(cam->SetupExposure(10, 1, "Low", 0, 2, nullptr)) << LogText();
  ASSERT_TRUE(cam->GetReadoutTime(ms));
  EXPECT_EQ(ms, 6);
  EXPECT_TRUE(cam->CloseCamera());
  EXPECT_TRUE(cam->UnInitializeLibrary());
}

TEST_F(PvcamLoadedLibraryTest, ASequenceTooLongForTheLibraryFailsInsteadOfShrinking) {
  ScopedLoadedPvcam loaded(SimPvcamLibraryPath(), 1000.0);
  auto cam = MakeDriver();
  ASSERT_TRUE(cam->OpenCamera()) << LogText();
  ASSERT_TRUE(cam->ConfigureCamera()) << LogText();
  // The library counts exposures in 16 bits: 70000 would become 4464.
  EXPECT_FALSE(cam->SetupExposure(10, 1, "Low", 0, 70000, nullptr));
  EXPECT_TRUE(
      LogHas("pl_exp_setup_seq() error. (Error code: 1001, Error message: Exposure "
             "count above 65535)"))
      << LogText();
  EXPECT_TRUE(cam->SetupExposure(10, 1, "Low", 0, 3, nullptr)) << LogText();
  EXPECT_TRUE(cam->CloseCamera());
  EXPECT_TRUE(cam->UnInitializeLibrary());
}

TEST_F(PvcamLoadedLibraryTest, AFileThatCannotBeLoadedFailsWithoutFallingBackToSimulation) {
  struct Case {
    const char* what;
    std::string file;
    const char* reason;  // what the loader says, in part
  };
  fs::create_directories(dir / "notalib");
  std::ofstream(dir / "notalib" / "libpvcam.so") << "not a library";
  const Case cases[] = {
      {"deleted", (dir / "gone" / "libpvcam.so").string(), "cannot open shared object file"},
      {"not a library", (dir / "notalib" / "libpvcam.so").string(), ""},
      {"soname not installed", "libpvcam-not-installed.so.2", "cannot open shared object file"},
  };
  for (const auto& c : cases) {
    ScopedLoadedPvcam loaded(c.file);
    EXPECT_EQ(PvcamLoader::Load(), nullptr) << c.what;
    CPvcam64Base cam(log);
    EXPECT_FALSE(cam.InitializeLibrary()) << c.what;
    // The file asked for, and the system loader's reason, which names it.
    EXPECT_TRUE(LogHas("CPvcam64Base::InitializeLibrary() Error loading " + c.file)) << c.what;
    EXPECT_TRUE(LogHas("CPvcam64Base::InitializeLibrary() " + c.file + ": ")) << c.what;
    // And the window's status list, with the loader's reason (its own copy
    // of the name taken off).
    EXPECT_TRUE(StatusHas("Error loading " + c.file + ": " + c.reason)) << c.what;
    EXPECT_FALSE(StatusHas(c.file + ": " + c.file)) << c.what;
    EXPECT_TRUE(
        LogHas("pl_pvcam_init() error (Error code: 1000, Error message: PVCAM library not "
               "loaded)"))
        << c.what;
    EXPECT_TRUE(cam.GetCameraNames(FALSE).empty()) << c.what;
    EXPECT_FALSE(cam.OpenCamera()) << c.what;
  }
}
