/*
 * Checks the calibration file parser through real files. The tests take a list of good keys,
 * change or remove some, write the text to a temporary folder, parse it and compare the filled
 * record with the exact messages in their order. What the parser accepts also depends on the
 * context: the configured camera type, the PICam object and the path of the zoom lens table must
 * be set before the parse. In the message tables an empty list goes with TRUE and a message with
 * FALSE, except for the missing PBC_setting of an iKon, which is only a note.
 */
#include "photometry/calibration/CalFile.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "photometry/calibration/CalibrationTestKit.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;
using namespace calibration_test;

// Each parse gets a fresh CCalFile on the fixture's own context, so a test changes the context
// between calls and needs no other reset. The three short methods differ only in the record type
// and in the member function they pass to Run.
struct Fixture {
  TempDir dir;
  FakeContext context;

  // The parse step comes in as a pointer to a member function, so one path of write, open and
  // parse serves both record types. The default file name matters: the ReadsEveryKey tests expect
  // it back without .cal as the record's Name.
  template <typename Record, typename Parse>
  BOOL Run(const std::string& text, Record& record, Lines& messages, Parse parse,
           const char* name = "filter1_ppu.cal") {
    WriteFile(dir / name, text);
    CCalFile file(context);
    // ASSERT_TRUE cannot be used here, because it returns without a value and Run returns BOOL. A
    // failed open is therefore recorded and the parse still runs.
    EXPECT_TRUE(file.Open((dir / name).string()));
    // A parse must replace the caller's list, not add to it. The tests compare whole lists, so a
    // parser that only appended would leave this entry in front and fail them.
    messages = {"left over"};
    return (file.*parse)(record, &messages);
  }
  BOOL Photometer(const std::string& text, _CRVCAL_PELLORVF_PHOTOMETER_STRUCT& r, Lines& m) {
    return Run(text, r, m, &CCalFile::ParsePhotometer);
  }
  BOOL Zoom(const std::string& text, _CRVCAL_PELLORVF_PHOTOMETER_STRUCT& r, Lines& m) {
    return Run(text, r, m, &CCalFile::ParseZoomPhotometer);
  }
  BOOL Imager(const std::string& text, _CRVCAL_HALDEN_STRUCT& r, Lines& m) {
    return Run(text, r, m, &CCalFile::ParseImager);
  }
};

TEST(CalFilePhotometer, ReadsEveryKey) {
  Fixture f;
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
  Lines m;
  // Stops at a refused parse, as the field checks below would only bury the cause; the printed
  // messages name the key at fault.
  ASSERT_EQ(f.Photometer(CalText(kPhotometerKeys), r, m), TRUE) << testing::PrintToString(m);
  EXPECT_EQ(m, Lines{});
  EXPECT_EQ(r.Name, "filter1_ppu");
  EXPECT_EQ(r.OutputSubdir, "ppu");
  EXPECT_EQ(r.ExposureIdentifier, "ms_");
  EXPECT_EQ(r.DarkIdentifier, "_dark");
  EXPECT_EQ(r.FovIdentifier, "_fov");
  EXPECT_EQ(r.StrIdentifier, "_ppu");
  EXPECT_EQ(r.PhotometerLocIdentifier, "_loc");
  EXPECT_EQ(r.LbsIdentifier, "_lbs");
  EXPECT_EQ(r.ExposureFormat, 4);
  EXPECT_EQ(r.LbsFormat, 5);
  EXPECT_EQ(r.PosFormat, 2);
  EXPECT_EQ(r.FovFormat, 4);
  EXPECT_EQ(r.FovUnits, "mDeg");
  // The key holds 12500 with the unit mDeg and the record holds degrees: 12500 / 1000 = 12.5.
  EXPECT_EQ(r.Fov, 12.5);
  EXPECT_EQ(r.FilterLabel, "F630");
  // ExpTime keeps the number as written, while GateIndex is found from that number together with
  // the unit in exposure_identifier.
  EXPECT_EQ(r.ExpTime, 100);
  EXPECT_EQ(r.GateIndex, 12);  // 100 ms
  EXPECT_EQ(r.NumExp, 50);
  EXPECT_EQ(r.LbsSetting, 20000);
  EXPECT_EQ(r.SerialNumber, "SN042");
  EXPECT_EQ(r.Pos, 3);
  EXPECT_EQ(r.ShutterPos, 1);
  EXPECT_EQ(r.AddFilenameDescriptor, "_bench");
  EXPECT_EQ(r.LampPower, TRUE);
  EXPECT_EQ(r.InstrumentType, 0);  // the caller's to set
  EXPECT_EQ(r.RunFilePath, "");
}

// Rows with no messages mark what is still accepted, such as LBS_setting 54500, next to the first
// value that is refused, 54501. For the exposure, 5000 s is 5,000,000,000 microseconds, more than
// 32 bits can hold, while 10 s is 10,000,000 and has a gate. Units and filter labels are compared
// with their letter case, so mdeg and f630 are refused.
TEST(CalFilePhotometer, MessagesOfEveryRule) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    // Keys left out of the text altogether. That is reported as not found, which is a different
    // message from the one for a bad value.
    std::set<std::string> removed;
    // A unit is judged only if its number is present. Without FOV and exp_time the units "x" pass
    // unremarked, but a missing fov_units beside a present FOV gives two messages: the key is not
    // found, and its empty text is invalid.
    Lines messages;
  } cases[] = {
      {"us_ 1000 is the 1 ms gate", {{"exposure_identifier", "us_"}, {"exp_time", "1000"}}, {}, {}},
      {"s_ 10 is the longest gate", {{"exposure_identifier", "s_"}, {"exp_time", "10"}}, {}, {}},
      {"3 ms is no gate time", {{"exp_time", "3"}}, {}, {"Invalid exp_time detected! (\"3\")"}},
      {"5000 s does not fit 32 bits",
       {{"exposure_identifier", "s_"}, {"exp_time", "5000"}},
       {},
       {"Invalid exp_time detected! (\"5000\")"}},
      {"unknown exposure unit",
       {{"exposure_identifier", "min_"}},
       {},
       {"Invalid exposure_identifier detected! (\"min_\")",
        "Invalid exp_time detected! (\"100\")"}},
      {"units in the wrong case",
       {{"fov_units", "mdeg"}},
       {},
       {"Invalid fov_units detected! (\"mdeg\")"}},
      {"no units",
       {},
       {"fov_units"},
       {"Key \"fov_units\" not found.", "Invalid fov_units detected! (\"\")"}},
      {"unknown filter",
       {{"filter_label", "f630"}},
       {},
       {"Invalid filter_label detected! (\"f630\")"}},
      {"lamp neither on nor off",
       {{"lamp_power", "1"}},
       {},
       {"Invalid lamp_power parameter! (\"1\")"}},
      {"no gates", {{"num_exp", "0"}}, {}, {"Invalid num_exp parameter! (\"0\")"}},
      {"negative gates", {{"num_exp", "-1"}}, {}, {"Invalid num_exp parameter! (\"-1\")"}},
      {"attenuator beyond its end",
       {{"LBS_setting", "54501"}},
       {},
       {"Invalid LBS_setting parameter! (\"54501\")"}},
      {"attenuator at its ends", {{"LBS_setting", "54500"}}, {}, {}},
      {"attenuator below 0",
       {{"LBS_setting", "-1"}},
       {},
       {"Invalid LBS_setting parameter! (\"-1\")"}},
      {"absurd digits",
       {{"exposure_format", "33"}, {"fov_format", "-1"}},
       {},
       {"Invalid exposure_format parameter! (\"33\")", "Invalid fov_format parameter! (\"-1\")"}},
      {"missing keys",
       {},
       {"output_subdir", "num_exp", "lamp_power"},
       {"Key \"output_subdir\" not found.", "Key \"num_exp\" not found.",
        "Key \"lamp_power\" not found."}},
      {"missing FOV and exp_time",
       {{"exposure_identifier", "x"}, {"fov_units", "x"}},
       {"FOV", "exp_time"},
       {"Key \"FOV\" not found.", "Key \"exp_time\" not found."}},
  };
  for (const auto& c : cases) {
    Fixture f;
    _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
    Lines m;
    BOOL ok = f.Photometer(CalText(kPhotometerKeys, c.changes, c.removed), r, m);
    // None of these rows holds a mere note, so the expected result follows from the list and needs
    // no column of its own.
    EXPECT_EQ(ok, c.messages.empty() ? TRUE : FALSE) << c.name;
    EXPECT_EQ(m, c.messages) << c.name;
  }
}

// Text after a number is ignored, and text without digits counts as 0, both without a message. "12
// gates" gives 12, "+7" gives 7 and "x" gives 0. Pos has no range that excludes 0, so the last one
// passes.
TEST(CalFilePhotometer, NumbersAreReadByTheirLeadingDigits) {
  Fixture f;
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
  Lines m;
  ASSERT_EQ(f.Photometer(CalText(kPhotometerKeys, {{"num_exp", "12 gates"},
                                                   {"pos", "x"},
                                                   {"shutter_pos", "+7"},
                                                   {"fov_units", "Deg"},
                                                   {"FOV", "1.25e1 deg"},
                                                   {"exp_time", "0100"}}),
                         r, m),
            TRUE)
      << testing::PrintToString(m);
  EXPECT_EQ(r.NumExp, 12);
  EXPECT_EQ(r.Pos, 0);
  EXPECT_EQ(r.ShutterPos, 7);
  // The unit is Deg here, so 1.25e1 is stored unscaled. The exponent has to be read as part of the
  // number, or the result would be 1.25.
  EXPECT_EQ(r.Fov, 12.5);
  // A leading zero does not mean octal: "0100" is 100 and finds the same gate as in ReadsEveryKey,
  // where an octal reading would give 64.
  EXPECT_EQ(r.GateIndex, 12);
}

// An empty file opens normally and fails only for its keys. The parse does not stop at the first
// missing one, and no unit, gate or range message joins the list, since there is no value to
// judge.
TEST(CalFilePhotometer, AnEmptyFileListsEveryKey) {
  Fixture f;
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
  Lines m;
  EXPECT_EQ(f.Photometer("", r, m), FALSE);
  Lines expected;
  // The messages are expected in the order of kPhotometerKeys, so the order in which the parser
  // asks for its keys and the order of that list have to change together.
  for (const auto& [key, value] : kPhotometerKeys)
    expected.push_back("Key \"" + key + "\" not found.");
  EXPECT_EQ(m, expected);
}

// The zoom variant applies the photometer rules and then looks for the field of view, in degrees,
// in the first column of the table at zlcPath. 12500 mDeg becomes 12.5 and is listed; 12.5009 is
// 0.0009 away and passes; 12.502 is 0.002 away and is refused. The message quotes the text of the
// key, not the converted number, which is why a bad unit shows "12500".
TEST(CalFilePhotometer, TheZoomPhotometerNeedsACalibratedFieldOfView) {
  Fixture f;
  WriteFile(f.dir / "zlc.cal", "10.0 900\n12.5 700\n20.0 300\n");
  // The same table without its last row: three points can be parsed, two cannot.
  WriteFile(f.dir / "short.cal", "10.0 900\n12.5 700\n");
  struct Case {
    const char* name;
    std::string zlc;
    std::map<std::string, std::string> changes;
    Lines messages;
  } cases[] = {
      {"12500 mDeg is listed", "zlc.cal", {}, {}},
      {"within a thousandth", "zlc.cal", {{"fov_units", "Deg"}, {"FOV", "12.5009"}}, {}},
      {"two thousandths away",
       "zlc.cal",
       {{"fov_units", "Deg"}, {"FOV", "12.502"}},
       {"Invalid FOV detected (\"12.502\")"}},
      {"a bad unit gives 0, which is not listed",
       "zlc.cal",
       {{"fov_units", "deg"}},
       {"Invalid fov_units detected! (\"deg\")", "Invalid FOV detected (\"12500\")"}},
      {"no file", "missing.cal", {}, {"Error opening ZLC calibration file (\"$/missing.cal\")"}},
      {"too few points", "short.cal", {}, {"Error parsing ZLC calibration file (\"$/short.cal\")"}},
  };
  for (const auto& c : cases) {
    // The fixture with its two tables is shared by all rows, so the path has to be set again for
    // each one before the parse.
    f.context.zlcPath = (f.dir / c.zlc).string();
    Lines expected;
    // A $ in an expected message stands for the temporary folder, which is known only at run time.
    // The text is taken by value because the row itself is const.
    for (std::string text : c.messages) {
      if (size_t at = text.find('$'); at != std::string::npos)
        text.replace(at, 1, f.dir.path().string());
      expected.push_back(text);
    }
    _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
    Lines m;
    BOOL ok = f.Zoom(CalText(kPhotometerKeys, c.changes), r, m);
    EXPECT_EQ(ok, expected.empty() ? TRUE : FALSE) << c.name;
    EXPECT_EQ(m, expected) << c.name;
    // The plain photometer has no zoom lens to ask.
    _CRVCAL_PELLORVF_PHOTOMETER_STRUCT plain;
    // The result is not compared, as the row with the bad unit fails here too. Reusing m works
    // because Run overwrites it before parsing.
    f.Photometer(CalText(kPhotometerKeys, c.changes), plain, m);
    // The search is case sensitive, so a complaint about fov_units does not count; only messages
    // that name the FOV key or the ZLC file do.
    EXPECT_EQ(std::count_if(m.begin(), m.end(),
                            [](const std::string& s) {
                              return s.find("FOV") != std::string::npos ||
                                     s.find("ZLC") != std::string::npos;
                            }),
              0)
        << c.name;
  }
}

// The unchanged imager keys describe an iKon, so configuring type 2 is all it takes for a parse
// without messages.
TEST(CalFileImager, ReadsEveryKeyForAnIkon) {
  Fixture f;
  f.context.cameraType = 2;
  _CRVCAL_HALDEN_STRUCT r;
  Lines m;
  ASSERT_EQ(f.Imager(CalText(kImagerKeys), r, m), TRUE) << testing::PrintToString(m);
  EXPECT_EQ(m, Lines{});
  EXPECT_EQ(r.Name, "filter1_ppu");
  EXPECT_EQ(r.CameraTypeIndex, 2);
  EXPECT_EQ(r.OutputSubdir, "img");
  EXPECT_EQ(r.GainIdentifier, "_g");
  EXPECT_EQ(r.ExposureIdentifier, "ms_");
  EXPECT_EQ(r.DarkIdentifier, "_dark");
  EXPECT_EQ(r.FrameIdentifier, "_f");
  EXPECT_EQ(r.FovIdentifier, "_fov");
  EXPECT_EQ(r.StrIdentifier, "_abs");
  EXPECT_EQ(r.AsiLocIdentifier, "_loc");
  EXPECT_EQ(r.LbsIdentifier, "_lbs");
  EXPECT_EQ(r.ExposureFormat, 5);
  EXPECT_EQ(r.LbsFormat, 5);
  EXPECT_EQ(r.PosFormat, 2);
  EXPECT_EQ(r.FrameFormat, 3);
  EXPECT_EQ(r.BinningFactor, 2);
  // Kept as text, unlike the photometer's Fov, which is a number converted to degrees.
  EXPECT_EQ(r.Fov, "180");
  EXPECT_EQ(r.FilterLabel, "F630");
  EXPECT_EQ(r.DarkFilterLabel, "DARK");
  EXPECT_EQ(r.ExpTime, 250);
  // Equal to ExpTime only because the unit is ms_; with s_ the value is multiplied by 1000.
  EXPECT_EQ(r.ExposureMs, 250);
  EXPECT_EQ(r.NumExp, 10);
  EXPECT_EQ(r.LbsSetting, 1000);
  EXPECT_EQ(r.SerialNumber, "H-07");
  EXPECT_EQ(r.GainSetting, 1);
  EXPECT_EQ(r.Pos, 4);
  EXPECT_EQ(r.ShutterPos, 0);
  EXPECT_EQ(r.EmGainIndex, 0);  // not read for an iKon
  EXPECT_EQ(r.ReadoutPort, 0);  // port 1 of the iKon is stored as 0
  EXPECT_EQ(r.ReadoutMode, 0);
  EXPECT_EQ(r.ReadoutSpeed, 1000);
  EXPECT_EQ(r.PreampGainIndex, 0);
  EXPECT_EQ(r.CcdTemperature, -70.5);
  EXPECT_EQ(r.AddFilenameDescriptor, "_x");
  EXPECT_EQ(r.LampPower, FALSE);
  // 0 does not mean off: RulesPerCamera expects OFF to be stored as 1. 0 is also what remains
  // after a missing or refused setting.
  EXPECT_EQ(r.PbcSetting, 0);
}

// The stored index need not equal the configured number: type 4 with "PIXIS" stores 5. A refused
// camera leaves the index at 0, and so does having no camera configured, in which case even the
// unknown name "vega" passes.
TEST(CalFileImager, TheCameraTypeMustBeTheConfiguredOne) {
  struct Case {
    const char* name;
    int configured;
    const char* value;
    // Tells whether the camera type is accepted, not what the parse returns: output_subdir is
    // missing in every row, so even an accepted camera ends up with a message.
    BOOL ok;
    int index;
    Lines messages;
  } cases[] = {
      {"PIXIS with a PICam camera", 4, "PIXIS", TRUE, 5, {}},
      {"PIXIS with an iKon",
       2,
       "PIXIS",
       FALSE,
       0,
       {"camera_type (\"PIXIS\") does not match camera configured in instrument settings "
        "(\"ikon\")!"}},
      {"no such camera", 2, "vega", FALSE, 0, {"Invalid camera_type detected! (\"vega\")"}},
      {"no camera configured: the key is not read", -1, "vega", TRUE, 0, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    FakePicam picam;
    f.context.cameraType = c.configured;
    f.context.picam = &picam;
    _CRVCAL_HALDEN_STRUCT r;
    Lines m;
    // The mismatch ends the parse at once: the other problems are not listed.
    BOOL ok = f.Imager(
        CalText(kImagerKeys, {{"camera_type", c.value}, {"readout_port", "2"}}, {"output_subdir"}),
        r, m);
    // An accepted camera lets the parse reach the missing output_subdir, which must then head the
    // list. What follows it is left open, because readout_port 2 is judged by the rules of each
    // camera.
    if (c.ok) {
      // front() on an empty vector is undefined, so the test has to stop here if there is no
      // message.
      ASSERT_FALSE(m.empty()) << c.name;
      EXPECT_EQ(m.front(), "Key \"output_subdir\" not found.") << c.name;
    } else {
      EXPECT_EQ(ok, FALSE) << c.name;
      EXPECT_EQ(m, c.messages) << c.name;
    }
    EXPECT_EQ(r.CameraTypeIndex, c.index) << c.name;
  }
  // Kept apart from the table, whose rows all supply a camera_type. A missing key gets the
  // ordinary message for missing keys and is not treated as an invalid or mismatched camera.
  Fixture f;
  f.context.cameraType = 9;
  _CRVCAL_HALDEN_STRUCT r;
  Lines m;
  EXPECT_EQ(f.Imager(CalText(kImagerKeys, {}, {"camera_type"}), r, m), FALSE);
  EXPECT_EQ(m.front(), "Key \"camera_type\" not found.");
  EXPECT_EQ(m.size(), 1u) << testing::PrintToString(m);  // the parse went on
}

// Port numbers are stored differently by camera: port 2 of an iXon becomes 1, port 3 of a ProEM or
// PIXIS stays 3, QImaging takes 7 as it is, and ZWO wants the key but does not store its value.
// Keys that a camera does not use may be absent or odd, as with readout_mode 9 for QImaging. An EM
// gain of 0 becomes 1 for a ProEM.
TEST(CalFileImager, RulesPerCamera) {
  struct Case {
    const char* name;
    // Type 4 is configured for proem, pixis and princeton alike, so the rules are chosen by
    // camera_type and not by this number alone.
    int configured;
    std::map<std::string, std::string> changes;
    std::set<std::string> removed;
    Lines messages;
    // Expected fields after the parse. A refused port or mode leaves 0, while the other fields are
    // still filled: ProEM port 4 ends with port 0 and EM gain 1.
    int port, mode, emGain, pbc;
  } cases[] = {
      // clang-format off
      {"iKon port 0", 2, {{"readout_port", "0"}}, {},
       {"Invalid readout_port parameter for camera_type IKON! (\"0\")"}, 0, 0, 0, 0},
      {"iKon without PBC is a note", 2, {}, {"PBC_setting"},
       {"Key \"PBC_setting\" not found."}, 0, 0, 0, 0},
      {"iKon PBC off", 2, {{"PBC_setting", "OFF"}}, {}, {}, 0, 0, 0, 1},
      {"iKon PBC 1", 2, {{"PBC_setting", "1"}}, {},
       {"Invalid PBC_setting parameter! (\"1\")"}, 0, 0, 0, 0},
      {"iXon port 2 is 1", 3,
       {{"camera_type", "ixon"}, {"readout_port", "2"}, {"readout_mode", "1"},
        {"emgain_gain_index", "0"}},
       {}, {}, 1, 1, 0, 0},
      {"iXon port 3", 3, {{"camera_type", "ixon"}, {"readout_port", "3"}}, {},
       {"Invalid readout_port parameter for camera_type IXON! (\"3\")"}, 0, 0, 0, 0},
      {"iXon mode 2", 3, {{"camera_type", "ixon"}, {"readout_port", "0"}, {"readout_mode", "2"}},
       {}, {"Invalid readout_mode parameter! (\"2\")"}, 0, 0, 0, 0},
      {"iXon needs its EM gain", 3, {{"camera_type", "ixon"}, {"readout_port", "0"}},
       {"emgain_gain_index"}, {"Key \"emgain_gain_index\" not found."}, 0, 0, 0, 0},
      {"ProEM EM gain 0 is 1", 4, {{"camera_type", "proem"}, {"readout_port", "3"}}, {}, {},
       3, 0, 1, 0},
      {"ProEM port 4", 4, {{"camera_type", "proem"}, {"readout_port", "4"}}, {},
       {"Invalid readout_port parameter for camera_type PROEM! (\"4\")"}, 0, 0, 1, 0},
      {"PIXIS port 0", 4, {{"camera_type", "pixis"}, {"readout_port", "0"}}, {},
       {"Invalid readout_port parameter for camera_type PIXIS! (\"0\")"}, 0, 0, 0, 0},
      {"PIXIS has no mode or PBC", 4, {{"camera_type", "pixis"}, {"readout_port", "3"}},
       {"readout_mode", "PBC_setting", "emgain_gain_index"}, {}, 3, 0, 0, 0},
      {"PICam: what the camera offers", 4,
       {{"camera_type", "princeton"}, {"readout_port", "1"}, {"readout_mode", "1"},
        {"readout_speed", "2000"}, {"preamp_gain_index", "2"}},
       {"emgain_gain_index"}, {}, 1, 1, 0, 0},
      {"PICam: what it does not offer", 4,
       {{"camera_type", "princeton"}, {"readout_port", "2"}, {"readout_mode", "3"},
        {"readout_speed", "2000"}, {"preamp_gain_index", "2"}},
       {},
       {"Invalid readout_port parameter for camera_type PI! (\"2\")",
        "Invalid readout_mode parameter for camera_type PI! (\"3\")",
        "Invalid readout_speed parameter for camera_type PI! (\"2000\")",
        "Invalid preamp_gain_index parameter for camera_type PI! (\"2\")"},
       0, 0, 0, 0},
      {"QImaging: any port", 8,
       {{"camera_type", "qimaging"}, {"readout_port", "7"}, {"readout_mode", "9"}},
       {"PBC_setting"}, {}, 7, 0, 0, 0},
      {"ZWO: the port is not stored", 9, {{"camera_type", "zwo"}, {"readout_port", "7"}}, {}, {},
       0, 0, 0, 0},
      {"ZWO still needs the port key", 9, {{"camera_type", "zwo"}}, {"readout_port"},
       {"Key \"readout_port\" not found."}, 0, 0, 0, 0},
      // clang-format on
  };
  for (const auto& c : cases) {
    Fixture f;
    // The context holds only a pointer, so this object has to live until the parse is over. Speed
    // 2000 and gain 2 pass with port 1 and mode 1 but fail with port 2 and mode 3, so they are
    // judged in combination and not one by one.
    FakePicam picam;
    f.context.cameraType = c.configured;
    f.context.picam = &picam;
    _CRVCAL_HALDEN_STRUCT r;
    Lines m;
    BOOL ok = f.Imager(CalText(kImagerKeys, c.changes, c.removed), r, m);
    // The missing PBC_setting is the one message that leaves the result TRUE, and only when it
    // stands alone in the list.
    bool onlyNotes = c.messages.empty() || c.messages == Lines{"Key \"PBC_setting\" not found."};
    EXPECT_EQ(ok, onlyNotes ? TRUE : FALSE) << c.name;
    EXPECT_EQ(m, c.messages) << c.name;
    EXPECT_EQ(r.ReadoutPort, c.port) << c.name;
    EXPECT_EQ(r.ReadoutMode, c.mode) << c.name;
    EXPECT_EQ(r.EmGainIndex, c.emGain) << c.name;
    EXPECT_EQ(r.PbcSetting, c.pbc) << c.name;
  }
}

// No PICam object is put into the context. Having nobody to ask must count as a refusal, and each
// of the four checks has to report it, with the value from the file.
TEST(CalFileImager, APicamCameraThatCannotBeAskedFailsItsChecks) {
  Fixture f;
  f.context.cameraType = 4;
  _CRVCAL_HALDEN_STRUCT r;
  Lines m;
  EXPECT_EQ(
      f.Imager(CalText(kImagerKeys, {{"camera_type", "princeton"}, {"readout_mode", "1"}}), r, m),
      FALSE);
  EXPECT_EQ(m, (Lines{"Invalid readout_port parameter for camera_type PI! (\"1\")",
                      "Invalid readout_mode parameter for camera_type PI! (\"1\")",
                      "Invalid readout_speed parameter for camera_type PI! (\"1000\")",
                      "Invalid preamp_gain_index parameter for camera_type PI! (\"0\")"}));
}

// The rows run as an iKon, whose camera rules the unchanged keys satisfy, so each message comes
// from the changed key. 3 s is stored as 3 x 1000 = 3000 ms, but 3000000 s would be 3,000,000,000
// ms, above the int limit of 2,147,483,647. The dark filter is optional: a missing or empty label
// passes silently and only an unknown one is refused.
TEST(CalFileImager, ExposureFiltersAndRanges) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    std::set<std::string> removed;
    Lines messages;
    // 0 if the unit or the time was refused. Faults in other keys, such as binning 0, leave the
    // 250 ms in place.
    int exposureMs;
  } cases[] = {
      // clang-format off
      {"ms_ 250", {}, {}, {}, 250},
      {"s_ 3", {{"exposure_identifier", "s_"}, {"exp_time", "3"}}, {}, {}, 3000},
      {"us_ is no imager unit", {{"exposure_identifier", "us_"}}, {},
       {"Invalid exposure_identifier detected! (\"us_\")"}, 0},
      {"S_ in capitals", {{"exposure_identifier", "S_"}}, {},
       {"Invalid exposure_identifier detected! (\"S_\")"}, 0},
      {"negative exposure", {{"exp_time", "-5"}}, {}, {"Invalid exp_time detected! (\"-5\")"}, 0},
      {"beyond int milliseconds", {{"exposure_identifier", "s_"}, {"exp_time", "3000000"}}, {},
       {"Invalid exp_time detected! (\"3000000\")"}, 0},
      {"no dark filter key", {}, {"dark_filter_label"}, {}, 250},
      {"empty dark filter", {{"dark_filter_label", ""}}, {}, {}, 250},
      {"unknown dark filter", {{"dark_filter_label", "NONE"}}, {},
       {"Invalid dark_filter_label detected! (\"NONE\")"}, 250},
      {"unknown filter", {{"filter_label", "F777"}}, {},
       {"Invalid filter_label detected! (\"F777\")"}, 250},
      {"binning 0", {{"binning_factor", "0"}}, {}, {"Invalid binning_factor parameter! (\"0\")"},
       250},
      {"no exposures", {{"num_exp", "0"}}, {}, {"Invalid num_exp parameter! (\"0\")"}, 250},
      {"frame digits", {{"frame_format", "40"}}, {}, {"Invalid frame_format parameter! (\"40\")"},
       250},
      {"lamp", {{"lamp_power", "lit"}}, {}, {"Invalid lamp_power parameter! (\"lit\")"}, 250},
      // clang-format on
  };
  for (const auto& c : cases) {
    Fixture f;
    f.context.cameraType = 2;
    _CRVCAL_HALDEN_STRUCT r;
    Lines m;
    BOOL ok = f.Imager(CalText(kImagerKeys, c.changes, c.removed), r, m);
    EXPECT_EQ(ok, c.messages.empty() ? TRUE : FALSE) << c.name;
    EXPECT_EQ(m, c.messages) << c.name;
    EXPECT_EQ(r.ExposureMs, c.exposureMs) << c.name;
  }
}

// Key names are case sensitive, so "a" and "A" are two keys, and the later "a = 3" is dropped in
// favour of "a = 1". A line without a name is kept under the empty name, and a key without a value
// is kept with empty text.
TEST(CalFile, FindKeyAndReadKeysKeepTheFirstOccurrence) {
  Fixture f;
  WriteFile(f.dir / "k.cal", "a = 1\nA = 2\na = 3\n= empty key\nb =\n");
  FakeContext context;
  CCalFile file(context);
  ASSERT_TRUE(file.Open((f.dir / "k.cal").string()));
  CalKeyMap keys;
  file.ReadKeys(keys);
  EXPECT_EQ(keys, (CalKeyMap{{"a", "1"}, {"A", "2"}, {"", "empty key"}, {"b", ""}}));
  // The old text shows that FindKey overwrites value both for an empty key and for a missing one.
  // Only the return value tells those two apart.
  std::string value = "stale";
  Lines m;
  EXPECT_EQ(CCalFile::FindKey(keys, "b", value, &m), TRUE);
  EXPECT_EQ(value, "");
  value = "stale";
  EXPECT_EQ(CCalFile::FindKey(keys, "c", value, &m), FALSE);
  EXPECT_EQ(value, "");
  EXPECT_EQ(m, (Lines{"Key \"c\" not found."}));
  EXPECT_EQ(CCalFile::FindKey(keys, "c", value, nullptr), FALSE);
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
  EXPECT_EQ(file.ParsePhotometer(r, nullptr), FALSE);  // no list: nothing to append to
}

}  // namespace
