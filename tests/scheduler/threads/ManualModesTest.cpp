// The hand-started imager modes: the acquire mode's numbered series (3) and
// the focus mode's continuous run (2), with the manual camera record in the
// camera for the run and the camera's own record back on every way out.
#include <gtest/gtest.h>

#include "ModeTestKit.h"
#include "scheduler/threads/HaldenManualThread.h"

using namespace scheduler_test;

namespace {

class ManualModesTest : public RecordCameraFixture {
 protected:
  ManualModesTest() {
    RegisterHaldenManualThreads();
    camera->coolerEnabled = true;
    project = SmallProject((dir / "images").string());
    for (CManualSettings* s : {&project->acquireSettings, &project->continuousSettings}) {
      _ATIK_SETTINGS manual;
      manual.CameraName = "manual";
      s->SetCameraSettings(manual);
      s->CameraType = CAMERA_ATIK;
      s->Acquisition.Filter = "F1";
      s->Acquisition.Exposure = 250;
      s->Acquisition.NumExposures = 3;
      s->Acquisition.Binning = 1;
      s->LBSPosition = 1200;
      s->RootPath = (dir / "manual").string();
      s->FilenameTemplate = "series_%03f";
    }
    host.SetProject(project);
  }
  ~ManualModesTest() override {
    StopAndWaitIdle();
    UnregisterModeThread(kModeImagerFocus);
    UnregisterModeThread(kModeImagerAcquire);
  }

  void RunMode(int mode, std::function<bool()> stopWhen = nullptr) {
    host.SetProject(project);
    RecordCameraFixture::RunMode(mode, host.calibrationMode ? TRUE : FALSE, FALSE,
                                 std::move(stopWhen));
  }
  bool Completed() { return HasOverlay("MANUAL\nACQUISITION\nCOMPLETE"); }
  // The camera's record calls, in order.
  std::vector<std::string> RecordCalls() {
    std::vector<std::string> out;
    for (const auto& c : trace.Calls())
      if (c.rfind("camera.SetSettings", 0) == 0 || c.rfind("camera.ConfigureCamera", 0) == 0 ||
          c == "camera.StartAcquisition")
        out.push_back(c);
    return out;
  }

  std::shared_ptr<SCHEDULER_PROJECT> project;
};

}  // namespace

TEST_F(ManualModesTest, AcquireTakesTheSeriesWithTheManualRecordAndRestoresTheCamerasOwn) {
  RunMode(kModeImagerAcquire);
  EXPECT_EQ(RecordCalls(), (std::vector<std::string>{
                               "camera.SetSettings(manual)", "camera.ConfigureCamera(manual)",
                               "camera.StartAcquisition", "camera.SetSettings(own)"}));
  EXPECT_EQ(camera->RecordName(), "own");
  EXPECT_TRUE(trace.Has("camera.SetupExposureCont(250,3)"));
  ASSERT_EQ(camera->Templates().size(), 1u);
  EXPECT_EQ(camera->Templates()[0], (dir / "manual" / "series_%03f").string());
  EXPECT_EQ(host.acquisitionNumberAdvances, 1);
  EXPECT_TRUE(Completed());
  EXPECT_TRUE(HasStatus("Starting a manual acquisition.\n", kStatusOpen));
  EXPECT_TRUE(HasStatus("Waiting for CCD to reach operating temperature ... ", kStatusOpen));
  EXPECT_TRUE(HasStatus("Acquiring images ... ", kStatusOpen));
  // The finished line names the folder the series went to.
  EXPECT_TRUE(
      HasStatus("Finished image acquisition. Images written to " + (dir / "manual").string() + "\n",
                kStatusOpen));
  // The wheel stands at the filter already.
  EXPECT_TRUE(trace.Of("instrument.ChangeFilter").empty());
  EXPECT_TRUE(log.Contains("CHaldenAcquireThread::ScheduleThread() Thread has started."));
  EXPECT_TRUE(
      log.Contains("CHaldenAcquireThread::ScheduleThread() Starting manual acquisition image "
                   "capture."));
  EXPECT_FALSE(log.Contains("Exiting acquire acquisition mode."));
  EXPECT_EQ(LastState(messages), kStateStopped);
}

// Every way out of the acquire mode before a finished series: the camera's
// own record back, no completion and no new series number.
TEST_F(ManualModesTest, AcquireExitsRestoreTheRecordAndReportNoCompletion) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<bool()> stopWhen;
    const char* logged;  // an error line, or null for an abort
  } cases[] = {
      {"configure fails", [this] { this->camera->configureResult = false; }, nullptr,
       "[ERROR] CHaldenAcquireThread::ScheduleThread() Error configuring camera."},
      {"filter change fails",
       [this] {
         this->project->acquireSettings.Acquisition.Filter = "F2";
         this->instrument->changeFilterResult = false;
       },
       nullptr, "Error changing to filter #2."},
      {"filter not in the list",
       [this] { this->project->acquireSettings.Acquisition.Filter = "F9"; }, nullptr,
       "Filter \"F9\" is not in the filter list."},
      {"cooling fails", [this] { this->camera->lockOutcome = Outcome::Fail; }, nullptr,
       "Error cooling CCD to its operating temperature."},
      {"binning of 0", [this] { this->project->acquireSettings.Acquisition.Binning = 0; }, nullptr,
       "A binning of 0 is not valid."},
      {"exposure set-up fails", [this] { this->camera->setupResult = false; }, nullptr,
       "Error setting up the exposure."},
      {"abort in a camera that never ends", [this] { this->camera->hangAcquisitions = true; },
       [this] { return this->camera->acquisitions.load() >= 1; },
       "Error waiting for acquire threads to end."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.Clear();
    c.arrange();
    RunMode(kModeImagerAcquire,
            c.stopWhen ? [&] { return c.stopWhen(); } : std::function<bool()>());
    if (HasFailure()) return;
    EXPECT_EQ(camera->RecordName(), "own");
    const auto calls = RecordCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "camera.SetSettings(own)");
    EXPECT_FALSE(Completed());
    EXPECT_FALSE(HasStatus("Finished image acquisition.\n", kStatusOpen));
    EXPECT_EQ(HasStatus("Errors encountered. See logfile for details.", kStatusOpen),
              c.stopWhen == nullptr);
    EXPECT_EQ(host.acquisitionNumberAdvances, 0);
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
    EXPECT_TRUE(
        log.Contains("CHaldenAcquireThread::ScheduleThread() Exiting acquire acquisition mode."));
    EXPECT_EQ(LastState(messages), kStateStopped);
    // Back to a healthy camera for the next case.
    camera->ReleaseHung();
    camera->hangAcquisitions = false;
    camera->configureResult = true;
    camera->setupResult = true;
    camera->lockOutcome = Outcome::Done;
    instrument->changeFilterResult = true;
    project->acquireSettings.Acquisition.Filter = "F1";
    project->acquireSettings.Acquisition.Binning = 1;
  }
}

// An abort before the exposures (in the attenuator or the cooling wait)
// still ends with the completion overlay and the finished line, after the
// exit line and before the disconnect; the series number stays.
TEST_F(ManualModesTest, AnAbortBeforeTheExposuresEndsAsFinished) {
  struct Case {
    const char* name;
    bool rig;
    std::function<void()> arrange;
    const char* reached;  // the call after which the stop comes
  } cases[] = {
      {"cooling wait", false, [this] { this->camera->lockOutcome = Outcome::Never; },
       "camera.NotifyWhenTempLocked"},
      {"attenuator wait", true, [this] { this->host.attenuator->asyncOutcome = Outcome::Never; },
       "attenuator.MoveToAsync(1200)"},
  };
  size_t exits = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.Clear();
    host.calibrationMode = c.rig;
    host.calibration.LightSource = kSchedulerLightSourceSphere;
    c.arrange();
    RunMode(kModeImagerAcquire, [&] { return !trace.Of(c.reached).empty(); });
    if (HasFailure()) return;
    const auto statuses = Statuses(messages);
    auto at = [&](const std::string& text, intptr_t kind) {
      for (size_t k = 0; k < statuses.size(); ++k)
        if (statuses[k].first == text && statuses[k].second == kind) return k;
      return statuses.size();
    };
    const size_t aborting = at("Aborting.\n", kStatusClose);
    const size_t finished = at("Finished image acquisition.\n", kStatusOpen);
    ASSERT_LT(aborting, statuses.size());
    ASSERT_LT(finished, statuses.size());
    EXPECT_LT(aborting, finished);
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
    const std::string text = log.Text();
    size_t count = 0;
    for (size_t at = 0; (at = text.find("ScheduleThread() Exiting acquire acquisition mode.",
                                        at)) != std::string::npos;
         ++at)
      ++count;
    EXPECT_EQ(count, ++exits);
    EXPECT_TRUE(trace.Of("camera.StartAcquisition").empty());
    EXPECT_EQ(host.acquisitionNumberAdvances, 0);
    EXPECT_EQ(camera->RecordName(), "own");
    EXPECT_EQ(LastState(messages), kStateStopped);
    camera->lockOutcome = Outcome::Done;
    host.attenuator->asyncOutcome = Outcome::Done;
  }
}

// A series whose frames were not saved is not reported as finished: its
// status line says why and the run ends with the error line.
TEST_F(ManualModesTest, ASeriesWhoseFramesWereNotSavedIsNotReportedFinished) {
  testing_support::WriteFile(dir / "blocked", "a file where the image folder should be");
  project->acquireSettings.RootPath = (dir / "blocked" / "manual").string();
  RunMode(kModeImagerAcquire);
  EXPECT_TRUE(log.Contains("[ERROR] CHaldenAcquireThread::ScheduleThread() 3 frames not saved"))
      << log.Text();
  EXPECT_FALSE(Completed());
  EXPECT_FALSE(HasStatus("Finished image acquisition.\n", kStatusOpen));
  EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
  EXPECT_EQ(host.acquisitionNumberAdvances, 1) << "the frames it saved keep their number";
  EXPECT_EQ(camera->RecordName(), "own");
}

// A second start of a running mode is refused with the mode's own line.
TEST_F(ManualModesTest, ASecondStartIsRefused) {
  camera->lockOutcome = Outcome::Never;
  struct Case {
    bool focus;
    const char* line;
  } cases[] = {
      {false, "[ERROR] CHaldenAcquireThread::StartThread() ScheduleThread already running."},
      {true, "[ERROR] CHaldenFocusThread::StartThread() HaldenFocusThread already running."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto abort = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
    std::unique_ptr<CScheduleThreadBase> thread;
    if (c.focus)
      thread = std::make_unique<CHaldenFocusThread>(scheduler, abort);
    else
      thread = std::make_unique<CHaldenAcquireThread>(scheduler, abort);
    ASSERT_TRUE(thread->StartThread());
    ASSERT_TRUE(WaitUntil([&] { return trace.Of("camera.NotifyWhenTempLocked").size() >= 1; },
                          "the mode did not reach its cooling wait"));
    EXPECT_FALSE(thread->StartThread());
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    thread->EndThread();
    trace.Clear();
  }
}

TEST_F(ManualModesTest, AnAbortDuringTheCameraWaitIsReportedAndTheWaitIsBounded) {
  camera->hangAcquisitions = true;
  RunMode(kModeImagerAcquire, [&] { return camera->acquisitions.load() >= 1; });
  EXPECT_TRUE(HasStatus("Aborting.", kStatusClose));
  EXPECT_TRUE(log.Contains(
      "[ERROR] CHaldenAcquireThread::ScheduleThread() Error waiting for acquire threads to end."));
}

// A driver still busy after the give-up keeps the manual record until it
// is idle; only then does its own record come back.
TEST_F(ManualModesTest, TheOwnRecordComesBackOnlyOnceTheDriverIsIdle) {
  camera->hangAcquisitions = true;
  host.SetProject(project);
  ASSERT_TRUE(scheduler.Start(kModeImagerAcquire, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return camera->acquisitions.load() >= 1; }, "no acquisition"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitUntil(
      [&] { return log.Contains("Waiting for the camera to become idle before its settings"); },
      "no wait for the driver"));
  EXPECT_EQ(camera->RecordName(), "manual") << "restored under a running acquisition";
  trace.Add("driver idle");
  camera->ReleaseHung();
  ASSERT_TRUE(WaitIdle());
  messages = hookWindow.Take();
  const auto calls = trace.Calls();
  const auto idle = std::find(calls.begin(), calls.end(), "driver idle");
  const auto restored = std::find(calls.begin(), calls.end(), "camera.SetSettings(own)");
  ASSERT_NE(restored, calls.end());
  EXPECT_LT(idle, restored);
  EXPECT_TRUE(log.Contains("CHaldenAcquireThread::ScheduleThread() The camera is idle."));
  EXPECT_EQ(camera->RecordName(), "own");
}

TEST_F(ManualModesTest, ACameraWithoutARecordRunsOnItsOwnSettings) {
  camera->cameraType = 5;
  RunMode(kModeImagerAcquire);
  EXPECT_TRUE(log.Contains("[ERROR] CHaldenAcquireThread::ScheduleThread() Camera not supported."));
  EXPECT_EQ(RecordCalls(),
            (std::vector<std::string>{"camera.ConfigureCamera(own)", "camera.StartAcquisition",
                                      "camera.SetSettings(own)"}));
  EXPECT_TRUE(Completed());
}

TEST_F(ManualModesTest, IgnoringTheSetpointSkipsTheCoolingWaitAndAFilterIsChanged) {
  project->acquireSettings.IgnoreTempSetpoint = TRUE;
  project->acquireSettings.Acquisition.Filter = "F2";
  RunMode(kModeImagerAcquire);
  EXPECT_TRUE(trace.Of("camera.NotifyWhenTempLocked").empty());
  EXPECT_FALSE(HasStatus("Waiting for CCD to reach operating temperature ... ", kStatusOpen));
  EXPECT_TRUE(trace.Has("instrument.ChangeFilter(2)"));
  EXPECT_TRUE(HasStatus("Changing to filter #2 ... ", kStatusOpen));
  EXPECT_TRUE(Completed());
}

TEST_F(ManualModesTest, FocusRunsUntilStoppedAndRestoresTheRecord) {
  // A failed filter change and a camera that does not cool are tolerated.
  project->continuousSettings.Acquisition.Filter = "F2";
  instrument->changeFilterResult = false;
  camera->lockOutcome = Outcome::Fail;
  camera->hangAcquisitions = true;
  RunMode(kModeImagerFocus, [&] { return camera->acquisitions.load() >= 1; });
  EXPECT_TRUE(trace.Has("camera.SetupExposureCont(250,-1)"));
  EXPECT_EQ(camera->RecordName(), "own");
  ASSERT_FALSE(RecordCalls().empty());
  EXPECT_EQ(RecordCalls().back(), "camera.SetSettings(own)");
  EXPECT_TRUE(log.Contains("Error changing to filter #2."));
  EXPECT_TRUE(log.Contains("Error cooling CCD to its operating temperature."));
  auto statuses = Statuses(messages);
  size_t acquiring = statuses.size();
  for (size_t i = 0; i < statuses.size(); ++i)
    if (statuses[i].first == "Acquiring images ... ") acquiring = i;
  ASSERT_LT(acquiring + 1, statuses.size());
  EXPECT_EQ(statuses[acquiring + 1], (std::pair<std::string, intptr_t>{"Done.\n", kStatusClose}));
  EXPECT_TRUE(HasStatus("Starting continuous acquisition.\n", kStatusOpen));
  EXPECT_TRUE(HasStatus("Finished continuous image acquisition.\n", kStatusOpen));
  EXPECT_TRUE(
      log.Contains("CHaldenFocusThread::ScheduleThread() Exiting continuous acquisition mode."));
  EXPECT_EQ(Overlays().front(),
            (std::pair<std::string, intptr_t>{"", kOverlayHideProgressAndFadeOut}));
  EXPECT_EQ(host.acquisitionNumberAdvances, 0);
  // The focus mode names no files and asks no temperature.
  ASSERT_EQ(camera->Infos().size(), 1u);
  EXPECT_EQ(camera->Infos()[0].CCDTemperature, 0.0);
}

TEST_F(ManualModesTest, FocusErrorsAreNotReportedAsFinished) {
  camera->configureResult = false;
  RunMode(kModeImagerFocus);
  EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
  EXPECT_FALSE(HasStatus("Finished continuous image acquisition.\n", kStatusOpen));
  EXPECT_EQ(camera->RecordName(), "own");
}

// In calibration mode on the sphere: the attenuator to the manual position,
// the lamp to the wanted state, and the attenuator's outcome awaited.
TEST_F(ManualModesTest, TheSphereBenchSetsTheAttenuatorAndTheLamp) {
  host.calibrationMode = true;
  host.calibration.LightSource = kSchedulerLightSourceSphere;
  project->acquireSettings.ISLampOn = FALSE;  // the connect ramped the lamp up
  RunMode(kModeImagerAcquire);
  EXPECT_TRUE(trace.Has("attenuator.MoveToAsync(1200)"));
  EXPECT_TRUE(HasStatus("Sending the variable attenuator to 1200.\n", kStatusClose));
  EXPECT_TRUE(HasStatus("Ramping down the power supply ... ", kStatusOpen));
  EXPECT_TRUE(HasStatus("Waiting for variable attenuator to be in position ... ", kStatusOpen));
  EXPECT_FALSE(host.sphere->IsLampOn());
  EXPECT_TRUE(Completed());

  // The lamp as wanted: no ramp, but the attenuator is still awaited; its
  // failure ends the run.
  host.attenuator->asyncOutcome = Outcome::Fail;
  project->acquireSettings.ISLampOn = TRUE;
  RunMode(kModeImagerAcquire);
  // The connect ramps the lamp up and the disconnect down; the mode itself
  // leaves it.
  const auto statuses = Statuses(messages);
  size_t started = statuses.size(), waiting = statuses.size();
  for (size_t k = 0; k < statuses.size(); ++k) {
    if (statuses[k].first == "Starting a manual acquisition.\n") started = k;
    if (statuses[k].first == "Waiting for variable attenuator to be in position ... ") waiting = k;
  }
  ASSERT_LT(started, waiting);
  ASSERT_LT(waiting, statuses.size());
  for (size_t k = started; k < waiting; ++k)
    EXPECT_EQ(statuses[k].first.rfind("Ramping", 0), std::string::npos) << statuses[k].first;
  EXPECT_TRUE(log.Contains("Error setting the variable attenuator position."));
  EXPECT_FALSE(Completed());
  EXPECT_EQ(camera->RecordName(), "own");
}
