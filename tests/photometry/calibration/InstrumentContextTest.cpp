#include <gtest/gtest.h>

#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/picam/SimPicam.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalFile.h"
#include "photometry/calibration/CalibrationTestKit.h"
#include "support/TestSupport.h"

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
  // Without a Princeton driver the queries know nothing.
  ASSERT_NE(none.GetPicamQueries(), nullptr);
  EXPECT_EQ(none.GetPicamQueries()->GetAdcQualityString(1), "");
  EXPECT_EQ(none.GetPicamQueries()->GetAdcSpeedIndex(1, 2000), -1);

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

// A "princeton" configuration is checked against the instrument's PICam
// driver on the simulated camera: the read-out values the camera offers
// pass, the others are refused by name.
TEST(InstrumentCalFileContext, PrincetonFilesAreCheckedAgainstTheDriver) {
  auto sim = std::make_shared<picam::SimPicam>();
  sim->AddCamera(picam::SimPicamCamera{});  // qualities 1 and 2; 100 kHz and 2 MHz in 1
  picam::ScopedPicamLibrary library(sim);
  RegisterPicamCameraDriver();
  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  instrument->SetCameraType(CAMERA_PICAM);
  UnregisterCameraDriver(CAMERA_PICAM);
  auto record = std::make_shared<_PICAM_SETTINGS>();
  record->CameraName = "Sim PIXIS 64 (s/n: SIM0001)";
  instrument->GetCamera()->SetSettings(record);
  CFilterList filters;
  for (const char* label : {"F557", "F630", "DARK"}) filters.AddFilter(500.0, label, "");
  CInstrumentCalFileContext context(instrument, filters);

  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    std::vector<std::string> messages;
  } cases[] = {
      {"offered",
       {{"readout_port", "1"},
        {"readout_mode", "1"},
        {"readout_speed", "2000"},
        {"preamp_gain_index", "2"}},
       {}},
      {"not offered",
       {{"readout_port", "7"},
        {"readout_mode", "9"},
        {"readout_speed", "2000"},
        {"preamp_gain_index", "2"}},
       {"Invalid readout_port parameter for camera_type PI! (\"7\")",
        "Invalid readout_mode parameter for camera_type PI! (\"9\")",
        "Invalid readout_speed parameter for camera_type PI! (\"2000\")",
        "Invalid preamp_gain_index parameter for camera_type PI! (\"2\")"}},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changes = c.changes;
    changes["camera_type"] = "princeton";
    testing_support::WriteFile(dir / "pi.cal",
                               calibration_test::CalText(calibration_test::kImagerKeys, changes,
                                                         {"emgain_gain_index", "PBC_setting"}));
    CCalFile file(context);
    ASSERT_TRUE(file.Open((dir / "pi.cal").string()));
    _CRVCAL_HALDEN_STRUCT r;
    std::vector<std::string> messages;
    file.ParseImager(r, &messages);
    std::vector<std::string> refusals;
    for (const auto& m : messages)
      if (m.find("camera_type PI") != std::string::npos) refusals.push_back(m);
    EXPECT_EQ(refusals, c.messages);
  }
  // The camera was opened for its tables and closed again.
  EXPECT_FALSE(instrument->GetCamera()->IsCameraOpen());
}

}  // namespace
