// Which camera settings page a model and camera type choose.
#include "cameras/base/CameraPageSelection.h"

#include <gtest/gtest.h>

#include "cameras/andor/AndorVendor.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/AtikVendor.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamVendor.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamVendor.h"
#include "cameras/zwo/ZWOCam.h"
#include "cameras/zwo/ZwoVendor.h"

namespace {

class CameraPageSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterArtemisCameraDriver();
    RegisterAndorCameraDrivers();
    RegisterZWOCameraDriver();
    RegisterPicamCameraDriver();
    RegisterPvcamCameraDriver();
  }
};

TEST_F(CameraPageSelectionTest, ModelsAndCameraTypes) {
  struct Case {
    int model, cameraType;
    bool lock;
    int tab;
    bool noSettings;
    std::optional<int> cameraTypeSet;
    bool unknown;
  } cases[] = {
      {0, 9, false, TAB_DEFAULT, true, std::nullopt, false},
      {3, 9, false, TAB_DEFAULT, true, std::nullopt, false},
      {2, 3, false, TAB_PELLOR_VF, true, 0, false},
      {2, 3, true, TAB_DEFAULT, true, 0, false},  // the photometer's camera goes
      {1, 9, false, TAB_ZWO, false, 9, false},
      {1, 1, false, TAB_ATIK, false, 1, false},
      {4, 2, false, TAB_IKON, false, 2, false},
      {5, 3, false, TAB_IXON, false, 3, false},
      {1, 4, false, TAB_PRINCETON, false, 4, false},
      {1, 8, false, TAB_QIMAGING, false, 8, false},
      {4, 5, false, TAB_DEFAULT, false, 5, false},  // an id without a page
      {7, 1, false, TAB_DEFAULT, true, std::nullopt, true},
      {-1, 1, false, TAB_DEFAULT, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto choice = ChooseCameraTab(c.model, c.cameraType, c.lock);
    EXPECT_EQ(choice.tab, c.tab) << c.model << " " << c.cameraType;
    EXPECT_EQ(choice.noSettings, c.noSettings) << c.model << " " << c.cameraType;
    EXPECT_EQ(choice.cameraType, c.cameraTypeSet) << c.model << " " << c.cameraType;
    EXPECT_EQ(choice.unknownModel, c.unknown) << c.model;
    EXPECT_EQ(choice.setInstrumentOnPages, c.model == 2);
  }
  // The strip as the program has it: the kinds' titles at their places.
  const char* const titles[] = {"Default", "Princeton Instruments", "QImaging", "iXon",
                                "iKon",    "Pellor-VF Photometer",  "ZWO",      "Atik"};
  ASSERT_EQ(CameraSettingsTabCount(), 8);
  for (int tab = 0; tab < 8; ++tab) EXPECT_EQ(CameraSettingsTabTitle(tab), titles[tab]) << tab;
  EXPECT_EQ(CameraSettingsTabTitle(TAB_PELLOR_VF), "Pellor-VF Photometer");
  EXPECT_EQ(CameraSettingsTabTitle(TAB_ATIK), "Atik");
}

}  // namespace
