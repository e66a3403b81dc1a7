// The main window's decisions: the scheduler mode of each run command by
// instrument model, the display mode of a model, and what Instrument
// Settings does to the manual acquisition settings.
#include "cameras/CameraVendorsKit.h"
#include "ui/frame/FrameRules.h"

#include <gtest/gtest.h>

#include "cameras/picam/PicamSettings.h"
#include "cameras/pvcam/PvcamSettings.h"
#include "cameras/zwo/ZWOCam.h"
#include "scheduler/acquisitions/ManualSettings.h"

namespace {

using namespace frame;

TEST(RunModes, ByCommandAndModel) {
  struct Row {
    int model;
    std::optional<int> run, continuous, acquire, sphere;
  };
  const Row rows[] = {
      {1, 0, 2, 3, 4},             // halden
      {4, 0, 2, 3, 4},             // kestle
      {5, 0, 2, 3, 4},             // orrin
      {2, 5, 7, 8, std::nullopt},  // pellor-vf
      {3, 5, 7, 8, std::nullopt},  // pellor
      {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {6, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {-1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(RunModeFor(RunCommand::Run, r.model), r.run) << r.model;
    EXPECT_EQ(RunModeFor(RunCommand::RunContinuous, r.model), r.continuous) << r.model;
    EXPECT_EQ(RunModeFor(RunCommand::RunAcquire, r.model), r.acquire) << r.model;
    EXPECT_EQ(RunModeFor(RunCommand::IsCharacterization, r.model), r.sphere) << r.model;
  }
  EXPECT_EQ(NoCaseError(RunCommand::Run),
            "CMainFrm::OnHomeStart() No case for current instrument type.");
  EXPECT_EQ(NoCaseError(RunCommand::RunContinuous),
            "CMainFrm::OnHomeStartfocus() No case for current instrument type.");
  EXPECT_EQ(NoCaseError(RunCommand::RunAcquire),
            "CMainFrm::OnHomeStartacquire() No case for current instrument type.");
  EXPECT_EQ(NoCaseError(RunCommand::IsCharacterization), "");  // nothing is written
}

TEST(RunModes, DisplayModeOfAModel) {
  for (int model : {1, 4, 5}) EXPECT_EQ(DisplayModeForModel(model), 0) << model;
  for (int model : {2, 3}) EXPECT_EQ(DisplayModeForModel(model), 1) << model;
  for (int model : {0, 6}) EXPECT_EQ(DisplayModeForModel(model), std::nullopt) << model;
}

TEST(InstrumentSettingsOk, ManualSettingsDecision) {
  struct Row {
    int t, t0;
    const char *before, *after;
    bool copy, clear;
  };
  const Row rows[] = {
      {4, 4, "PI-MAX (s/n: 1)", "PI-MAX (s/n: 1)", false, false},  // same PICam camera
      {4, 4, "PI-MAX (s/n: 1)", "PI-MAX (s/n: 2)", true, true},    // another PICam camera
      {4, 4, "PI-MAX (s/n: 1)", "pi-max (s/n: 1)", true, true},    // names compare exactly
      {0, 1, "", "", false, false},                                // no camera now
      {1, 1, "", "", false, false},                                // same camera type
      {9, 1, "", "", true, false},                                 // Atik to ZWO
      {4, 1, "", "PI-MAX (s/n: 1)", true, false},                  // to PICam
      {1, 4, "PI-MAX (s/n: 1)", "", true, false},                  // from PICam
      {1, 0, "", "", true, false},                                 // a first camera
  };
  for (const Row& r : rows) {
    const auto d = DecideManualCameraUpdate(r.t, r.t0, r.before, r.after);
    EXPECT_EQ(d.copy, r.copy) << r.t << " from " << r.t0 << " " << r.after;
    EXPECT_EQ(d.clearConfigured, r.clear) << r.t << " from " << r.t0 << " " << r.after;
  }
}

TEST(InstrumentSettingsOk, CameraRecordCopiedIntoTheManualSettings) {
  CManualSettings manual(0);
  _ZWO_SETTINGS zwo;
  zwo.Gain = 321;
  ASSERT_TRUE(CopyCameraIntoManual(manual, 9, &zwo));
  EXPECT_EQ(manual.CameraType, 9);
  auto* held = dynamic_cast<_ZWO_SETTINGS*>(manual.GetRecord(9));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Gain, 321);
  // A type without a record takes the type and keeps the records.
  EXPECT_FALSE(CopyCameraIntoManual(manual, 6, nullptr));
  EXPECT_EQ(manual.CameraType, 6);
  EXPECT_EQ(dynamic_cast<_ZWO_SETTINGS*>(manual.GetRecord(9))->Gain, 321);
  // A record of another type is not copied into the chosen type's.
  _PICAM_SETTINGS picam;
  EXPECT_FALSE(CopyCameraIntoManual(manual, 9, &picam));
  // The Princeton and PVCAM records are copied whole.
  picam.TempSetpoint = -42.5;
  picam.CameraName = "PI";
  ASSERT_TRUE(CopyCameraIntoManual(manual, 4, &picam));
  auto* pi = dynamic_cast<_PICAM_SETTINGS*>(manual.GetRecord(4));
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->TempSetpoint, -42.5);
  EXPECT_EQ(pi->CameraName, "PI");
  _PVCAM64_SETTINGS pvcam;
  pvcam.TempSetpoint = -31.0;
  ASSERT_TRUE(CopyCameraIntoManual(manual, 8, &pvcam));
  auto* pv = dynamic_cast<_PVCAM64_SETTINGS*>(manual.GetRecord(8));
  ASSERT_NE(pv, nullptr);
  EXPECT_EQ(pv->TempSetpoint, -31.0);
}

}  // namespace
