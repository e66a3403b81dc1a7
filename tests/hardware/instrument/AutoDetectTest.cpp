// The instrument and attenuator searches against simulated devices on
// several pseudo-terminals at once.
#include "hardware/instrument/AutoDetect.h"

#include <gtest/gtest.h>

#include <mutex>

#include "hardware/devices/DeviceTestSupport.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/serial/SerialPort.h"
#include "platform/Event.h"
#include "sim/AttenuatorSim.h"
#include "sim/KestleSim.h"
#include "sim/ShutterSim.h"
#include "sim/SmartMotorSim.h"
#include "sim/TempControllerSims.h"
#include "sim/ZoomLensSim.h"

namespace {

// The search names a port as COM plus this number, so kA appears as COM231 in the expected
// strings.
constexpr int kA = 231, kB = 232, kC = 233, kD = 234;

// Records what the search reports; may stop the search when a text arrives.
struct RecordingSink : CAutoDetectProgress {
  // Joins the text just as it is reported, adding \r\n only where a line break was asked for. The
  // stop event is set inside this call, so the search is already stopped when its own report
  // returns.
  void AppendText(const std::string& text, bool lineBreak) override {
    std::lock_guard lock(m);
    all += text + (lineBreak ? "\r\n" : "");
    if (stopOn && text.find(*stopOn) != std::string::npos) stop->Set();
  }
  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(m);
    messages.push_back(text);
  }
  void SetProgress(int position) override {
    std::lock_guard lock(m);
    progress.push_back(position);
  }
  void SearchEnded() override { ended = true; }
  // Looks in everything gathered so far, so an expected string may run over several AppendText
  // calls and check their order and line breaks too. The match is case-sensitive.
  bool Has(const std::string& text) {
    std::lock_guard lock(m);
    return all.find(text) != std::string::npos;
  }
  std::mutex m;
  std::string all;
  std::vector<std::string> messages;
  std::vector<int> progress;
  bool ended = false;
  // While this is unset the sink never stops the search, and stop may stay null. Once it has a
  // value, stop must point to an event, because AppendText dereferences it on a match.
  std::optional<std::string> stopOn;
  platform::Event* stop = nullptr;
};

class AutoDetectTest : public device_test::DeviceTest {
 protected:
  void SetUp() override {
    SetMotorTimeouts({300, 800, 2000, 3000, 3000, 2000});
    sink.stop = &stop;
  }
  // Starts from a fresh result, but successive calls in one test share the stop event and the
  // sink. A test that searches twice has to clear what the first run recorded, and an event that
  // was set stays set.
  AUTO_DETECT_RESULT Search(const std::vector<int>& ports) {
    AUTO_DETECT_RESULT r = NewAutoDetectResult();
    SearchInstrument(ports, log, stop, sink, r);
    return r;
  }
  platform::Event stop;
  RecordingSink sink;
};

TEST_F(AutoDetectTest, StandardWheelWithItsTemperatureController) {
  sim::PtyPeer silent(kA);
  sim::SmartMotorSim motor(kB);
  sim::OmegaSim omega(kC);
  const auto r = Search({kA, kB, kC});
  ASSERT_TRUE(r.found) << sink.all;
  EXPECT_TRUE(sink.ended);
  const _INSTRUMENT_SETTINGS& s = r.settings;
  EXPECT_EQ(s.Model, MODEL_HALDEN);
  EXPECT_EQ(s.Type, TYPE_MULTI);
  EXPECT_EQ(s.FilterWheelVersion, FW_STANDARD);
  EXPECT_EQ(s.NumberOfFilters, 6);
  EXPECT_EQ(s.FirmwareVersion, "5.0.4.42");
  EXPECT_EQ(s.FilterSize, "2 inch");
  EXPECT_EQ(s.TempController, TC_CNI32);
  EXPECT_EQ(s.SupportsReport, 1);
  EXPECT_EQ(s.InstrumentCOMSettings, ProbeSettings(kB));
  EXPECT_EQ(s.TempControllerCOMSettings, ProbeSettings(kC));
  EXPECT_EQ(r.report.Camera, CAMERA_ATIK);
  EXPECT_TRUE(sink.Has("\tCOM231: No Device.\r\n"));
  EXPECT_TRUE(sink.Has("Found a Device!\r\nConnecting to device ... Done.\r\nResetting device"));
  EXPECT_TRUE(sink.Has("\tFirmware Version: 5.0.4.42\r\n"));
  EXPECT_TRUE(sink.Has("\tInstrument Model: halden\r\n\tCamera Type: atik\r\n"));
  EXPECT_TRUE(sink.Has("A multi-filter instrument has been successfully detected.\r\n"));
  // Once a wheel is found the single-filter stage must not run, or its heading would be in the
  // text.
  EXPECT_FALSE(sink.Has("single-filter"));
  EXPECT_TRUE(LogHas("Device detected as a NON-LEGACY device."));
}

// No separate temperature controller is simulated, yet the result names TC_VELMAR, with the
// wheel's own port for it: both COM settings must be those of kB.
TEST_F(AutoDetectTest, KestleWheelAloneAfterEveryPortWasTried) {
  sim::PtyPeer silent(kA);
  sim::KestleSim kestle(kB);
  const auto r = Search({kA, kB, kC});
  ASSERT_TRUE(r.found) << sink.all;
  EXPECT_EQ(r.settings.Model, MODEL_KESTLE);
  EXPECT_EQ(r.settings.FilterWheelVersion, FW_KESTLE);
  EXPECT_EQ(r.settings.TempController, TC_VELMAR);
  EXPECT_EQ(r.settings.FirmwareVersion, "kestle");
  EXPECT_EQ(r.settings.InstrumentCOMSettings, ProbeSettings(kB));
  EXPECT_EQ(r.settings.TempControllerCOMSettings, ProbeSettings(kB));
  EXPECT_EQ(r.report.Camera, CAMERA_QIMAGING);
  EXPECT_TRUE(sink.Has("Found a kestle imager.\r\n\t\tSerial Number = "));
  EXPECT_TRUE(sink.Has("\tCOM233: "));  // the search went on after the find
  EXPECT_FALSE(sink.Has("Searching for single-filter instruments"));
  EXPECT_TRUE(sink.ended);
}

// Runs two searches with one sink. The inner braces matter: they destroy the first simulators,
// which frees kA and kB before the second set takes the same ports.
TEST_F(AutoDetectTest, LegacyWheelWithOmegaOrWithoutController) {
  {
    sim::SmartMotorSim motor(kA, sim::SmartMotorSim::Program::Legacy);
    sim::PtyPeer silent(kB);
    sim::OmegaSim omega(kC);
    const auto r = Search({kA, kB, kC});
    ASSERT_TRUE(r.found) << sink.all;
    EXPECT_EQ(r.settings.FilterWheelVersion, FW_LEGACY);
    EXPECT_EQ(r.settings.Motor, 3);
    EXPECT_EQ(r.settings.TempController, TC_CNI32);
    EXPECT_EQ(r.settings.TempControllerCOMSettings, ProbeSettings(kC));
    // The controller search reports a miss without a line break, unlike the wheel search, so
    // COM233 follows on the same line.
    EXPECT_TRUE(sink.Has("\tCOM232: No Device.\tCOM233: Found a device!\r\n"));
    EXPECT_TRUE(sink.Has("Legacy multi-filter instrument detected!\r\n"));
    EXPECT_TRUE(sink.Has("A legacy multi-filter instrument has been successfully detected."));
    EXPECT_TRUE(sink.messages.empty());
  }
  // The controller is optional: without one the wheel is still found.
  sink.all.clear();
  sim::SmartMotorSim motor(kA, sim::SmartMotorSim::Program::Legacy);
  sim::PtyPeer silent(kB);
  const auto r = Search({kA, kB});
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.settings.Model, MODEL_HALDEN);
  EXPECT_EQ(r.settings.TempController, TC_NONE);
  EXPECT_EQ(r.settings.SupportsReport, 0);
  // The first search left no message, so this one belongs to the second: a missing controller is
  // reported through ShowMessage but does not undo the find.
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_NE(sink.messages[0].find("A legacy multi-filter instrument was detected but the "
                                  "temperature controller is not responding."),
            std::string::npos);
  EXPECT_FALSE(sink.Has("Searching for single-filter instruments"));
}

// The Omega probe must not take another device's answer for its own: an
// Athena answers "*R1F" with "ERROR", and is then found as what it is.
TEST_F(AutoDetectTest, LegacyWheelWithAthenaIsFoundWithItsAthena) {
  // Neither port left after the wheel's holds an Omega, so a probe waiting for one can run into
  // this time-out.
  SetOmegaTimeout(300);
  sim::SmartMotorSim motor(kA, sim::SmartMotorSim::Program::Legacy);
  sim::AthenaSim athena(kB);
  sim::PtyPeer silent(kC);
  const auto r = Search({kA, kB, kC});
  ASSERT_TRUE(r.found) << sink.all;
  EXPECT_EQ(r.settings.TempController, TC_ATHENA16);
  EXPECT_EQ(r.settings.TempControllerCOMSettings, ProbeSettings(kB));
  // One string covers both passes: the Omega search tries kB and kC, then the Athena search begins
  // again at kB and finds its device there. COM231 is not listed because it is the wheel's.
  EXPECT_TRUE(
      sink.Has("Searching for an Omega temperature controller ...\r\n\tCOM232: No "
               "Device.\tCOM233: No Device.Searching for an Athena temperature controller "
               "...\r\n\tCOM232: Found a device!\r\n"))
      << sink.all;
  EXPECT_TRUE(LogHas("COM232: Found an Athena temperature controller!"));
  EXPECT_TRUE(sink.messages.empty());
}

// A Pellor-VF wheel: its zoom lens controller is looked for on the ports
// that are neither the wheel's nor the temperature controller's, at the
// probe rate, and only the port that answers is taken.
TEST_F(AutoDetectTest, PellorWheelTakesTheZoomLensThatAnswersOnAnotherPort) {
  // The probes of silent ports time out on a faster clock; the long
  // time-outs keep the answers that come well inside them.
  SetMotorTimeouts({4000, 4000, 4000, 8000, 8000, 8000});
  SetOmegaTimeout(4000);
  testing_support::FastClockScope fast(8);
  sim::SmartMotorSim motor(kA);
  // Replaces the simulated wheel's report. The pellor-vf entry is what calls for a zoom lens
  // controller, and tct=CNI32 fits the Omega on kB.
  motor.SetReportItems({"ver=5.1.0", "dev=pellor-vf", "nof=8", "fsz=1 inch", "sht=standard",
                        "mot=2316D", "prc=SMv5.0.4.42", "tct=CNI32", "cam=none"});
  sim::OmegaSim omega(kB);
  sim::PtyPeer silent(kC);
  sim::ZoomLensSim zoom(sim::ZoomLensSim::Kind::Silent, kD);
  // Answering at 9600 baud alone lets the wheel's own lens search succeed and leaves the later
  // pass at 38400 without a reply. ProbeSettings(kD), given no rate, therefore means 9600 baud
  // below.
  zoom.AnswerOnlyAt(9600);
  const auto r = Search({kA, kB, kC, kD});
  ASSERT_TRUE(r.found) << sink.all;
  EXPECT_EQ(r.settings.Model, MODEL_PELLOR_VF);
  EXPECT_EQ(r.settings.TempControllerCOMSettings, ProbeSettings(kB));
  EXPECT_EQ(r.settings.ZLCSettings.COMSettings, ProbeSettings(kD));
  EXPECT_TRUE(r.tempControllerFound);
  EXPECT_TRUE(r.zoomLensFound);
  // Four ports were given but only two are listed: COM231 is taken by the wheel and COM232 by the
  // Omega.
  EXPECT_TRUE(
      sink.Has("Searching for a zoom lens controller ...\r\n\tCOM233: No "
               "Device.\r\n\tCOM234: Found a device!\r\nA multi-filter instrument has "
               "been successfully detected.\r\n"))
      << sink.all;
  // The search at 38400 baud found nothing to replace it with.
  EXPECT_TRUE(sink.Has("Searching for zoom lens controllers...\r\n"));
  // The two lens searches word a find differently, "Found a device!" in the first and this text in
  // the last stage, so its absence shows that only the first one succeeded.
  EXPECT_FALSE(sink.Has("Found a Zoom Lens Controller!"));
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_TRUE(sink.ended);
}

// A Pellor-VF shutter controller's zoom lens controller answers only at
// 38400 baud: the last stage finds it, at that rate.
TEST_F(AutoDetectTest, PellorZoomLensAtItsOwnRateIsFoundByTheLastStage) {
  testing_support::FastClockScope fast(4);
  // Each value is the one from SetUp times 4, the factor given to the fast clock: 300 becomes 1200
  // and 3000 becomes 12000. Change the factor and these values together.
  SetMotorTimeouts({1200, 3200, 8000, 12000, 12000, 8000});
  sim::ZoomLensSim zoom(sim::ZoomLensSim::Kind::Silent, kA);
  // At the probe rate this port looks silent, so the instrument search passes kA and goes on to
  // the shutter controller on kB.
  zoom.AnswerOnlyAt(38400);
  sim::ShutterSim shutter(sim::ShutterSim::Version::V26, kB);
  shutter.SetReport({{"ver", "2.6.1"},
                     {"dev", "pellor-vf"},
                     {"nof", "1"},
                     {"fsz", "25mm"},
                     {"sht", "standard"},
                     {"mot", "none"},
                     {"prc", "PIC16F690"},
                     {"tct", "none"},
                     {"cam", "none"}});
  const auto r = Search({kA, kB});
  ASSERT_TRUE(r.found) << sink.all;
  EXPECT_EQ(r.report.Model, MODEL_PELLOR_VF);
  EXPECT_EQ(r.settings.InstrumentCOMSettings, ProbeSettings(kB));
  EXPECT_EQ(r.settings.ZLCSettings.COMSettings, ProbeSettings(kA, 38400));
  EXPECT_TRUE(r.zoomLensFound);
  EXPECT_FALSE(r.tempControllerFound);
  EXPECT_TRUE(
      sink.Has("Searching for zoom lens controllers...\r\n\tCOM231: Found a Zoom Lens "
               "Controller!\r\n"))
      << sink.all;
  EXPECT_TRUE(sink.ended);
}

// The wheel search comes first and finds nothing on either port; only then does the single-filter
// stage go through them again and reach the controller on kB.
TEST_F(AutoDetectTest, SingleFilterInstrumentThatAnswersItsReport) {
  sim::PtyPeer silent(kA);
  sim::ShutterSim shutter(sim::ShutterSim::Version::V26, kB);
  const auto r = Search({kA, kB});
  ASSERT_TRUE(r.found) << sink.all;
  EXPECT_EQ(r.settings.Type, TYPE_SINGLE);
  EXPECT_EQ(r.settings.Model, MODEL_HALDEN);
  EXPECT_EQ(r.settings.NumberOfFilters, 1);
  EXPECT_EQ(r.settings.FirmwareVersion, "2.6.1");
  // The controller answered the report: the record says so.
  EXPECT_EQ(r.settings.SupportsReport, 1);
  EXPECT_EQ(r.settings.InstrumentCOMSettings, ProbeSettings(kB));
  EXPECT_TRUE(sink.Has("Searching for single-filter instruments ...\r\n\tCOM231: No Device."));
  // This stage prints the display name, Halden Imager, where the wheel's report in the first test
  // shows the key, halden.
  EXPECT_TRUE(sink.Has("Done.\r\nInstrument report:\r\n\tInstrument Model: Halden Imager\r\n"));
  EXPECT_TRUE(sink.Has("A single-filter instrument has been successfully detected.\r\n"));
  EXPECT_TRUE(sink.ended);
}

// A port in use is reported just like a silent one. The holder opens kB before the search and
// keeps it until the test ends.
TEST_F(AutoDetectTest, NothingFoundOnSilentBusyOrNoPorts) {
  sim::PtyPeer silent(kA), busy(kB);
  CSerialPort holder;  // another program holds the port
  ASSERT_TRUE(holder.InitPort(kB, 9600, 0, 8, 0, EV_RXCHAR, 512));
  auto r = Search({kA, kB});
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(sink.ended);
  EXPECT_TRUE(sink.Has("\tCOM232: No Device.\r\n"));

  // Cleared so that the second search has to set it again: even an empty port list must run
  // through to SearchEnded.
  sink.ended = false;
  r = Search({});
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(sink.ended);
}

// The wheel answers, but a report of zero filters is rejected. This differs from finding nothing,
// where SearchEnded is still called.
TEST_F(AutoDetectTest, ReportWithoutFiltersShowsTheErrorBlockAndEndsTheWorker) {
  sim::SmartMotorSim motor(kA);
  motor.SetFilterCount(0);
  const auto r = Search({kA});
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(sink.ended);  // "Done" stays disabled
  EXPECT_TRUE(sink.Has("**ERRORS DETECTED IN INSTRUMENT REPORT**\r\n"));
  EXPECT_TRUE(LogHas("Instrument report contains errors!"));
}

TEST_F(AutoDetectTest, StopDuringTheResetEndsTheWorker) {
  sim::SmartMotorSim motor(kA);
  // Holding back this reply for two seconds keeps the search waiting in the reset when the sink
  // sets the stop event, so the stop has to take effect in the middle of a step. Port kB must then
  // never be tried.
  motor.SetReplyDelay("Z", std::chrono::seconds(2));
  sink.stopOn = "Resetting device";
  const auto r = Search({kA, kB});
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(sink.ended);
  EXPECT_FALSE(sink.Has("COM232"));

  // Stopped before it starts: nothing at all.
  sink.all.clear();
  sink.stopOn.reset();
  // Nothing has reset the stop event since the first search, so it is still set here, although a
  // motor is waiting on kA.
  const auto none = Search({kA});
  EXPECT_FALSE(none.found);
  EXPECT_EQ(sink.all, "");
}

// Model 77 lies past its table and motor -1 before it. Both must leave their line in the text with
// an empty value, as do the fields still at their defaults.
TEST(ReportTextTest, IndicesOutsideTheirTablesShowEmpty) {
  _INSTRUMENT_INFO r;
  r.FirmwareVersion = "1.0";
  r.NumberOfFilters = 8;
  r.Model = 77;
  r.Motor = -1;
  EXPECT_EQ(WheelReportText(r),
            "Done.\r\nInstrument report:\r\n\tFirmware Version: 1.0\r\n\tNumber of Filters: "
            "8\r\n\tFilter Size: \r\n\tInstrument Model: \r\n\tCamera Type: \r\n\tMotor Type: "
            "\r\n\tShutter Type: \r\n\tTemperature Controller Type: \r\n\tPrc Type: \r\n");
  EXPECT_TRUE(IsWheelReportInvalid(r));
  // With these four indices in range the record passes, although filter size and Prc type still
  // print as empty: neither is required. Camera is still -1, which only the Halden check below
  // objects to.
  r.Model = MODEL_PELLOR;
  r.Motor = 0;
  r.Shutter = 0;
  r.TempController = 0;
  EXPECT_FALSE(IsWheelReportInvalid(r));  // a photometer needs no camera
  r.Model = MODEL_HALDEN;
  EXPECT_TRUE(IsWheelReportInvalid(r));
  r.Camera = CAMERA_ZWO;
  EXPECT_FALSE(IsWheelReportInvalid(r));
}

// The peers' lines come from the search only when it found them.
TEST(TakeDetectedSettingsTest, PeerLinesComeFromTheSearchOnlyWhenFound) {
  _INSTRUMENT_SETTINGS edited;
  edited.TempControllerCOMSettings = ProbeSettings(3, 19200);
  edited.ZLCSettings.COMSettings = ProbeSettings(2, 38400);
  edited.ZLCSettings.FocusPosition = 640;
  edited.TempSetpoint1 = 18.0;
  edited.TempSetpoint2 = 19.0;
  // The port number tells where a line came from: the edited settings use 3 and 2, the search 5
  // and 6. In the second case only the temperature controller was found, so it gets port 5 while
  // the zoom lens keeps port 2.
  const struct {
    bool temp, zoom;
    int tempPort, zoomPort;
  } cases[] = {{false, false, 3, 2}, {true, false, 5, 2}, {false, true, 3, 6}, {true, true, 5, 6}};
  for (const auto& c : cases) {
    AUTO_DETECT_RESULT r = NewAutoDetectResult();
    r.found = true;
    r.settings.Model = MODEL_PELLOR_VF;
    r.settings.InstrumentCOMSettings = ProbeSettings(4);
    r.settings.TempControllerCOMSettings = ProbeSettings(5);
    r.settings.ZLCSettings.COMSettings = ProbeSettings(6);
    r.tempControllerFound = c.temp;
    r.zoomLensFound = c.zoom;
    const _INSTRUMENT_SETTINGS s = TakeDetectedSettings(edited, r);
    EXPECT_EQ(s.Model, MODEL_PELLOR_VF);
    EXPECT_EQ(s.InstrumentCOMSettings, ProbeSettings(4));
    EXPECT_EQ(s.TempControllerCOMSettings.port, c.tempPort) << c.temp << c.zoom;
    EXPECT_EQ(s.ZLCSettings.COMSettings.port, c.zoomPort) << c.temp << c.zoom;
    // A found zoom lens replaces only its COM settings. The focus position and the setpoints are
    // the user's and stay as edited in all four cases.
    EXPECT_EQ(s.ZLCSettings.FocusPosition, 640);
    EXPECT_DOUBLE_EQ(s.TempSetpoint1, 18.0);
    EXPECT_DOUBLE_EQ(s.TempSetpoint2, 19.0);
  }
}

// "SupportsIR" follows the report, which only the wheel motor's reset marks;
// a shutter controller that answered its report leaves it 0.
TEST(TakeDetectedSettingsTest, TheSupportsReportFlagIsTheReports) {
  // The first row decides the test: the record says 1, the report 0, and the result must be 0. A
  // single-filter search leaves the record in that state. In the other rows both flags agree, so
  // they would pass with either source.
  const struct {
    int type, recordFlag, reportFlag;
  } cases[] = {{TYPE_SINGLE, 1, 0}, {TYPE_SINGLE, 0, 0}, {TYPE_MULTI, 1, 1}, {TYPE_MULTI, 0, 0}};
  for (const auto& c : cases) {
    AUTO_DETECT_RESULT r = NewAutoDetectResult();
    r.found = true;
    r.settings.Type = c.type;
    r.settings.SupportsReport = c.recordFlag;
    r.report.SupportsReport = c.reportFlag;
    EXPECT_EQ(TakeDetectedSettings(_INSTRUMENT_SETTINGS{}, r).SupportsReport, c.reportFlag)
        << c.type << c.recordFlag;
  }
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class AttenuatorSearchTest : public AutoDetectTest {};

TEST_F(AttenuatorSearchTest, OnlyTheAttenuatorsOwnAnswerCounts) {
  sim::AttenuatorSim other(kA);
  other.SetAnswer("ERR\r");  // another device answering a line of its own
  sim::AttenuatorSim attenuator(kB);
  _COM_SETTINGS found;
  ASSERT_TRUE(SearchAttenuator({kA, kB, kC}, log, stop, sink, found)) << sink.all;
  EXPECT_EQ(found, ProbeSettings(kB, 19200));
  EXPECT_TRUE(sink.Has("\tCOM231: No device.\r\n\tCOM232: Found a Device!\r\n"));
  EXPECT_TRUE(sink.Has("A variable attenuator has been successfully detected."));
  // Three ports give steps of a third in whole numbers: 100 / 3 = 33 and 200 / 3 = 66, closed by
  // 100 at the end. An empty list has no steps, which leaves 0 and 100 below.
  EXPECT_EQ(sink.progress, (std::vector<int>{0, 33, 66, 100}));
  EXPECT_TRUE(sink.ended);

  // A second sink keeps the first search's progress and text out of these checks. Its stop pointer
  // stays null, which is allowed because stopOn is unset.
  RecordingSink empty;
  EXPECT_FALSE(SearchAttenuator({}, log, stop, empty, found));
  EXPECT_EQ(empty.progress, (std::vector<int>{0, 100}));
  EXPECT_TRUE(empty.Has("No variable attenuators were detected. Check connections and try again."));
}

}  // namespace
