// The acquisition dialogs' decisions: list columns and cells, the checks
// on OK with their messages, the gate-time and field-of-view choices, and
// edits applied to the working list.
#include "scheduler/acquisitions/AcquisitionDialogRules.h"

#include <gtest/gtest.h>

#include "cameras/CameraVendorsKit.h"
#include "cameras/base/CameraVendor.h"
#include "cameras/base/FakeCamera.h"
#include "scheduler/SchedulerTestSupport.h"

namespace {

using scheduler_test::TestLog;

// Reduces the columns to their titles, in order, so a case can be compared with a plain list of
// strings; widths and alignment are checked on their own.
std::vector<std::string> Titles(const std::vector<ACQUISITION_COLUMN>& c) {
  std::vector<std::string> t;
  for (const auto& col : c) t.push_back(col.Title);
  return t;
}

// The model picks the group that follows the three base columns: 1, 4 and 5 get the exposure
// columns, 2 and 3 the gate columns. Model 2 adds "FoV", model 3 does not, and a calibration list
// stops at the base columns.
TEST(AcquisitionSetupList, ColumnsByInstrumentAndCamera) {
  TestLog log;
  using V = std::vector<std::string>;
  const V base = {"Label", "Filter", "Dark"};
  auto with = [&](V more) {
    V v = base;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  // The two rows for model 5 differ only in cameraEm, so camera type 4 shows "EM Gain" just when
  // the camera reports it. Camera type 3 shows it with the flag off, and type 9 has a CCD gain
  // only.
  struct Case {
    int model, camera;
    bool cameraEm, calibration;
    V titles;
  } cases[] = {
      {1, 1, false, false, with({"Exposure (ms)", "# Exposures", "Binning"})},
      {1, 9, false, false, with({"Exposure (ms)", "# Exposures", "Binning", "CCD Gain"})},
      {4, 3, false, false,
       with({"Exposure (ms)", "# Exposures", "Binning", "CCD Gain", "EM Gain"})},
      {5, 4, true, false, with({"Exposure (ms)", "# Exposures", "Binning", "CCD Gain", "EM Gain"})},
      {5, 4, false, false, with({"Exposure (ms)", "# Exposures", "Binning", "CCD Gain"})},
      {2, 0, false, false, with({"Gate Time", "# of Gates", "FoV"})},
      {3, 0, false, false, with({"Gate Time", "# of Gates"})},
      {2, 0, false, true, base},
      {0, 0, false, false, base},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Titles(AcquisitionColumns(c.model, c.camera, c.cameraEm, c.calibration, log.get())),
              c.titles)
        << c.model << "/" << c.camera;
  // Written by the model 0 row, which falls back to the base columns instead of failing.
  EXPECT_TRUE(
      log.Contains("CAcquisitionSetupDlg::OnInitDialog() No case for current instrument type."));
  // The log argument may be left out. Camera type 3 gives eight columns, so index 7 is "EM Gain",
  // the last one.
  auto cols = AcquisitionColumns(1, 3, false, false);
  EXPECT_EQ(cols[0].Width, 100);
  EXPECT_EQ(cols[0].Align, ColumnAlign::Left);
  EXPECT_EQ(cols[2].Align, ColumnAlign::Centre);
  EXPECT_EQ(cols[7].Width, 62);
}

// A kind the rules were not written for: its record's capabilities decide.
TEST(AcquisitionSetupList, ColumnsFollowTheCameraKindsRecord) {
  CAMERA_VENDOR fake;
  fake.type = kFakeCameraType;
  fake.key = "fake";
  fake.driver = [](std::shared_ptr<CLogFile> log) {
    return std::make_shared<CFakeCamera>(std::move(log));
  };
  // The destructor also runs when ASSERT_TRUE below leaves the test early, so the fake kind does
  // not stay registered for later tests.
  struct Unregister {
    ~Unregister() { UnregisterCameraVendor(kFakeCameraType); }
  } unregister;
  using V = std::vector<std::string>;
  const V imager = {"Label", "Filter", "Dark", "Exposure (ms)", "# Exposures", "Binning"};
  auto with = [&](V more) {
    V v = imager;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  // Without a CCD gain control the EM column is dropped too, even with EM gain Always and the flag
  // on. With a control, AsCameraSays follows cameraEm, while Always and None ignore it.
  struct Case {
    CameraGainControl gain;
    CameraEmGain emGain;
    bool cameraEm;
    V titles;
  } cases[] = {
      {CameraGainControl::None, CameraEmGain::Always, true, imager},
      {CameraGainControl::Edit, CameraEmGain::None, true, with({"CCD Gain"})},
      {CameraGainControl::List, CameraEmGain::Always, false, with({"CCD Gain", "EM Gain"})},
      {CameraGainControl::List, CameraEmGain::AsCameraSays, false, with({"CCD Gain"})},
      {CameraGainControl::List, CameraEmGain::AsCameraSays, true, with({"CCD Gain", "EM Gain"})},
  };
  for (const auto& c : cases) {
    fake.gain = c.gain;
    fake.emGain = c.emGain;
    // The same type is registered again on each pass without being removed in between. That has to
    // succeed and put the new gain settings in force, or the later rows would be compared with the
    // first row's columns.
    ASSERT_TRUE(RegisterCameraVendor(fake));
    EXPECT_EQ(Titles(AcquisitionColumns(1, kFakeCameraType, c.cameraEm, false)), c.titles)
        << static_cast<int>(c.gain) << "/" << static_cast<int>(c.emGain) << "/" << c.cameraEm;
  }
}

// The last argument is the number of columns shown: the cells stop there, so a row cannot have
// more texts than the list has columns. With 8 columns an imager row ends in its CCD and EM gain,
// with 6 it ends at the binning.
TEST(AcquisitionSetupList, RowTexts) {
  CAcquisitionList list;
  list.AddImagerAcquisition("SKY", "OI", 1, 2500, 3, 4, "High", -1);
  EXPECT_EQ(AcquisitionRowTexts(list, 0, 1, -1, 8),
            (std::vector<std::string>{"SKY", "OI", "TRUE", "2500", "3", "4x4", "High", "-1"}));
  // An Atik has no gain columns.
  EXPECT_EQ(AcquisitionRowTexts(list, 0, 1, -1, 6).size(), 6u);
  // Gate times are stored as table indexes: 12 is shown as "100 ms" and 6 as "1 ms".
  CAcquisitionList p;
  p.AddPhotometerAcquisition("P1", "F", 0, 12, 50, -1.0);
  p.AddPhotometerAcquisition("P2", "F", 0, 6, 7, 12.34);
  // P1 stores -1.0, meaning no field of view of its own, so the cell shows the 20.5 passed in by
  // the caller. P2 has 12.34 and shows that instead, rounded to one decimal.
  EXPECT_EQ(AcquisitionRowTexts(p, 0, 2, 20.5, 6),
            (std::vector<std::string>{"P1", "F", "FALSE", "100 ms", "50", "20.5\xC2\xB0"}));
  EXPECT_EQ(AcquisitionRowTexts(p, 1, 2, 20.5, 6)[5], "12.3\xC2\xB0");
  EXPECT_EQ(AcquisitionRowTexts(p, 1, 3, 20.5, 5)[3], "1 ms");
}

// Each failing row spoils one field and leaves the others valid, so the message can only come from
// that field. Exposure and number must read as at least 1: an empty text, "abc" and "0" are
// refused alike. The last row passes and gives an empty message.
TEST(AcquisitionDialogs, ImagerChecksInOrder) {
  const std::vector<std::string> others = {"SKY_1", "DARK"};
  IMAGER_ACQUISITION_TEXTS ok{"NEW", "F", "1000", "1", "1x1", "", "-1", 0};
  struct Case {
    std::string label, exposure, number, binning, message;
  } cases[] = {
      {"SKY_1", "1000", "1", "1x1",
       "Acquisition label already exists. Please use a unique acquisition label."},
      {"", "1000", "1", "1x1", "Please enter a label for this acquisition."},
      {"NEW", "", "1", "1x1", "Please enter a valid exposure length."},
      {"NEW", "abc", "1", "1x1", "Please enter a valid exposure length."},
      {"NEW", "0", "1", "1x1", "Please enter a valid exposure length."},
      {"NEW", "10", "", "1x1", "Please enter a valid number of exposures."},
      {"NEW", "10", "0", "1x1", "Please enter a valid number of exposures."},
      {"NEW", "10", "2", "", "Please select a binning."},
      {"NEW", "10", "2", "2x2", ""},
  };
  for (const auto& c : cases) {
    auto t = ok;
    t.Label = c.label;
    t.Exposure = c.exposure;
    t.Number = c.number;
    t.Binning = c.binning;
    EXPECT_EQ(ValidateImagerAcquisition(t, others), c.message) << c.label << "/" << c.exposure;
  }
  // The blank becomes "_" first, and then the label exists.
  EXPECT_EQ(LabelWithUnderscores("SKY 1"), "SKY_1");
  EXPECT_EQ(ValidateAcquisitionLabel(LabelWithUnderscores("SKY 1"), others),
            "Acquisition label already exists. Please use a unique acquisition label.");
}

// The exposure is held within 1 to 600000, both ends included. A text that is no number ends at
// the lower limit, as "x" does with 1 to 100.
TEST(AcquisitionDialogs, EditsLeftAndChoices) {
  EXPECT_EQ(ClampExposureText("0"), "1");
  EXPECT_EQ(ClampExposureText("-5"), "1");
  EXPECT_EQ(ClampExposureText("600001"), "600000");
  EXPECT_EQ(ClampExposureText("599999"), "599999");
  EXPECT_EQ(ClampedIntText("150", 1, 100), "100");
  EXPECT_EQ(ClampedIntText("x", 1, 100), "1");
  // The argument is a set of bits in which each bit's value is the factor itself: 1 | 2 | 8 offers
  // 1x1, 2x2 and 8x8, and 4x4 is left out because bit 4 is not set.
  EXPECT_EQ(BinningChoices(1 | 2 | 8), (std::vector<std::string>{"1x1", "2x2", "8x8"}));
  EXPECT_TRUE(BinningChoices(0).empty());
  EXPECT_EQ(CameraGainControlFor(9), CameraGainControl::Edit);
  EXPECT_EQ(CameraGainControlFor(1), CameraGainControl::None);
  EXPECT_EQ(CameraGainControlFor(3), CameraGainControl::List);
  CAcquisitionList list;
  list.AddImagerAcquisition("A", "", 0, 1, 1, 1, "", -1);
  list.AddImagerAcquisition("B", "", 0, 1, 1, 1, "", -1);
  // The entry being edited is left out of the labels to compare with; otherwise pressing OK
  // without renaming it would be refused as a duplicate. A new entry has no label yet, so nullptr
  // keeps both.
  std::string own = "A";
  EXPECT_EQ(OtherLabels(list, &own), (std::vector<std::string>{"B"}));
  EXPECT_EQ(OtherLabels(list, nullptr).size(), 2u);
  EXPECT_EQ(AcquisitionDialogCaption(kNewAcquisitionMode, "x"), "Add a New Acquisition");
  EXPECT_EQ(AcquisitionDialogCaption(kExistingAcquisitionMode, "x"),
            "Edit an Existing Acquisition");
}

// The usual choices are the indexes 9 to 18. A stored index outside them is put in front, giving
// eleven choices, so opening the dialog on an old entry does not lose its gate time. With -1, no
// gate time, nothing is added.
TEST(PhotometerAcquisitionDialog, StoredGateTimeStaysOffered) {
  EXPECT_EQ(PhotometerGateChoices(12), (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // "1 ms" (index 6) is below the usual choices and is kept.
  auto choices = PhotometerGateChoices(6);
  ASSERT_EQ(choices.front(), 6);
  EXPECT_EQ(choices.size(), 11u);
  EXPECT_EQ(PhotometerGateChoices(-1).front(), 9);
}

TEST(PhotometerAcquisitionDialog, FieldsOfViewCarryTheirExactValue) {
  std::map<double, int> cal = {{10.0, 100}, {12.34, 300}, {45.0, 900}};
  // The choices follow the map's ascending keys, so 12.34 lands at index 1. The text is rounded
  // for display and Degrees keeps the key unrounded.
  auto choices = FoVChoices(cal);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[1].Text, "12.3\xC2\xB0");
  EXPECT_DOUBLE_EQ(choices[1].Degrees, 12.34);
  // Both the exact value and the value of the rounded text find the entry; a value that matches
  // neither gives -1.
  EXPECT_EQ(FindFoVChoice(choices, 12.34), 1);
  EXPECT_EQ(FindFoVChoice(choices, 12.3), 1);  // stored from the rounded text
  EXPECT_EQ(FindFoVChoice(choices, 20.0), -1);

  // Editing keeps the exact value; a field of view not overridden is none.
  CAcquisitionList list;
  list.AddPhotometerAcquisition("A", "F", 0, 12, 1, -1.0);
  PHOTOMETER_ACQUISITION_VALUES v{"A", "F2", 1, 6, "40", 12.34, true};
  // An index of 0 or more replaces that entry and is returned, so the count stays 1.
  EXPECT_EQ(ApplyPhotometerAcquisition(list, 0, v), 0);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_DOUBLE_EQ(list.GetFoV(0), 12.34);
  EXPECT_EQ(list.GetGateTimeText(0), "1 ms");
  EXPECT_EQ(list.GetNumGates(0), 40u);
  EXPECT_EQ(list.GetFilter(0), "F2");
  // The values still hold 12.34, but with the override off -1.0 is stored instead. Index -1
  // appends, and the result is the new entry's index.
  v.OverrideFoV = false;
  v.Label = "B";
  EXPECT_EQ(ApplyPhotometerAcquisition(list, -1, v), 1);
  EXPECT_DOUBLE_EQ(list.GetFoV(1), -1.0);
}

TEST(PhotometerAcquisitionDialog, ChecksOnOk) {
  const std::vector<std::string> others = {"SKY_TEST_1"};
  PHOTOMETER_ACQUISITION_VALUES ok{"NEW", "F", 0, 12, "10", 20.5, true};
  // The number of gates may run from 1 to 50000, both included. A missing field of view (-1.0) is
  // refused only when the override is on and the model is 2; the rows with the override off or
  // with model 3 pass with the same value.
  struct Case {
    std::string label;
    int gate;
    std::string gates;
    double fov;
    bool override;
    int model;
    std::string message;
  } cases[] = {
      {"SKY_TEST_1", 12, "10", 20.5, true, 2,
       "Acquisition label already exists. Please use a unique acquisition label."},
      {"", 12, "10", 20.5, true, 2, "Please enter a label for this acquisition."},
      {"NEW", -1, "10", 20.5, true, 2, "Please select a gate time."},
      {"NEW", 12, "", 20.5, true, 2, "Please enter a number of gates between 1 and 50000."},
      {"NEW", 12, "0", 20.5, true, 2, "Please enter a number of gates between 1 and 50000."},
      {"NEW", 12, "50001", 20.5, true, 2, "Please enter a number of gates between 1 and 50000."},
      {"NEW", 12, "50000", -1.0, true, 2, "Please select a field of view."},
      {"NEW", 12, "1", -1.0, false, 2, ""},
      {"NEW", 12, "1", -1.0, true, 3, ""},
      {"NEW", 6, "1", 20.5, true, 2, ""},
  };
  for (const auto& c : cases) {
    auto v = ok;
    v.Label = c.label;
    v.GateTime = c.gate;
    v.NumGates = c.gates;
    v.FoV = c.fov;
    v.OverrideFoV = c.override;
    EXPECT_EQ(ValidatePhotometerAcquisition(v, others, c.model), c.message)
        << c.label << " " << c.gate << " " << c.gates;
  }
  // The second argument switches the field of view itself. Model 3 disables the field of view and
  // its override whatever that argument is, and the third argument disables all four controls.
  auto e = PhotometerEnables(2, true, false);
  EXPECT_TRUE(e.FoV && e.Override && e.GateTime && e.NumGates);
  EXPECT_FALSE(PhotometerEnables(2, false, false).FoV);
  e = PhotometerEnables(3, true, false);
  EXPECT_FALSE(e.FoV || e.Override);
  e = PhotometerEnables(2, true, true);
  EXPECT_FALSE(e.FoV || e.Override || e.GateTime || e.NumGates);
}

TEST(AcquisitionDialogs, ImagerEditReplacesTheEntryInPlace) {
  TestLog log;
  CAcquisitionList list;
  list.AddImagerAcquisition("A", "F", 0, 100, 1, 1, "", -1);
  list.AddImagerAcquisition("B", "F", 0, 200, 1, 1, "", -1);
  // The fields arrive as the dialog's texts and are turned into numbers when applied: "300" is the
  // exposure, "2x2" the factor 2 and "5" the EM gain.
  IMAGER_ACQUISITION_TEXTS t{"B2", "G", "300", "4", "2x2", "Low", "5", 1};
  EXPECT_EQ(ApplyImagerAcquisition(list, 1, t), 1);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetLabel(1), "B2");
  EXPECT_EQ(list.GetExposureText(1), "300");
  EXPECT_EQ(list.GetBinningText(1), "2x2");
  EXPECT_EQ(list.GetEMGain(1), 5);
  EXPECT_EQ(list.GetLabel(0), "A");
  // With -1 the same texts are appended as a third entry, at index 2.
  t.Label = "C";
  EXPECT_EQ(ApplyImagerAcquisition(list, -1, t), 2);
}

}  // namespace
