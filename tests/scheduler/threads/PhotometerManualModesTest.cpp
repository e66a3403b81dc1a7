// The hand-started photometer modes on a scripted photometer: the acquire
// mode's single file (8) and the focus mode's counting until stopped (7),
// their preparation, their data-file path and every way they end.
#include <gtest/gtest.h>

#include <fstream>

#include "PhotometerModeTestKit.h"
#include "hardware/instrument/InstrumentNames.h"

using namespace scheduler_test;

namespace {

using StatusList = std::vector<std::pair<std::string, intptr_t>>;

class PhotometerManualModesTest : public PhotometerModeFixture {
 protected:
  PhotometerManualModesTest() { instrument = Install(MODEL_PELLOR_VF); }

  // The mode's own status lines: from the PMT's power-up to its last line.
  StatusList ModeStatuses() {
    StatusList all = Statuses(messages), out;
    bool in = false;
    for (const auto& s : all) {
      if (s.first == "Powering up PMT ... ") in = true;
      if (in) out.push_back(s);
      if (in && s.second == kStatusOpen &&
          (s.first.rfind("Finished", 0) == 0 || s.first.rfind("Errors occurred", 0) == 0))
        break;
    }
    return out;
  }
  bool HasStatusStartingWith(const std::string& text) {
    for (const auto& s : Statuses(messages))
      if (s.first.rfind(text, 0) == 0) return true;
    return false;
  }
  std::vector<Status> Overlays() {
    std::vector<Status> out;
    for (const auto& m : messages)
      if (m.id == platform::WM_VIEW_OVERLAY_TEXT)
        if (auto* text = platform::PayloadAs<std::string>(m.payload.get()))
          out.emplace_back(*text, m.lParam);
    return out;
  }
  bool Completed(const char* text) {
    for (const auto& o : Overlays())
      if (o == Status{text, kOverlayShow}) return true;
    return false;
  }
  // The photometer's calls among the trace, without the connect's and the
  // disconnect's switching off of the PMT.
  std::vector<std::string> PhotometerCalls() {
    std::vector<std::string> out;
    for (const auto& c : trace.Of("photometer."))
      if (c != "photometer.EnablePmt(FALSE)") out.push_back(c);
    return out;
  }
  // Index of a call in the whole trace; the size when absent.
  size_t TraceIndex(const std::string& call) {
    const auto calls = trace.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == call) return i;
    return calls.size();
  }
  void UseSphere(BOOL lampOn) {
    host.calibrationMode = true;
    host.calibration.LightSource = kSchedulerLightSourceSphere;
    project->acquireSettings.ISLampOn = lampOn;
    project->continuousSettings.ISLampOn = lampOn;
  }

  std::shared_ptr<FakeInstrument> instrument;
};

constexpr const char* kAcq = "CPellorVFAcquireThread::ScheduleThread() ";
constexpr const char* kFocus = "CPellorVFFocusThread::ScheduleThread() ";

}  // namespace

TEST_F(PhotometerManualModesTest, AcquireOnAPellorVFTakesOneFileAndEndsItself) {
  RunMode(kModePhotometerAcquire);
  EXPECT_EQ(PhotometerCalls(),
            (std::vector<std::string>{
                "photometer.SetHasZoomLens(FALSE)", "photometer.Connect",
                "photometer.EnablePmtCooler(TRUE)", "photometer.EnablePmt(TRUE)",
                "photometer.SetFov", "photometer.OpenDataFile(" + DataPath("run_007") + ")",
                "photometer.SetupAcquisition(12,10,0,0)", "photometer.StartAcquisition",
                "photometer.CloseDataFiles", "photometer.EnablePmtCooler(FALSE)",
                "photometer.Disconnect"}));
  EXPECT_EQ(ModeStatuses(), (StatusList{{"Powering up PMT ... ", kStatusOpen},
                                        {"Done.\n", kStatusClose},
                                        {"Starting a manual acquisition.\n", kStatusOpen},
                                        {"Changing FoV to 12.3\xC2\xB0 ... ", kStatusOpen},
                                        {"Done.\n", kStatusClose},
                                        {"Starting data acquisition.\n", kStatusOpen},
                                        {"Finished data acquisition.\n", kStatusOpen}}));
  EXPECT_EQ(host.photometer->Fovs(), std::vector<double>{12.34});  // not its rounded text
  ASSERT_EQ(host.photometer->Paths().size(), 1u);
  EXPECT_EQ(host.photometer->Paths()[0], DataPath("run_007"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "manual"));
  const PHOTOMETER_FILE_HEADER header = host.photometer->Headers().at(0);
  EXPECT_EQ(header.FoV, 12.34);  // exactly the stored value
  EXPECT_EQ(header.NumGates, 10);
  EXPECT_EQ(header.GateTime, 12);
  EXPECT_EQ(header.Shutter, 1);
  EXPECT_EQ(header.FilterLabel, "F1");
  EXPECT_EQ(header.SiteID, "SITE");
  EXPECT_EQ(Overlays(), (std::vector<Status>{{"", kOverlayFadeOut},
                                             {"MANUAL\nACQUISITION\nCOMPLETE", kOverlayShow}}));
  EXPECT_EQ(host.acquisitionNumberAdvances, 1);
  EXPECT_TRUE(log.Contains(std::string(kAcq) + "Thread has started."));
  EXPECT_TRUE(log.Contains(std::string(kAcq) + "Thread is exiting."));
  EXPECT_FALSE(log.Contains("Exiting acquire acquisition mode."));
  // The run's own end comes before the disconnect.
  const std::string text = log.Text();
  const size_t finished = text.find("CScheduler::Abort() Calibration session finished.");
  ASSERT_NE(finished, std::string::npos);
  EXPECT_LT(finished, text.find(std::string(kAcq) + "Thread is exiting."));
  EXPECT_LT(TraceIndex("photometer.CloseDataFiles"), TraceIndex("photometer.Disconnect"));
  EXPECT_EQ(LastState(messages), kStateStopped);
  EXPECT_TRUE(scheduler.IsIdle());
}

TEST_F(PhotometerManualModesTest, APellorHasNoZoomLensAndADarkRunClosesTheShutter) {
  theInstrument.Reset();
  instrument = Install(MODEL_PELLOR);
  project->acquireSettings.ShutterMode = SHUTTER_DISABLED_CLOSED;
  instrument->shutterState = 1;
  RunMode(kModePhotometerAcquire);
  EXPECT_TRUE(trace.Of("photometer.SetFov").empty());
  EXPECT_FALSE(HasStatusStartingWith("Changing FoV"));
  EXPECT_EQ(host.photometer->Headers().at(0).Shutter, 0);
  EXPECT_TRUE(trace.Has("instrument.SetShutterState(0)"));
  // The shutter is set before the counting starts.
  EXPECT_LT(TraceIndex("instrument.SetShutterState(0)"),
            TraceIndex("photometer.SetupAcquisition(12,10,0,0)"));
  EXPECT_TRUE(Completed("MANUAL\nACQUISITION\nCOMPLETE"));
}

// Every failure of mode 8: its report, the error ending, the data file
// closed, the instrument disconnected and the number used up all the same.
TEST_F(PhotometerManualModesTest, AcquireFailuresTakeTheErrorEnding) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string logged;  // an error line; empty when the status says it all
    Status status;       // the failure's status line
    bool counted;        // the counting was started
  } cases[] = {
      {"connect fails",
       [this] { host.photometer->connectResult = false; },
       std::string(kAcq) + "Error connecting to instrument.",
       {"Error.\n", kStatusClose},
       false},
      {"PMT power",
       [this] { host.photometer->pmtOnResult = false; },
       "",
       {"Error.\n", kStatusClose},
       false},
      {"filter change",
       [this] {
         project->acquireSettings.Acquisition.Filter = "F2";
         instrument->changeFilterResult = false;
       },
       std::string(kAcq) + "Error changing to filter #2.",
       {"ERROR!\n", kStatusClose},
       false},
      {"filter not listed",
       [this] { project->acquireSettings.Acquisition.Filter = "F9"; },
       std::string(kAcq) + "Filter \"F9\" is not in the filter list.",
       {"Starting a manual acquisition.\n", kStatusOpen},
       false},
      {"zoom lens",
       [this] { host.photometer->setFovResult = false; },
       std::string(kAcq) + "Error changing the FoV to 12.3\xC2\xB0.",
       {"ERROR!\n", kStatusClose},
       false},
      {"folder not made",
       [this] {
         std::ofstream(dir / "plainfile") << "x";
         project->acquireSettings.RootPath = (dir / "plainfile" / "sub").string() + "/";
       },
       std::string(kAcq) + "Error creating directory: \"" + (dir / "plainfile" / "sub").string() +
           "\"",
       {"Error generating file path.\n", kStatusOpen},
       false},
      {"data file not opened",
       [this] { host.photometer->openResult = false; },
       "",
       {"Error setting up data file.\n", kStatusOpen},
       false},
      {"counter set-up",
       [this] { host.photometer->setupResult = false; },
       std::string(kAcq) + "Error setting up C8855 acquisition.",
       {"Error configuring data acquisition.\n", kStatusOpen},
       false},
      {"counting not started",
       [this] { host.photometer->startResult = false; },
       "",
       {"Error during data acquisition.", kStatusOpen},
       true},
      {"acquisition error event",
       [this] { host.photometer->runOutcome = Outcome::Fail; },
       "",
       {"Error during data acquisition.", kStatusOpen},
       true},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.Clear();
    c.arrange();
    RunMode(kModePhotometerAcquire);
    if (HasFailure()) return;
    ++runs;
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.Contains("[ERROR] " + c.logged)) << log.Text();
    }
    EXPECT_TRUE(HasStatus(c.status.first, c.status.second));
    EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
    EXPECT_FALSE(HasStatus("Finished data acquisition.\n"));
    EXPECT_FALSE(Completed("MANUAL\nACQUISITION\nCOMPLETE"));
    EXPECT_EQ(trace.Has("photometer.StartAcquisition"), c.counted);
    if (host.photometer->connectResult) {
      EXPECT_TRUE(trace.Has("photometer.CloseDataFiles"));
    }
    EXPECT_EQ(host.acquisitionNumberAdvances, runs);
    EXPECT_EQ(LastState(messages), kStateStopped);
    EXPECT_TRUE(scheduler.IsIdle());
    // Healthy again for the next case.
    host.photometer->connectResult = true;
    host.photometer->pmtOnResult = true;
    host.photometer->setFovResult = true;
    host.photometer->openResult = true;
    host.photometer->setupResult = true;
    host.photometer->startResult = true;
    host.photometer->runOutcome = Outcome::Done;
    instrument->changeFilterResult = true;
    project->acquireSettings.Acquisition.Filter = "F1";
    project->acquireSettings.RootPath = (dir / "manual").string() + "/";
  }
  EXPECT_EQ(log.Text().find("Calibration session finished."), std::string::npos)
      << "a failed run is never ended as a finished one";
}

TEST_F(PhotometerManualModesTest, StoppingTheAcquisitionEndsItQuietlyAndStillUsesTheNumber) {
  host.photometer->runOutcome = Outcome::Never;
  RunMode(kModePhotometerAcquire, [&] { return trace.Has("photometer.StartAcquisition"); });
  EXPECT_TRUE(HasStatus("Aborting data acquisition."));
  EXPECT_EQ(host.photometer->acquisitionWaits, 1);
  EXPECT_TRUE(log.Contains(std::string(kAcq) + "Exiting acquire acquisition mode."));
  EXPECT_FALSE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_FALSE(HasStatus("Finished data acquisition.\n"));
  EXPECT_FALSE(Completed("MANUAL\nACQUISITION\nCOMPLETE"));
  EXPECT_EQ(host.acquisitionNumberAdvances, 1);
  EXPECT_EQ(LastState(messages), kStateStopped);
}

// The name may hold folders, as an image's may, but none outside the root:
// such a run ends before any file or folder exists.
TEST_F(PhotometerManualModesTest, TheDataFileStaysUnderItsRoot) {
  const std::string root = (dir / "p").string() + "/";
  project->acquireSettings.RootPath = root;
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"night/one", true},
               {"../outside", false},
               {"a/../../outside", false},
               {"a/../inside", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project->acquireSettings.FilenameTemplate = c.name;
    trace.Clear();
    RunMode(kModePhotometerAcquire);
    if (HasFailure()) return;
    const bool opened = !trace.Of("photometer.OpenDataFile(").empty();
    EXPECT_EQ(opened, c.accepted);
    if (!opened) {
      EXPECT_TRUE(log.Contains("[ERROR] " + std::string(kAcq) +
                               "Data file path outside the data folder - \""));
      EXPECT_TRUE(HasStatus("Error generating file path.\n"));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "outside.crvdat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "outside"));
}

// The path limit counts characters: up to 260 the file is made, beyond it
// the run ends before any file or folder exists.
TEST_F(PhotometerManualModesTest, TheDataFilePathIsLimitedTo260Characters) {
  const std::string root = (dir / "p").string() + "/";
  const std::string suffix = ".crvdat";
  project->acquireSettings.RootPath = root;
  struct Case {
    size_t length;
    const char* filler;  // one character, of one or more bytes
    bool accepted;
  } cases[] = {
      {259, "x", true},         {260, "x", true}, {261, "x", false},
      {260, "\xC3\xA9", true},  // 2 bytes each: more than 260 bytes, 260 characters
      {261, "\xC3\xA9", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " characters of \"" << c.filler << "\"");
    // The name: a number for this case, then the filler to the length.
    const std::string head = root + "n" + std::to_string(++n) + "_";
    const size_t used = PathCharacterCount(head) + suffix.size();
    ASSERT_LT(used, c.length);
    std::string name = "n" + std::to_string(n) + "_";
    for (size_t i = used; i < c.length; ++i) name += c.filler;
    project->acquireSettings.FilenameTemplate = name;
    const std::string path = root + name + suffix;
    ASSERT_EQ(PathCharacterCount(path), c.length);
    trace.Clear();
    RunMode(kModePhotometerAcquire);
    if (HasFailure()) return;
    const bool opened = !trace.Of("photometer.OpenDataFile(").empty();
    EXPECT_EQ(opened, c.accepted);
    if (opened) {
      EXPECT_EQ(host.photometer->Paths().back(), path);
      EXPECT_TRUE(Completed("MANUAL\nACQUISITION\nCOMPLETE"));
    } else {
      EXPECT_TRUE(log.Contains("[ERROR] " + std::string(kAcq) +
                               "Path greater than 260 characters - \"" + path + "\""));
      EXPECT_TRUE(HasStatus("Error generating file path.\n"));
      EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
    }
  }
}

TEST_F(PhotometerManualModesTest, TheWheelMovesOnlyWhenItsPositionIsKnownAndDiffers) {
  struct Case {
    const char* name;
    int current;
    bool readable;
    bool wheel;
    bool changed;
  } cases[] = {
      {"at the filter already", 2, true, true, false},
      {"position unreadable", 1, false, true, false},
      {"elsewhere", 1, true, true, true},
      {"no wheel", 1, true, false, false},
  };
  project->acquireSettings.Acquisition.Filter = "F2";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    theInstrument.Reset();
    instrument = Install(MODEL_PELLOR_VF, c.wheel);
    instrument->currentFilter = c.current;
    instrument->getFilterResult = c.readable;
    trace.Clear();
    RunMode(kModePhotometerAcquire);
    if (HasFailure()) return;
    EXPECT_EQ(trace.Has("instrument.ChangeFilter(2)"), c.changed);
    EXPECT_EQ(HasStatus("Changing to filter #2 ... ", kStatusClose), c.changed);
    // The counter counts into the filter's display index.
    EXPECT_TRUE(trace.Has("photometer.SetupAcquisition(12,10,1,0)"));
    EXPECT_TRUE(Completed("MANUAL\nACQUISITION\nCOMPLETE"));
  }
}

// On the sphere the attenuator moves while the wheel and the lamp are
// handled, and its arrival is awaited before the field of view.
TEST_F(PhotometerManualModesTest, TheSphereBenchMovesTheAttenuatorAndSwitchesTheLamp) {
  UseSphere(FALSE);  // the connect ramped the lamp up
  RunMode(kModePhotometerAcquire);
  EXPECT_TRUE(trace.Has("attenuator.MoveToAsync(1500)"));
  EXPECT_EQ(ModeStatuses(),
            (StatusList{{"Powering up PMT ... ", kStatusOpen},
                        {"Done.\n", kStatusClose},
                        {"Starting a manual acquisition.\n", kStatusOpen},
                        {"Sending the variable attenuator to 1500.\n", kStatusClose},
                        {"Ramping down the power supply ... ", kStatusOpen},
                        {"Done.\n", kStatusClose},
                        {"Waiting for variable attenuator to be in position ... ", kStatusOpen},
                        {"Done.\n", kStatusClose},
                        {"Changing FoV to 12.3\xC2\xB0 ... ", kStatusOpen},
                        {"Done.\n", kStatusClose},
                        {"Starting data acquisition.\n", kStatusOpen},
                        {"Finished data acquisition.\n", kStatusOpen}}));
  EXPECT_LT(TraceIndex("attenuator.MoveToAsync(1500)"), TraceIndex("photometer.SetFov"));

  // The lamp as wanted: no ramp.
  project->acquireSettings.ISLampOn = TRUE;
  trace.Clear();
  RunMode(kModePhotometerAcquire);
  const auto statuses = ModeStatuses();
  for (const auto& s : statuses) EXPECT_EQ(s.first.rfind("Ramping", 0), std::string::npos);
  EXPECT_TRUE(Completed("MANUAL\nACQUISITION\nCOMPLETE"));
}

TEST_F(PhotometerManualModesTest, SphereFailuresEndBothModesWithTheError) {
  struct Case {
    const char* name;
    int mode;
    std::function<void()> arrange;
    const char* logged;
  } cases[] = {
      {"lamp does not come up", kModePhotometerAcquire,
       [this] {
         // An attenuator kept from before: the connect leaves the lamp off.
         UseSphere(TRUE);
         host.attenuator->initialized = true;
         host.sphere->SetDefault("RampUp", 515);
       },
       "Error ramping up the power supply."},
      {"attenuator error", kModePhotometerFocus,
       [this] {
         UseSphere(TRUE);
         host.attenuator->asyncOutcome = Outcome::Fail;
       },
       "Error setting the variable attenuator position."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    trace.Clear();
    RunMode(c.mode);
    if (HasFailure()) return;
    const char* thread = c.mode == kModePhotometerFocus ? kFocus : kAcq;
    EXPECT_TRUE(log.Contains(std::string("[ERROR] ") + thread + c.logged)) << log.Text();
    EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
    EXPECT_TRUE(trace.Of("photometer.Start").empty());
    EXPECT_TRUE(trace.Of("photometer.SetFov").empty());
    EXPECT_FALSE(Completed("MANUAL\nACQUISITION\nCOMPLETE"));
    EXPECT_FALSE(Completed("CONTINUOUS\nACQUISITION\nCOMPLETE"));
    host.sphere->SetDefault("RampUp", sphere::kPowerSupplyReady);
    host.attenuator->initialized = false;
    host.attenuator->asyncOutcome = Outcome::Done;
  }
}

TEST_F(PhotometerManualModesTest, FocusCountsUntilStoppedAndEndsAsFinished) {
  RunMode(kModePhotometerFocus, [&] { return trace.Has("photometer.StartContinuousAcquisition"); });
  EXPECT_TRUE(trace.Has("photometer.SetupContinuousAcquisition(12,0)"));
  EXPECT_EQ(host.photometer->Fovs(), std::vector<double>{12.34});
  EXPECT_TRUE(trace.Of("photometer.OpenDataFile").empty());
  EXPECT_TRUE(trace.Of("photometer.CloseDataFiles").empty());
  EXPECT_TRUE(HasStatus("Aborting data acquisition."));
  EXPECT_EQ(host.photometer->continuousWaits, 1);
  EXPECT_TRUE(log.Contains(std::string(kFocus) + "Exiting continuous acquisition mode."));
  EXPECT_TRUE(Completed("CONTINUOUS\nACQUISITION\nCOMPLETE"));
  EXPECT_TRUE(HasStatus("Finished continuous data acquisition.\n"));
  EXPECT_FALSE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_TRUE(log.Contains("CScheduler::Abort() Calibration session finished."));
  EXPECT_EQ(host.acquisitionNumberAdvances, 0);
  EXPECT_EQ(LastState(messages), kStateStopped);
}

TEST_F(PhotometerManualModesTest, FocusEndings) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<bool()> stopWhen;
    bool error;
    bool exitingLine;
    bool counted;
  } cases[] = {
      {"error event", [this] { host.photometer->runOutcome = Outcome::Fail; }, nullptr, true, true,
       true},
      {"counter set-up", [this] { host.photometer->setupResult = false; }, nullptr, true, true,
       false},
      {"filter change",
       [this] {
         project->continuousSettings.Acquisition.Filter = "F2";
         instrument->changeFilterResult = false;
       },
       nullptr, true, true, false},
      // A stop in the preparation ends as a stop while counting does.
      {"stopped waiting for the attenuator",
       [this] {
         UseSphere(TRUE);
         host.attenuator->asyncOutcome = Outcome::Never;
       },
       [this] { return trace.Has("attenuator.MoveToAsync(1500)"); }, false, true, false},
      // A stop that came before the counting: finished, without the exit line.
      {"stopped before counting",
       [this] { host.photometer->onSetFov = [this] { scheduler.Abort(TRUE); }; }, nullptr, false,
       false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.Clear();
    c.arrange();
    const size_t before = log.Text().size();
    RunMode(kModePhotometerFocus, c.stopWhen);
    if (HasFailure()) return;
    const std::string text = log.Text().substr(before);
    EXPECT_EQ(HasStatus("Errors occurred. See System Log for details.\n"), c.error);
    EXPECT_EQ(Completed("CONTINUOUS\nACQUISITION\nCOMPLETE"), !c.error);
    EXPECT_EQ(HasStatus("Finished continuous data acquisition.\n"), !c.error);
    EXPECT_EQ(text.find("Calibration session finished.") != std::string::npos, !c.error);
    EXPECT_EQ(text.find(std::string(kFocus) + "Exiting continuous acquisition mode.") !=
                  std::string::npos,
              c.exitingLine);
    EXPECT_EQ(trace.Has("photometer.StartContinuousAcquisition"), c.counted);
    EXPECT_EQ(LastState(messages), kStateStopped);
    // Healthy again.
    host.photometer->runOutcome = Outcome::Done;
    host.photometer->setupResult = true;
    host.photometer->onSetFov = nullptr;
    instrument->changeFilterResult = true;
    host.attenuator->asyncOutcome = Outcome::Done;
    host.calibrationMode = false;
    project->continuousSettings.Acquisition.Filter = "F1";
  }
}
