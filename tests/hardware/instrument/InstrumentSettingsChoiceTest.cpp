// What the instrument settings dialog decides: list contents, loading a
// record, the enable rules, the setpoint arithmetic and OK's validation.
#include "hardware/instrument/InstrumentSettingsChoice.h"

#include <gtest/gtest.h>

#include "hardware/instrument/InstrumentNames.h"

namespace {

// A multi-position Halden imager with a standard wheel on COM3 and an
// Omega controller on COM4.
INSTRUMENT_CHOICES Halden() {
  INSTRUMENT_CHOICES c;
  c.model = "Halden Imager";
  c.type = "Multi-Position";
  c.version = "Standard";
  c.instrumentPort = "COM3";
  c.filterPositions = "8";
  c.tempController = "Omega CNi32 Series";
  c.tempPort = "COM4";
  c.setpoint = "25.0";
  c.mode = "Heating & Cooling";
  c.camera = "Atik";
  return c;
}

// The smallest set of choices that validates: port, filter positions, temperature controller and
// camera keep their initial values.
INSTRUMENT_CHOICES SingleNone() {
  INSTRUMENT_CHOICES c;
  c.model = "Pellor Photometer";
  c.type = "Single Position";
  c.version = "None";
  return c;
}

TEST(InstrumentListsTest, EntriesInTableOrder) {
  // Each list starts with a prompt, which stands for "nothing chosen" throughout these tests. The
  // type decides the versions and filter positions, and the port numbers passed in decide the
  // ports.
  const auto l = MakeInstrumentLists(TYPE_MULTI, {1, 3});
  EXPECT_EQ(l.model,
            (std::vector<std::string>{kSelectModel, "Halden Imager", "Pellor-VF Photometer",
                                      "Pellor Photometer", "Kestle Imager", "Orrin Spectrograph"}));
  EXPECT_EQ(l.type,
            (std::vector<std::string>{kSelectConfiguration, "Single Position", "Multi-Position"}));
  EXPECT_EQ(l.version,
            (std::vector<std::string>{kSelectVersion, "Legacy (pre-2009)", "Standard", "Kestle"}));
  EXPECT_EQ(
      VersionEntries(TYPE_SINGLE),
      (std::vector<std::string>{kSelectVersion, "None", "Legacy Shutter Controller (pre-2009)",
                                "Shutter Controller v2.6 (2011-2014)", "Shutter Controller v3.0"}));
  // Without a type there is only the prompt, so no version can be chosen before the type.
  EXPECT_EQ(VersionEntries(TYPE_UNKNOWN), (std::vector<std::string>{kSelectVersion}));
  EXPECT_EQ(l.port, (std::vector<std::string>{kSelectPort, "COM1", "COM3"}));
  // This list opens with the same prompt as the port list, so kSelectPort also marks a missing
  // number of filter positions in the tests below.
  EXPECT_EQ(l.filterPositions, (std::vector<std::string>{kSelectPort, "6", "8"}));
  EXPECT_EQ(FilterPositionEntries(TYPE_SINGLE), (std::vector<std::string>{kSelectPort, "1"}));
  EXPECT_EQ(l.tempController,
            (std::vector<std::string>{kSelectTempController, "None", "Omega CNi32 Series",
                                      "Athena Legacy 16 Series", "Velmar Temp Controller"}));
  EXPECT_EQ(l.mode, (std::vector<std::string>{kSelectMode, "Heating", "Heating & Cooling"}));
  EXPECT_EQ(l.camera,
            (std::vector<std::string>{kSelectCamera, "None", "Atik", "Andor iKon", "Andor iXon",
                                      "Princeton Instruments", "QImaging", "ZWO ASI"}));
}

TEST(InstrumentChoicesTest, RecordSelectsItsTextsOrThePrompt) {
  _INSTRUMENT_SETTINGS s;
  s.Model = MODEL_HALDEN;
  s.Type = TYPE_MULTI;
  s.FilterWheelVersion = FW_STANDARD;
  s.NumberOfFilters = 7;  // not offered
  s.InstrumentCOMSettings.port = 3;
  s.TempControllerCOMSettings.port = 9;  // not present
  s.TempController = TC_ATHENA16;
  s.TemperatureMode = 2;
  // Shown with one decimal. 21.25 is exact in binary, so it is a true tie and goes to the even
  // digit, giving "21.2" and not "21.3".
  s.TempSetpoint1 = 21.25;
  const auto l = MakeInstrumentLists(s.Type, {1, 3});
  const auto c = LoadInstrumentChoices(s, l, CAMERA_ZWO);
  EXPECT_EQ(c.model, "Halden Imager");
  EXPECT_EQ(c.type, "Multi-Position");
  EXPECT_EQ(c.version, "Standard");
  EXPECT_EQ(c.instrumentPort, "COM3");
  EXPECT_EQ(c.tempPort, kSelectPort);
  EXPECT_EQ(c.filterPositions, kSelectPort);
  EXPECT_EQ(c.tempController, "Athena Legacy 16 Series");
  EXPECT_EQ(c.mode, "Heating");  // the Athena only heats, whatever is stored
  EXPECT_EQ(c.setpoint, "21.2");
  EXPECT_EQ(c.camera, "ZWO ASI");

  // The record is reused on purpose. Its wheel version and the 7 filters are still set, but a
  // single position takes its version from ShutterControllerVersion and shows "1" as its only
  // filter position.
  s.Type = TYPE_SINGLE;
  s.ShutterControllerVersion = 3;
  s.TempController = TC_CNI32;
  s.InstrumentCOMSettings.port = 0;
  const auto single = LoadInstrumentChoices(s, MakeInstrumentLists(s.Type, {1, 3}), CAMERA_NONE);
  EXPECT_EQ(single.version, "Shutter Controller v3.0");
  EXPECT_EQ(single.filterPositions, "1");
  EXPECT_EQ(single.instrumentPort, kSelectPort);
  // The stored mode is still 2, the value that showed "Heating" for the Athena; with the CNi32 it
  // selects its own entry.
  EXPECT_EQ(single.mode, "Heating & Cooling");
  EXPECT_EQ(single.camera, "None");
  // Type 5 belongs to no entry of the camera list and gives the prompt, unlike CAMERA_NONE, which
  // has the entry "None".
  EXPECT_EQ(LoadInstrumentChoices(_INSTRUMENT_SETTINGS{}, l, 5).camera, kSelectCamera);
}

TEST(InstrumentEnablesTest, ControlsFollowTheChoices) {
  // With nothing chosen even the type is disabled, as the controls open up step by step from the
  // model onwards.
  INSTRUMENT_CHOICES none;
  auto e = UpdateInstrumentEnables(none);
  EXPECT_FALSE(e.type);
  EXPECT_FALSE(e.version);
  EXPECT_EQ(e.cameraGroupText, "");
  EXPECT_FALSE(e.cameraVisible);

  e = UpdateInstrumentEnables(Halden());
  EXPECT_TRUE(e.complete && e.port && e.filterPositions && e.tempGroup && e.tempPort &&
              e.setpoint && e.mode && e.cameraVisible && e.camera);
  EXPECT_EQ(e.portGroupText, "2. Filterwheel");
  EXPECT_EQ(e.cameraGroupText, "4. Camera Settings");

  // The Athena offers no choice of mode, so only that control is disabled; port and setpoint stay
  // usable.
  INSTRUMENT_CHOICES athena = Halden();
  athena.tempController = "Athena Legacy 16 Series";
  e = UpdateInstrumentEnables(athena);
  EXPECT_TRUE(e.tempPort && e.setpoint);
  EXPECT_FALSE(e.mode);

  INSTRUMENT_CHOICES noTc = Halden();
  noTc.tempController = "None";
  e = UpdateInstrumentEnables(noTc);
  // The group stays enabled with "None" so that a controller can still be picked; only the
  // controls that depend on one are off.
  EXPECT_TRUE(e.tempGroup);
  EXPECT_FALSE(e.tempPort || e.setpoint || e.mode);

  e = UpdateInstrumentEnables(SingleNone());
  EXPECT_EQ(e.portGroupText, "2. Shutter Controller");
  EXPECT_FALSE(e.port);  // a single position without a shutter controller has no port
  EXPECT_FALSE(e.filterPositions || e.tempGroup || e.cameraVisible);
  EXPECT_EQ(e.cameraGroupText, "4. Additional Photometer Settings");

  // Taking back the version locks what comes after it, but not the type or the version itself. The
  // camera group stays visible while its control is disabled, so visibility does not wait for a
  // complete choice.
  INSTRUMENT_CHOICES partial = Halden();
  partial.version = kSelectVersion;
  e = UpdateInstrumentEnables(partial);
  EXPECT_TRUE(e.type && e.version && e.cameraVisible);
  EXPECT_FALSE(e.port || e.camera || e.complete);
}

TEST(InstrumentSetpointTest, StepsAndFocusLoss) {
  // Positions count tenths: 250 is 25.0, and one step up makes 251, shown as "25.1". The range
  // ends at 500 and -500, so a step beyond either end shows the limit again.
  EXPECT_EQ(SetpointForStep(250, 1), "25.1");
  EXPECT_EQ(SetpointForStep(500, 1), "50.0");
  EXPECT_EQ(SetpointForStep(-500, -1), "-50.0");
  struct Case {
    std::string typed, shown;
    // Text and position must agree after every correction: "60" is limited to "50.0" and 500.
    // Empty text goes back to 25.0, but text that is no number counts as 0, so "abc" does not get
    // the same value as an empty field.
    int position;
  } cases[] = {{"60", "50.0", 500},
               {"", "25.0", 250},
               {"-12.34", "-12.3", -123},
               {"-70", "-50.0", -500},
               {"abc", "0.0", 0}};
  for (const auto& c : cases) {
    // Fresh for each case, so a result left by the case before cannot pass for this one.
    std::string shown;
    int position = 0;
    SetpointOnFocusLoss(c.typed, shown, position);
    EXPECT_EQ(shown, c.shown) << c.typed;
    EXPECT_EQ(position, c.position) << c.typed;
  }
  EXPECT_EQ(SetpointPosition(23.0), 230);
  // 23.04 lies at 230.4 tenths and gives the whole position 230, so digits past the first decimal
  // are lost.
  EXPECT_EQ(SetpointPosition(23.04), 230);
}

TEST(InstrumentValidationTest, EachMissingChoiceIsRefusedInOrder) {
  struct Case {
    void (*change)(INSTRUMENT_CHOICES&);
    // Each case spoils one field of an otherwise complete choice, so the refusal can only come
    // from that field. The COM3 case picks a real port, but the one the filter wheel already uses.
    // The lambdas capture nothing, which lets them convert to plain function pointers.
    const char* message;
  } cases[] = {
      {[](INSTRUMENT_CHOICES& c) { c.model = kSelectModel; }, "Please enter an Instrument Model."},
      {[](INSTRUMENT_CHOICES& c) { c.type = kSelectConfiguration; },
       "Please enter an Instrument Type."},
      {[](INSTRUMENT_CHOICES& c) { c.version = kSelectVersion; },
       "Please enter an Instrument Version."},
      {[](INSTRUMENT_CHOICES& c) { c.instrumentPort = kSelectPort; },
       "Please select an Instrument COM port."},
      {[](INSTRUMENT_CHOICES& c) { c.filterPositions = kSelectPort; },
       "Please select the Number of Filter Positions."},
      {[](INSTRUMENT_CHOICES& c) { c.tempController = kSelectTempController; },
       "Please enter a Temperature Controller Type."},
      {[](INSTRUMENT_CHOICES& c) { c.tempPort = kSelectPort; },
       "Please select a Temperature Controller COM port."},
      {[](INSTRUMENT_CHOICES& c) { c.tempPort = "COM3"; },
       "Temperature Controller COM port must be different from Instrument COM port."},
      {[](INSTRUMENT_CHOICES& c) { c.mode = kSelectMode; },
       "Please enter a Temperature Controller Operating Mode."},
  };
  for (const auto& c : cases) {
    INSTRUMENT_CHOICES choices = Halden();
    c.change(choices);
    _INSTRUMENT_SETTINGS result;
    // A marker: an accepted choice would replace it with MODEL_HALDEN, so finding 99 afterwards
    // proves that the result was not touched.
    result.Model = 99;
    const auto refusal = ValidateInstrumentChoices(choices, _INSTRUMENT_SETTINGS{}, result);
    EXPECT_EQ(refusal.message, c.message);
    EXPECT_EQ(result.Model, 99) << "a refusal leaves the result alone";
  }
}

TEST(InstrumentValidationTest, TextsThatDoNotScanAreLogged) {
  _INSTRUMENT_SETTINGS result;
  INSTRUMENT_CHOICES c = Halden();
  // Not the prompt, so it counts as a selection and is refused only when the number is read; a
  // digit without the "COM" prefix is not enough. The refusal carries a message for the user and a
  // log text that quotes the entry.
  c.instrumentPort = "PORT3";
  auto r = ValidateInstrumentChoices(c, {}, result);
  EXPECT_EQ(r.message,
            "Error parsing instrument COM port. Contact Velmar Verizireda for assistance.");
  EXPECT_EQ(r.logError,
            "CInstrumentSettingsDlg::ValidateAndSaveSelections() Error parsing instrument COM "
            "port. \"PORT3\"");
  // Starts again from the full choice, since the bad port would otherwise be refused before the
  // filter positions are read.
  c = Halden();
  c.filterPositions = "x";
  r = ValidateInstrumentChoices(c, {}, result);
  EXPECT_EQ(r.message,
            "Error parsing number of filters. Contact Velmar Verizireda for assistance.");
  EXPECT_EQ(r.logError,
            "CInstrumentSettingsDlg::ValidateAndSaveSelections() Error parsing number of filter "
            "positions. \"x\"");
  c = Halden();
  c.tempPort = "COMx";
  r = ValidateInstrumentChoices(c, {}, result);
  EXPECT_EQ(r.message,
            "Error parsing instrument COM port. Contact Velmar Verizireda for assistance.");
  EXPECT_NE(r.logError.find("Error parsing temperature controller COM port. \"COMx\""),
            std::string::npos);
}

TEST(InstrumentValidationTest, BuildsTheRecord) {
  _INSTRUMENT_SETTINGS edited;
  // Values that differ from those chosen in the dialog, to show which fields validation replaces
  // and which it takes over.
  edited.TempSetpoint1 = 20.0;
  edited.TempSetpoint2 = 20.5;
  edited.InstrumentCOMSettings.baud = 19200;
  _INSTRUMENT_SETTINGS r;
  // The refusal converts to false when the choices are accepted, so ASSERT_FALSE here means
  // success.
  ASSERT_FALSE(ValidateInstrumentChoices(Halden(), edited, r));
  EXPECT_EQ(r.Model, MODEL_HALDEN);
  EXPECT_EQ(r.Type, TYPE_MULTI);
  EXPECT_EQ(r.FilterWheelVersion, FW_STANDARD);
  // The dialog has no motor choice; the value follows from the controller version: 2 for the
  // standard wheel here, 3 for the legacy wheel and 0 for the Kestle wheel below.
  EXPECT_EQ(r.Motor, 2);
  EXPECT_EQ(r.NumberOfFilters, 8);
  EXPECT_EQ(r.InstrumentCOMSettings.port, 3);
  EXPECT_EQ(r.InstrumentCOMSettings.baud, 19200);  // the rest of the port settings kept
  EXPECT_EQ(r.TempControllerCOMSettings.port, 4);
  EXPECT_EQ(r.TempController, TC_CNI32);
  EXPECT_EQ(r.TemperatureMode, TEMPMODE_HEAT_COOL);
  EXPECT_DOUBLE_EQ(r.TempSetpoint1, 25.0);
  // The second setpoint moves with the first and lands 0.5 above it: the new 25.0 gives 25.5, and
  // the edited 20.5 is not kept.
  EXPECT_DOUBLE_EQ(r.TempSetpoint2, 25.5);
  EXPECT_EQ(r.ValidSettings, 1);

  INSTRUMENT_CHOICES legacy = Halden();
  legacy.version = "Legacy (pre-2009)";
  legacy.tempController = "Athena Legacy 16 Series";
  legacy.mode = "Heating";
  ASSERT_FALSE(ValidateInstrumentChoices(legacy, edited, r));
  EXPECT_EQ(r.Motor, 3);
  EXPECT_EQ(r.TemperatureMode, TEMPMODE_HEAT);

  // A Kestle wheel and its controller share one line.
  INSTRUMENT_CHOICES kestle = Halden();
  kestle.model = "Kestle Imager";
  kestle.version = "Kestle";
  kestle.tempPort = "COM3";
  // Equal ports are accepted here, although the same COM3 pair is refused for the Halden with its
  // standard wheel.
  ASSERT_FALSE(ValidateInstrumentChoices(kestle, edited, r));
  EXPECT_EQ(r.Motor, 0);
  EXPECT_EQ(r.TempControllerCOMSettings.port, 3);

  // Without a temperature controller port, mode and setpoints stay.
  INSTRUMENT_CHOICES noTc = Halden();
  noTc.tempController = "None";
  noTc.tempPort = kSelectPort;
  noTc.mode = kSelectMode;
  noTc.setpoint = "40";
  // The prompts left in port and mode do not refuse the choice when there is no controller, and
  // the typed "40" is ignored. The 23.0, 23.5 and port 1 below come from the default record passed
  // in as the edited one.
  ASSERT_FALSE(ValidateInstrumentChoices(noTc, _INSTRUMENT_SETTINGS{}, r));
  EXPECT_EQ(r.TempController, TC_NONE);
  EXPECT_DOUBLE_EQ(r.TempSetpoint1, 23.0);
  EXPECT_DOUBLE_EQ(r.TempSetpoint2, 23.5);
  EXPECT_EQ(r.TempControllerCOMSettings.port, 1);

  // A single position without a shutter controller needs no port.
  ASSERT_FALSE(ValidateInstrumentChoices(SingleNone(), _INSTRUMENT_SETTINGS{}, r));
  EXPECT_EQ(r.Type, TYPE_SINGLE);
  EXPECT_EQ(r.ShutterControllerVersion, SC_NONE);
  // Set without the user picking a number of positions; port 1 below is likewise just the value of
  // the default record.
  EXPECT_EQ(r.NumberOfFilters, 1);
  EXPECT_EQ(r.Motor, 0);
  EXPECT_EQ(r.InstrumentCOMSettings.port, 1);
}

TEST(InstrumentValidationTest, WhatTheDialogDoesNotShowIsKept) {
  // The record the dialog was opened with (or a detection supplied).
  _INSTRUMENT_SETTINGS edited;
  edited.FirmwareVersion = "5.20";
  edited.FilterSize = "2 inch";
  edited.Shutter = 3;
  edited.ProcessingIntelligence = 2;
  edited.SupportsReport = 1;
  // The zoom lens values are carried over here as well; new ones enter the record only through
  // ApplyPellorBlock, which runs after this validation.
  edited.ZLCSettings.MaxSpeed = 100;
  edited.ZLCSettings.FocusPosition = 4321;
  _INSTRUMENT_SETTINGS r;
  ASSERT_FALSE(ValidateInstrumentChoices(Halden(), edited, r));
  EXPECT_EQ(r.FirmwareVersion, "5.20");
  EXPECT_EQ(r.FilterSize, "2 inch");
  EXPECT_EQ(r.Shutter, 3);
  EXPECT_EQ(r.ProcessingIntelligence, 2);
  EXPECT_EQ(r.SupportsReport, 1);
  EXPECT_EQ(r.ZLCSettings.MaxSpeed, 100);
  EXPECT_EQ(r.ZLCSettings.FocusPosition, 4321);
}

TEST(InstrumentValidationTest, ZoomLensPortIsComparedWithThePortsInUse) {
  _INSTRUMENT_SETTINGS r;
  INSTRUMENT_CHOICES vf = Halden();
  vf.model = "Pellor-VF Photometer";
  vf.tempController = "None";
  vf.tempPort = kSelectPort;
  // Fills the record first, because the zoom lens port is compared with the ports stored in it.
  ASSERT_FALSE(ValidateInstrumentChoices(vf, _INSTRUMENT_SETTINGS{}, r));
  _ZLC_SETTINGS page;
  page.ZLCFile = "/cal/lens.cal";
  // The unset temperature-controller port is 1, but no controller uses it.
  page.COMSettings.port = 1;
  EXPECT_FALSE(ApplyPellorBlock(page, r));
  EXPECT_EQ(r.ZLCSettings.ZLCFile, "/cal/lens.cal");
  // COM3 is the filter wheel's port, so the page is refused whether or not there is a temperature
  // controller.
  page.COMSettings.port = 3;
  EXPECT_EQ(ApplyPellorBlock(page, r).message, "Zoom Lens Controller COM port must be unique.");

  vf = Halden();
  vf.model = "Pellor-VF Photometer";
  // Validates again so that the record now holds a controller on COM4. That makes port 4 a clash,
  // while 5 is used by neither device.
  ASSERT_FALSE(ValidateInstrumentChoices(vf, _INSTRUMENT_SETTINGS{}, r));
  page.COMSettings.port = 4;
  EXPECT_EQ(ApplyPellorBlock(page, r).message, "Zoom Lens Controller COM port must be unique.");
  page.COMSettings.port = 5;
  EXPECT_FALSE(ApplyPellorBlock(page, r));
}

}  // namespace
