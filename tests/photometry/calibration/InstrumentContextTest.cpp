#include <gtest/gtest.h>

#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalFile.h"

namespace {

// The instrument only holds its driver, so any object stands in for one.
std::shared_ptr<CCameraBase> StandInDriver() {
  auto object = std::make_shared<int>(0);
  return std::shared_ptr<CCameraBase>(object, reinterpret_cast<CCameraBase*>(object.get()));
}

TEST(InstrumentCalFileContext, AsksTheInstrumentAndTheFilters) {
  CFilterList filters;
  filters.AddFilter(557.7, "F557", "oxygen");
  filters.AddFilter(630.0, "F630", "oxygen red");

  CInstrumentCalFileContext none(nullptr, filters);
  int type = -1;
  EXPECT_FALSE(none.GetConfiguredCameraType(type));
  EXPECT_EQ(none.GetZlcFilePath(), "");
  EXPECT_EQ(none.FindFilter("F630"), 1);
  EXPECT_EQ(none.FindFilter("f630"), -1);
  EXPECT_EQ(none.GetPicamQueries(), nullptr);

  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  _INSTRUMENT_SETTINGS settings = instrument->GetInstrumentSettings();
  settings.ZLCSettings.ZLCFile = "/data/zlc.cal";
  instrument->SetInstrumentSettings(settings);
  CInstrumentCalFileContext noCamera(instrument, filters);
  EXPECT_FALSE(noCamera.GetConfiguredCameraType(type));
  EXPECT_EQ(noCamera.GetZlcFilePath(), "/data/zlc.cal");

  RegisterCameraDriver(CAMERA_ZWO, [](std::shared_ptr<CLogFile>) { return StandInDriver(); });
  instrument->SetCameraType(CAMERA_ZWO);
  UnregisterCameraDriver(CAMERA_ZWO);
  CInstrumentCalFileContext withCamera(instrument, filters);
  ASSERT_TRUE(withCamera.GetConfiguredCameraType(type));
  EXPECT_EQ(type, CAMERA_ZWO);
}

}  // namespace
