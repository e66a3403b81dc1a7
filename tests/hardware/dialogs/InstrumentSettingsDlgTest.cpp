// "Instrument Settings" driven through its controls: enabling, OK and its
// refusals, what OK keeps, and the auto-detection's hand-over.
#include "hardware/dialogs/InstrumentSettingsDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "support/TestSupport.h"
#include "ui/controls/Edits.h"
#include "ui/qt/KitTestSupport.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Answers the search dialog from the test.
class ScriptedSettingsDlg : public CInstrumentSettingsDlg {
 public:
  using CInstrumentSettingsDlg::CInstrumentSettingsDlg;
  // RunAutoDetect() returns this, while found is part of the answer: a search that ran but met
  // nothing is ok with found false.
  bool ok = true;
  bool found = false;
  bool tempControllerFound = false;
  bool zoomLensFound = false;
  // Copied into the dialog's result when the search runs, so a test fills them before the click.
  // What it leaves unset arrives as a default.
  _INSTRUMENT_SETTINGS detected;
  _INSTRUMENT_INFO report;

 protected:
  bool RunAutoDetect(AUTO_DETECT_RESULT& r) override {
    r.settings = detected;
    r.report = report;
    r.found = found;
    r.tempControllerFound = tempControllerFound;
    r.zoomLensFound = zoomLensFound;
    return ok;
  }
};

// Finds the entry by its exact text. setCurrentIndex() signals a change of index but, unlike a
// pick by the user, not activated(). A failed ASSERT leaves this helper, not the calling test,
// which then goes on with the control unchanged.
void Choose(CInstrumentSettingsDlg& dlg, const char* id, const char* text) {
  QComboBox* combo = dlg.Combo(id);
  ASSERT_NE(combo, nullptr) << id;
  const int at = combo->findText(text);
  ASSERT_GE(at, 0) << id << " has no " << text;
  combo->setCurrentIndex(at);
}

class InstrumentSettingsDlgTest : public ::testing::Test {
 protected:
  // Texts of the questions put so far, oldest first. Nothing clears them within a test, so a later
  // refusal is read with back().
  std::vector<std::string> Asked() {
    std::vector<std::string> texts;
    for (const auto& q : env.prompt().Questions()) texts.push_back(q.text);
    return texts;
  }
  testing_support::ScopedEnvironment env;
};

TEST_F(InstrumentSettingsDlgTest, ControlsEnableAsTheChoicesFillIn) {
  // Three ports are on offer, and 1085 has four entries: one for each port and one more. The
  // factory yields no instrument, which the controls do not need.
  ScriptedSettingsDlg dlg({1, 3, 4}, nullptr, nullptr, [] { return nullptr; });
  dlg.show();
  EXPECT_EQ(dlg.Combo("1081")->currentText(), kSelectModel);
  EXPECT_EQ(dlg.Combo("1081")->count(), 6);
  EXPECT_EQ(dlg.Combo("1085")->count(), 4);
  EXPECT_FALSE(dlg.Combo("1084")->isEnabled());
  EXPECT_FALSE(dlg.Combo("1085")->isEnabled());
  // The choices open in a chain: the model (1081) enables the type (1084), the type fills the
  // versions (1083), and once a version is chosen the port (1085) and the filter count (1087) are
  // enabled. Picked out of order, a version would not be found.
  Choose(dlg, "1081", "Halden Imager");
  EXPECT_TRUE(dlg.Combo("1084")->isEnabled());
  EXPECT_FALSE(dlg.Combo("1083")->isEnabled());
  Choose(dlg, "1084", "Multi-Position");
  EXPECT_EQ(dlg.Combo("1083")->count(), 4);  // the wheel versions
  Choose(dlg, "1083", "Standard");
  EXPECT_TRUE(dlg.Combo("1085")->isEnabled());
  EXPECT_TRUE(dlg.Combo("1087")->isEnabled());
  EXPECT_EQ(dlg.Group("1248")->title(), "2. Filterwheel");
  EXPECT_EQ(dlg.Group("1256")->title(), "4. Camera Settings");
  EXPECT_TRUE(dlg.Combo("1082")->isEnabled());
  EXPECT_FALSE(dlg.Combo("1088")->isEnabled());
  // Choosing a controller enables its port (1088). This one leaves the mode (1089) on Heating and
  // disabled, so the operator cannot change it.
  Choose(dlg, "1086", "Athena Legacy 16 Series");
  EXPECT_TRUE(dlg.Combo("1088")->isEnabled());
  EXPECT_EQ(dlg.Combo("1089")->currentText(), "Heating");
  EXPECT_FALSE(dlg.Combo("1089")->isEnabled());
  kit_test::SaveScreenshot(dlg.grab().toImage(), "instrument_settings");

  // Back to single position: the shutter-controller versions.
  Choose(dlg, "1084", "Single Position");
  // The same box is refilled for the other type, so what an index means depends on 1084. With None
  // there is no shutter controller to reach, and the port box is disabled again.
  EXPECT_EQ(dlg.Combo("1083")->itemText(1), "None");
  EXPECT_EQ(dlg.Combo("1087")->itemText(1), "1");
  Choose(dlg, "1083", "None");
  EXPECT_FALSE(dlg.Combo("1085")->isEnabled());
  EXPECT_EQ(dlg.Group("1248")->title(), "2. Shutter Controller");
}

TEST_F(InstrumentSettingsDlgTest, OkRefusesAndStaysOpenThenStores) {
  ScriptedSettingsDlg dlg({1, 3, 4}, nullptr, nullptr, [] { return nullptr; });
  dlg.show();
  // OK stops at the first gap: one question about the model, though type, version and port are
  // missing as well.
  dlg.accept();
  EXPECT_EQ(Asked(), (std::vector<std::string>{"Please enter an Instrument Model."}));
  EXPECT_TRUE(dlg.isVisible());
  Choose(dlg, "1081", "Halden Imager");
  Choose(dlg, "1084", "Multi-Position");
  Choose(dlg, "1083", "Legacy (pre-2009)");
  Choose(dlg, "1085", "COM3");
  Choose(dlg, "1087", "6");
  Choose(dlg, "1086", "Athena Legacy 16 Series");
  Choose(dlg, "1088", "COM3");
  dlg.accept();
  EXPECT_EQ(Asked().back(),
            "Temperature Controller COM port must be different from Instrument COM port.");
  EXPECT_EQ(dlg.result(), 0);
  Choose(dlg, "1088", "COM4");
  // The setpoint as typed, brought within its range when the edit is left.
  dlg.SetpointEdit()->setText("60");
  // setText() does not emit editingFinished, so the test calls the handler itself. 60 is cut to
  // 50.0, and the step control counts in tenths, hence 500.
  dlg.OnSetpointEditingFinished();
  EXPECT_EQ(dlg.SetpointEdit()->GetNumber().value_or(0), 50.0);
  EXPECT_EQ(dlg.SetpointStep()->value(), 500);
  dlg.SetpointEdit()->clear();
  // An emptied edit has no number to limit, so the handler puts in 25.0, the set-point OK stores
  // below.
  dlg.OnSetpointEditingFinished();
  EXPECT_EQ(dlg.SetpointEdit()->GetNumber().value_or(0), 25.0);
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << Asked().back();
  const _INSTRUMENT_SETTINGS s = dlg.GetInstrumentSettings();
  EXPECT_EQ(s.Motor, 3);
  EXPECT_EQ(s.TempController, TC_ATHENA16);
  EXPECT_EQ(s.TemperatureMode, TEMPMODE_HEAT);
  EXPECT_EQ(s.TempControllerCOMSettings.port, 4);
  EXPECT_DOUBLE_EQ(s.TempSetpoint1, 25.0);
  EXPECT_EQ(s.ValidSettings, 1);
}

TEST_F(InstrumentSettingsDlgTest, OkWithoutDetectionKeepsWhatTheRecordHeld) {
  // Some of these values have a control that shows them, such as 8 filters on COM3; others, from
  // FirmwareVersion to ZLCSettings, are merely carried along. OK must write its choices over the
  // opened record, because starting from a new one would lose the second kind.
  _INSTRUMENT_SETTINGS opened;
  opened.Model = MODEL_HALDEN;
  opened.Type = TYPE_MULTI;
  opened.FilterWheelVersion = FW_STANDARD;
  opened.NumberOfFilters = 8;
  opened.InstrumentCOMSettings.port = 3;
  opened.TempController = TC_NONE;
  opened.FirmwareVersion = "5.0.4.42";
  opened.FilterSize = "2 inch";
  opened.Shutter = 2;
  opened.ProcessingIntelligence = 1;
  opened.SupportsReport = 1;
  opened.ZLCSettings.MaxSpeed = 120;
  ScriptedSettingsDlg dlg({1, 3, 4}, nullptr, nullptr, [] { return nullptr; });
  // The record fills the boxes, so OK passes without a pick. With TC_NONE no controller port is
  // asked for.
  dlg.SetInstrumentSettings(opened);
  dlg.show();
  EXPECT_EQ(dlg.Combo("1087")->currentText(), "8");
  EXPECT_EQ(dlg.Combo("1085")->currentText(), "COM3");
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted);
  const _INSTRUMENT_SETTINGS s = dlg.GetInstrumentSettings();
  EXPECT_EQ(s.FirmwareVersion, "5.0.4.42");
  EXPECT_EQ(s.FilterSize, "2 inch");
  EXPECT_EQ(s.Shutter, 2);
  EXPECT_EQ(s.ProcessingIntelligence, 1);
  EXPECT_EQ(s.SupportsReport, 1);
  EXPECT_EQ(s.ZLCSettings.MaxSpeed, 120);
}

TEST_F(InstrumentSettingsDlgTest, DetectionReplacesTheChoicesOrSaysNothingWasFound) {
  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  ScriptedSettingsDlg dlg({1, 3, 4}, nullptr, nullptr, [instrument] { return instrument; });
  dlg.show();
  dlg.found = false;
  QTest::mouseClick(dlg.AutoDetectButton(), Qt::LeftButton);
  EXPECT_EQ(Asked(), (std::vector<std::string>{
                         "No instruments found! Please check all connections and try again."}));
  // An empty search leaves the choices as they were.
  EXPECT_EQ(dlg.Combo("1081")->currentText(), kSelectModel);

  dlg.found = true;
  dlg.detected.Model = MODEL_HALDEN;
  // A single-position find brings a shutter controller version instead of a wheel version. Its
  // filter count is left unset, and OK stores 1.
  dlg.detected.Type = TYPE_SINGLE;
  dlg.detected.ShutterControllerVersion = SC_SHUTTERBOX26;
  dlg.detected.InstrumentCOMSettings.port = 4;
  dlg.detected.SupportsReport = 1;  // the controller answered its report
  dlg.report.SupportsReport = 0;    // which only the wheel motor's reset marks
  dlg.detected.FirmwareVersion = "2.6.1";
  QTest::mouseClick(dlg.AutoDetectButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.Combo("1081")->currentText(), "Halden Imager");
  EXPECT_EQ(dlg.Combo("1084")->currentText(), "Single Position");
  EXPECT_EQ(dlg.Combo("1083")->currentText(), "Shutter Controller v2.6 (2011-2014)");
  EXPECT_EQ(dlg.Combo("1085")->currentText(), "COM4");
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << Asked().back();
  // The two sources disagree, 1 in the settings and 0 in the report, and the report's value is
  // stored.
  EXPECT_EQ(dlg.GetInstrumentSettings().SupportsReport, 0);
  EXPECT_EQ(dlg.GetInstrumentSettings().FirmwareVersion, "2.6.1");
  EXPECT_EQ(dlg.GetInstrumentSettings().NumberOfFilters, 1);
}

// The search finds the instrument and its lines; what it does not look for
// (set-points, operating mode, the zoom lens controller's tuning) stays as
// the operator had it, in the dialog and in what OK stores.
TEST_F(InstrumentSettingsDlgTest, DetectionKeepsWhatItDoesNotFind) {
  // The ports 1, 3 and 2 differ from the 4, 5 and 6 found below, and 8 filters from 6, so each
  // result tells which record it came from.
  _INSTRUMENT_SETTINGS tuned;
  tuned.Model = MODEL_PELLOR_VF;
  tuned.Type = TYPE_MULTI;
  tuned.FilterWheelVersion = FW_STANDARD;
  tuned.NumberOfFilters = 8;
  tuned.InstrumentCOMSettings.port = 1;
  tuned.TempController = TC_CNI32;
  tuned.TempControllerCOMSettings.port = 3;
  tuned.TemperatureMode = TEMPMODE_HEAT_COOL;
  tuned.TempSetpoint1 = 20.0;
  tuned.TempSetpoint2 = 20.5;
  tuned.ZLCSettings.MaxSpeed = 120;
  tuned.ZLCSettings.ZoomInchingSpeed = 11;
  tuned.ZLCSettings.FocusInchingSpeed = 12;
  tuned.ZLCSettings.IrisInchingSpeed = 13;
  tuned.ZLCSettings.InitializationTimeout = 4321;
  tuned.ZLCSettings.MoveTimeout = 5432;
  tuned.ZLCSettings.FlyingMovement = 77;
  tuned.ZLCSettings.FocusPosition = 640;
  tuned.ZLCSettings.ZLCFile = "/srv/zoom/lens.cal";
  tuned.ZLCSettings.DefaultFoV = 12.5;
  tuned.ZLCSettings.COMSettings.port = 2;

  ScriptedSettingsDlg dlg({1, 3, 4, 5, 6}, nullptr, nullptr, [] { return nullptr; });
  dlg.SetInstrumentSettings(tuned);
  dlg.show();
  dlg.found = true;
  dlg.tempControllerFound = true;
  dlg.zoomLensFound = true;
  // A reference, so these lines write to the record that RunAutoDetect() copies at the click.
  // Set-points, mode and tuning keep their defaults in it; taking the record over whole would wipe
  // out the operator's values.
  _INSTRUMENT_SETTINGS& d = dlg.detected;  // the defaults, with what the search found
  d.Model = MODEL_PELLOR_VF;
  d.Type = TYPE_MULTI;
  d.FilterWheelVersion = FW_STANDARD;
  d.NumberOfFilters = 6;
  d.TempController = TC_CNI32;
  d.InstrumentCOMSettings.port = 4;
  d.TempControllerCOMSettings.port = 5;
  // The line sits inside ZLCSettings, so the merge has to go one level down: port and baud are
  // replaced, the speeds, time-outs and file around them are not.
  d.ZLCSettings.COMSettings.port = 6;
  d.ZLCSettings.COMSettings.baud = 38400;
  dlg.report.Model = MODEL_PELLOR_VF;
  QTest::mouseClick(dlg.AutoDetectButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.Combo("1085")->currentText(), "COM4");
  EXPECT_EQ(dlg.Combo("1088")->currentText(), "COM5");
  EXPECT_EQ(dlg.Combo("1087")->currentText(), "6");
  // Checked before OK, because the dialog already merges at detection: new ports and count, old
  // set-point and mode.
  EXPECT_EQ(dlg.SetpointEdit()->GetNumber().value_or(0), 20.0);
  EXPECT_EQ(dlg.Combo("1089")->currentText(), "Heating & Cooling");

  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << Asked().back();
  const _INSTRUMENT_SETTINGS s = dlg.GetInstrumentSettings();
  EXPECT_EQ(s.InstrumentCOMSettings.port, 4);
  EXPECT_EQ(s.TempControllerCOMSettings.port, 5);
  EXPECT_EQ(s.NumberOfFilters, 6);
  EXPECT_EQ(s.TemperatureMode, TEMPMODE_HEAT_COOL);
  EXPECT_DOUBLE_EQ(s.TempSetpoint1, 20.0);
  EXPECT_DOUBLE_EQ(s.TempSetpoint2, 20.5);
  const _ZLC_SETTINGS& z = s.ZLCSettings;
  EXPECT_EQ(z.MaxSpeed, 120);
  EXPECT_EQ(z.ZoomInchingSpeed, 11);
  EXPECT_EQ(z.FocusInchingSpeed, 12);
  EXPECT_EQ(z.IrisInchingSpeed, 13);
  EXPECT_EQ(z.InitializationTimeout, 4321);
  EXPECT_EQ(z.MoveTimeout, 5432);
  EXPECT_EQ(z.FlyingMovement, 77);
  EXPECT_EQ(z.FocusPosition, 640);
  EXPECT_EQ(z.ZLCFile, "/srv/zoom/lens.cal");
  EXPECT_DOUBLE_EQ(z.DefaultFoV, 12.5);
  EXPECT_EQ(z.COMSettings.port, 6);  // the line the search found
  EXPECT_EQ(z.COMSettings.baud, 38400);
}

}  // namespace
