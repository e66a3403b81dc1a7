/*
 * Checks the logic behind the calibration hardware dialog without any window. A state of flags
 * decides which controls are enabled, small functions clamp values and turn them into field texts,
 * and the OK check turns a form into a choice only if every part passes. The radiance text comes
 * from loading a sphere file and then reading the ammeter through a rig. That part runs against a
 * scripted fake for the failures and against the real class for the arithmetic and the reasons for
 * refusing a file.
 */
#include "photometry/calibration/CalibrationHardware.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "photometry/calibration/CalibrationTestKit.h"
#include "support/FakeIntegratingSphere.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The states are written as bools by position, so moving a member of CalibrationHardwareState
// changes what each row means while the code still compiles. Neighbouring states differ in few
// flags, which shows what a flag controls.
TEST(CalibrationHardwareEnabling, FollowsTheTable) {
  using S = CalibrationHardwareState;
  auto on = [](S s) { return CalibrationHardwareEnabling(s); };
  // Nothing works without the sphere.
  auto off = on(S{false, true, false, true, false, false, true, true});
  EXPECT_FALSE(off.findAttenuator || off.connect || off.attenuatorMoves || off.customPosition ||
               off.position || off.powerSupplyList || off.lampSettings || off.readouts ||
               off.lampOff || off.ammeterAndFile || off.radiance);

  auto idle = on(S{true, false, false, false, false, false, false, false});
  EXPECT_TRUE(idle.findAttenuator);
  EXPECT_TRUE(idle.connect);
  EXPECT_FALSE(idle.attenuatorMoves);
  EXPECT_FALSE(idle.position);
  EXPECT_TRUE(idle.powerSupplyList);
  EXPECT_FALSE(idle.lampSettings);
  EXPECT_TRUE(idle.ammeterAndFile);
  EXPECT_FALSE(idle.radiance);

  auto ready = on(S{true, true, false, true, false, false, true, false});
  EXPECT_FALSE(ready.findAttenuator);
  EXPECT_FALSE(ready.connect);
  EXPECT_TRUE(ready.attenuatorMoves);
  EXPECT_FALSE(ready.customPosition);
  EXPECT_TRUE(ready.position);
  EXPECT_TRUE(ready.lampSettings);
  EXPECT_TRUE(ready.readouts);
  EXPECT_FALSE(ready.lampOff);
  EXPECT_TRUE(ready.radiance);
  // Only the last flag differs from the ready state, so that flag alone unlocks the custom
  // position.
  EXPECT_TRUE(on(S{true, true, false, true, false, false, true, true}).customPosition);

  auto moving = on(S{true, true, true, true, false, false, false, true});
  EXPECT_FALSE(moving.attenuatorMoves);
  EXPECT_FALSE(moving.customPosition);
  EXPECT_TRUE(moving.position);

  auto lit = on(S{true, true, false, true, true, false, false, false});
  EXPECT_FALSE(lit.powerSupplyList);
  EXPECT_FALSE(lit.lampSettings);
  EXPECT_TRUE(lit.lampOff);
  // Only the sixth flag differs from the lit state, and it takes away the one lamp control that
  // was left, switching off.
  auto ramping = on(S{true, true, false, true, true, true, false, false});
  EXPECT_FALSE(ramping.lampOff);
  EXPECT_FALSE(ramping.powerSupplyList);
  EXPECT_TRUE(ramping.readouts);
}

TEST(CalibrationHardwareFields, ClampsAndTexts) {
  // The field stops at 0.833, so 1.5 is cut down to it, while 0.5 passes. No value at all shows as
  // zero.
  EXPECT_EQ(CurrentFieldText(1.5), "0.833");
  EXPECT_EQ(CurrentFieldText(0.5), "0.500");
  EXPECT_EQ(CurrentFieldText(std::nullopt), "0.000");
  EXPECT_EQ(VoltageFieldText(12.0), "12.000");
  EXPECT_EQ(VoltageFieldText(std::nullopt), "0.000");
  EXPECT_EQ(SecondsFieldText(""), "0");
  EXPECT_EQ(SecondsFieldText("35"), "35");
  struct Case {
    double typed;
    // The spin control counts tenths: 612.34 becomes 6123 and shows as 612.3. Values are first
    // held between 300 and 900, so 250 gives 3000 and 950 gives 9000.
    int spin;
    const char* text;
  } cases[] = {
      {250, 3000, "300.0"}, {612.34, 6123, "612.3"}, {950, 9000, "900.0"}, {550, 5500, "550.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto f = WavelengthFromValue(c.typed);
    EXPECT_EQ(f.spin, c.spin);
    EXPECT_EQ(f.text, c.text);
  }
  EXPECT_EQ(WavelengthSpinText(5501), "550.1");
  // -9999.99 is the value that marks a failed reading, so it must become words and never a number
  // with a unit.
  EXPECT_EQ(RadianceText(-9999.99), "Error Reading Ammeter");
  EXPECT_EQ(RadianceText(1.2345e-3), "1.234e-03 \u03BCW/cm\u00B2 \u2219 sr \u2219 nm");
  EXPECT_EQ(ClampAperture(-5, 54500), 0);
  EXPECT_EQ(ClampAperture(60000, 54500), 54500);
  // A negative maximum must not pull the result below 0.
  EXPECT_EQ(ClampAperture(100, -1), 0);
}

TEST(CalibrationHardwareProgress, StepsAsTheBarsDo) {
  // The attenuator bar moves by 1 and starts again at 0 after 100. The lamp bar moves by 10 and
  // stays at 100, so 95 gives 100 and not 105.
  struct Case {
    int value, attenuator, lamp;
  } cases[] = {{0, 1, 10}, {50, 51, 60}, {95, 96, 100}, {99, 100, 100}, {100, 0, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(StepAttenuatorProgress(c.value), c.attenuator);
    EXPECT_EQ(StepLampProgress(c.value), c.lamp);
  }
  // The lamp bar needs ten steps of 10, so each lasts a tenth of the total time: 45 s / 10 = 4500
  // ms.
  EXPECT_EQ(LampProgressPeriodMs(35 + 10), 4500);
  EXPECT_EQ(LampProgressPeriodMs(2), 200);
  // Without any ramp or settling time the period must still be above zero, as it would otherwise
  // be no usable timer interval.
  EXPECT_GT(LampProgressPeriodMs(0), 0);
  EXPECT_GT(LampProgressPeriodMs(-3), 0);
}

// Builds a form that passes every check, so a test needs to spoil only what it is about.
struct OkFixture {
  TempDir dir;
  CalibrationHardwareForm form;
  OkFixture() {
    WriteFile(dir / "SpecRadCal.cal", calibration_test::SphereFile{}.Text());
    calibration_test::SphereFile bad;
    // One row short: a table ending at 779 has 400 rows where the wavelength range needs 401.
    bad.lastRow = 779;
    WriteFile(dir / "bad.cal", bad.Text());
    form.lightSource = kCalLightSphereOptics;
    form.portSelected = true;
    form.vaSettings.port = 4;
    form.customMaximum = 54500;
    form.powerSupply = std::make_pair(std::string("HP Power Supply"), int16_t{5});
    form.mode = "Constant Current";
    form.voltage = 12.0;
    form.current = 0.8;
    form.ramp = 35;
    form.stabilize = 10;
    form.ammeter = std::make_pair(std::string("Keithley Ammeter"), int16_t{14});
    form.calFilePath = (dir / "SpecRadCal.cal").string();
  }
};

TEST(CalibrationHardwareOk, ChecksInOrderAndStoresAllOrNothing) {
  OkFixture f;
  // Old values that differ from those in the form, so that even a partly written choice would show
  // after a refusal.
  CalibrationHardwareChoice before;
  before.LightSource = kCalLightNone;
  before.PSID = "old";
  before.VAMaxSteps = 7;
  struct Case {
    const char* name;
    // Some changes also break a later field, such as the power supply in the "no port" row. The
    // message must still be that of the earlier check.
    std::function<void(CalibrationHardwareForm&)> change;
    std::string message;
  } cases[] = {
      {"no port",
       [](auto& x) {
         x.portSelected = false;
         x.powerSupply.reset();
       },
       "No Variable Attenutator COM port selected!"},
      {"no supply", [](auto& x) { x.powerSupply.reset(); }, "No Power Supply Device selected!"},
      {"no mode",
       [](auto& x) {
         x.mode.clear();
         x.ammeter.reset();
       },
       "No Power Supply Mode selected!"},
      {"no ammeter", [](auto& x) { x.ammeter.reset(); }, "No Ammeter Device selected!"},
      {"missing file", [&](auto& x) { x.calFilePath = (f.dir / "none.cal").string(); },
       "Couldn't open the calibration file: No such file or directory"},
      {"invalid file", [&](auto& x) { x.calFilePath = (f.dir / "bad.cal").string(); },
       "Calibration file is not a valid SphereOptics Cal File!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CalibrationHardwareForm form = f.form;
    c.change(form);
    CalibrationHardwareChoice choice = before;
    std::string message;
    EXPECT_EQ(ValidateCalibrationHardware(form, choice, message), HardwareOk::Refused);
    EXPECT_EQ(message, c.message);
    // Nothing of the refused OK reaches the settings.
    EXPECT_EQ(choice.LightSource, kCalLightNone);
    EXPECT_EQ(choice.PSID, "old");
    EXPECT_EQ(choice.VAMaxSteps, 7);
  }
  CalibrationHardwareChoice choice = before;
  std::string message;
  ASSERT_EQ(ValidateCalibrationHardware(f.form, choice, message), HardwareOk::Store);
  EXPECT_EQ(choice.LightSource, kCalLightSphereOptics);
  EXPECT_EQ(choice.VASettings.port, 4);
  EXPECT_EQ(choice.VAMaxSteps, 54500);
  EXPECT_EQ(choice.PSAddr, 5);
  EXPECT_EQ(choice.PSID, "HP Power Supply");
  EXPECT_EQ(choice.PSMode, "Constant Current");
  EXPECT_EQ(choice.PSCurrent, 0.8);
  EXPECT_EQ(choice.PSRamp, 35);
  EXPECT_EQ(choice.AmmeterAddr, 14);
  EXPECT_EQ(choice.AmmeterID, "Keithley Ammeter");
  EXPECT_EQ(choice.CalFilePath, f.form.calFilePath);

  // A stored Windows path of the file is checked as the rig loads it, and
  // kept as it was written.
  CalibrationHardwareForm windows = f.form;
  // Drive and backslashes are laid over the real path, so the file is found only if both are
  // undone before it is opened.
  std::string drive = "C:" + f.form.calFilePath;
  std::replace(drive.begin(), drive.end(), '/', '\\');
  windows.calFilePath = drive;
  choice = before;
  EXPECT_EQ(ValidateCalibrationHardware(windows, choice, message), HardwareOk::Store) << message;
  EXPECT_EQ(choice.CalFilePath, drive);

  // Without a light source the rest of the form is not checked, and an otherwise empty form can be
  // stored. A light source of 0 is neither stored nor refused.
  CalibrationHardwareForm none;
  none.lightSource = kCalLightNone;
  choice = CalibrationHardwareChoice{};
  EXPECT_EQ(ValidateCalibrationHardware(none, choice, message), HardwareOk::Store);
  EXPECT_EQ(choice.LightSource, kCalLightNone);
  none.lightSource = 0;
  EXPECT_EQ(ValidateCalibrationHardware(none, choice, message), HardwareOk::Nothing);
}

TEST(CalibrationHardwareRadiance, ReadsThroughTheRig) {
  testing_support::FakeIntegratingSphere rig;
  EXPECT_EQ(CalculateRadianceText(rig, 14, "/x.cal", 550.0), RadianceText(1.23e-1));
  // A scripted answer serves one call. The load fails here and works again in the next step, where
  // the reading gives the error value instead.
  rig.Script("LoadCalibrationFile", {FALSE});
  EXPECT_EQ(CalculateRadianceText(rig, 14, "/x.cal", 550.0), "Error opening cal file.");
  rig.Script("ReadRadiance", {-9999.99});
  EXPECT_EQ(CalculateRadianceText(rig, 14, "/x.cal", 550.0), "Error Reading Ammeter");
  CIntegratingSphere real;
  TempDir dir;
  WriteFile(dir / "s.cal", calibration_test::SphereFile{}.Text());
  real.InitGPIB();
  // 1.23e-4 A / 0.8 x 5.5 at 550 nm.
  EXPECT_EQ(CalculateRadianceText(real, 14, (dir / "s.cal").string(), 550.0),
            RadianceText(1.23e-4 / 0.8 * 5.5));
}

// A sphere file that cannot be read says so; one that opens but holds no
// usable table is refused, and the read-out says why.
TEST(CalibrationHardwareRadiance, ARefusedSphereFileSaysWhy) {
  TempDir dir;
  std::string nan = calibration_test::SphereFile{}.Text();
  // Both line breaks are part of the search, so only the whole row "500 5" matches; the + 1 keeps
  // the first break, and 5 is the length of the row.
  nan.replace(nan.find("\n500 5\n") + 1, 5, "500 nan");
  calibration_test::SphereFile shortTable;
  shortTable.lastRow = 779;
  const struct {
    const char* name;
    std::string text;  // empty: no file
    std::string shown;
  } cases[] = {
      {"no file", "", "Error opening cal file."},
      {"no finite value", nan, "Cal file refused: no finite value at 500 nm."},
      {"a row short", shortTable.Text(),
       "Cal file refused: 400 table rows where StartWL to StopWL needs 401."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + ".cal");
    // The path of the first row is never written, which makes the load fail at opening.
    if (!c.text.empty()) WriteFile(path, c.text);
    CIntegratingSphere real;
    real.InitGPIB();
    // The reading is asked for at 550 nm although the bad value sits at 500 nm: the whole table is
    // checked, not just the wavelength in use.
    EXPECT_EQ(CalculateRadianceText(real, 14, path.string(), 550.0), c.shown);
  }
}

}  // namespace
