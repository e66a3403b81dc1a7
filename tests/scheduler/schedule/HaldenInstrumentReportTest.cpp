#include "scheduler/schedule/HaldenInstrumentReport.h"

#include <gtest/gtest.h>

#include "hardware/instrument/InstrumentNames.h"

namespace {

TEST(HaldenInstrumentReport, KeysBecomeTableIndices) {
  CHaldenInstrumentReport r;
  r.Parse("nof=8\r\nmot = 2316D\ntmp=velmar\ncam=PIXIS\nsht=CS65\nnoise\n");
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetNumberOfFilters(), 8);
  EXPECT_EQ(r.GetMotor(), 2);
  EXPECT_EQ(r.GetTempController(), TC_VELMAR);
  EXPECT_EQ(r.GetCameraType(), CAMERA_PICAM);
  EXPECT_EQ(r.GetShutter(), 2);
}

TEST(HaldenInstrumentReport, ValidityIsTheFirstFailure) {
  struct Case {
    const char* text;
    bool valid, filters, motor, temp, camera, shutter;
  } cases[] = {
      {"nof=0\nmot=none\ntmp=none\ncam=none\nsht=none", false, false, true, true, true, true},
      {"nof=\nmot=none\ntmp=none\ncam=none\nsht=none", false, false, true, true, true, true},
      {"nof=4\nmot=x\ntmp=none\ncam=none\nsht=none", false, true, false, true, true, true},
      {"nof=4\nmot=none\ntmp=CNI32\ncam=zwo\n", false, true, true, true, true, false},
      {"nof=4\nmot=none\ntmp=CNI32\ncam=other\nsht=feedback", false, true, true, true, false, true},
  };
  for (const auto& c : cases) {
    CHaldenInstrumentReport r;
    r.Parse(c.text);
    EXPECT_EQ(r.IsValid(), c.valid) << c.text;
    EXPECT_EQ(r.HasFilters(), c.filters) << c.text;
    EXPECT_EQ(r.IsMotorValid(), c.motor) << c.text;
    EXPECT_EQ(r.IsTempControllerValid(), c.temp) << c.text;
    EXPECT_EQ(r.IsCameraValid(), c.camera) << c.text;
    EXPECT_EQ(r.IsShutterValid(), c.shutter) << c.text;
  }
  CHaldenInstrumentReport none;
  EXPECT_EQ(none.GetShutter(), 0);
  EXPECT_EQ(none.GetCameraType(), 0);
  EXPECT_EQ(none.GetValue("sht"), "");
}

}  // namespace
