// The imager calibrate mode (1): the collection-time estimate, the image
// name of a record, the ".out" radiance summaries of absolute records, the
// attenuator and lamp on the sphere bench, and the three endings.
#include <gtest/gtest.h>

#include <filesystem>

#include "ModeTestKit.h"
#include "cameras/base/CameraVendor.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "scheduler/threads/HaldenCalibrateThread.h"

using namespace scheduler_test;
namespace fs = std::filesystem;

namespace {

class CalibrateModeTest : public RecordCameraFixture {
 protected:
  CalibrateModeTest() {
    RegisterHaldenCalibrateThread();
    project = SmallProject((dir / "images").string());
    project->calibrationInfo = &records;
    host.SetProject(project);
    host.calibrationMode = true;
    host.calibration.LightSource = kSchedulerLightSourceSphere;
    host.calibration.OutputRootPath = (dir / "cal").string();
    host.calibration.AbsOutSubdirPath = (dir / "abs").string();
  }
  ~CalibrateModeTest() override {
    StopAndWaitIdle();
    UnregisterModeThread(kModeImagerCalibrate);
  }
  _CRVCAL_HALDEN_STRUCT& Add(_CRVCAL_HALDEN_STRUCT r) {
    auto p = std::make_unique<_CRVCAL_HALDEN_STRUCT>(std::move(r));
    auto& ref = *p;
    records.push_back(std::move(p));
    return ref;
  }
  void Run(BOOL disconnectAll = FALSE, std::function<bool()> stopWhen = nullptr) {
    RunMode(kModeImagerCalibrate, TRUE, disconnectAll, std::move(stopWhen));
  }
  // The image names given to the camera, each without its folder, and the
  // run's date (the first eight characters of the first).
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& t : camera->Templates()) out.push_back(fs::path(t).filename().string());
    return out;
  }

  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> records;
  std::shared_ptr<SCHEDULER_PROJECT> project;
};

}  // namespace

TEST(CalibrationNames, TheTemplateJoinsTheRecordsPartsInOrder) {
  _CRVCAL_HALDEN_STRUCT r = FullRecord();
  EXPECT_EQ(CalibrationFileTemplate(r, "20260320"),
            "20260320_SN7_F1_P03_F%03f_0005sG2_L1200_desc_fov90_abs");
  r.ShutterPos = 0;
  r.GainIdentifier.clear();
  EXPECT_EQ(CalibrationFileTemplate(r, "20260320"),
            "20260320_SN7_F1DARK_P03_F%03f_0005s2_L1200_desc_fov90_abs");
}

TEST(CalibrationEstimate, ReadoutAndExposuresInTheLargestUnitExceeded) {
  _CRVCAL_HALDEN_STRUCT r = FullRecord();
  r.BinningFactor = 2;
  r.NumExp = 4;
  // 1000 / 4 pixels, 4 frames at 1000 kHz: 1 ms; plus 4 x 100 ms.
  EXPECT_DOUBLE_EQ(CalibrationCollectionMs(r, 1000), 401.0);
  r.BinningFactor = 0;  // counted as 1, never divided by
  EXPECT_DOUBLE_EQ(CalibrationCollectionMs(r, 1000), 404.0);
  r.ReadoutSpeed = 0;
  EXPECT_DOUBLE_EQ(CalibrationCollectionMs(r, 1000), 400.0);

  struct Case {
    double ms;
    const char* text;
  } cases[] = {
      {0.0, "T: 0.0 seconds.\n"},     {60000.0, "T: 60.0 seconds.\n"},
      {60001.0, "T: 1.0 minutes.\n"}, {3600000.0, "T: 60.0 minutes.\n"},
      {3600001.0, "T: 1.0 hours.\n"}, {86400000.0, "T: 24.0 hours.\n"},
      {86400001.0, "T: 1.0 days.\n"}, {172800000.0, "T: 2.0 days.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCollectionTime("T:", c.ms), c.text) << c.ms;
}

TEST(CalibrationSummary, TheOutFileLines) {
  EXPECT_EQ(RadianceSummaryText(2.0, 4.0, 1.5),
            "IS Reading = 3.000000e+00\t\t; Average Value\r\n"
            "IS Full = 1.500000e+00\r\n"
            "\r\n; Values\r\n"
            "Start = 2.000000e+00\r\n"
            "End = 4.000000e+00\r\n");
}

// Two absolute records in a row, a dark absolute one and a relative one:
// one full-open reading, a summary for each lit absolute record, the dark
// filter for the dark record, progress per record.
TEST_F(CalibrateModeTest, ARunOfRecordsOnTheSphereBench) {
  _CRVCAL_HALDEN_STRUCT a = FullRecord();
  Add(a);
  a.Name = "run2";
  a.LbsSetting = 2400;
  Add(a);
  a.Name = "dark";
  a.ShutterPos = 0;
  a.DarkFilterLabel = "F2";
  Add(a);
  a.Name = "rel";
  a.ShutterPos = 1;
  a.StrIdentifier = "_rel";
  a.CcdTemperature = -25.0;
  Add(a);
  // Start and end radiance of the first record; the others read the default.
  host.sphere->Script("ReadRadiance", {0.1, 0.3});
  host.sphere->Script("ReadAmmeter", {2.0e-4});
  Run(TRUE);

  const auto calls = trace.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "attenuator.MoveToZero"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "attenuator.MoveToMax"), 1);
  EXPECT_EQ(
      trace.Of("attenuator.MoveToAsync"),
      (std::vector<std::string>{"attenuator.MoveToAsync(1200)", "attenuator.MoveToAsync(2400)",
                                "attenuator.MoveToAsync(2400)", "attenuator.MoveToAsync(2400)"}));
  EXPECT_EQ(testing_support::ReadFile(dir / "abs" / "run1.out"),
            "IS Reading = 2.000000e-01\t\t; Average Value\r\n"
            "IS Full = 2.000000e-01\r\n"
            "\r\n; Values\r\n"
            "Start = 1.000000e-01\r\n"
            "End = 3.000000e-01\r\n");
  EXPECT_EQ(testing_support::ReadFile(dir / "abs" / "run2.out"),
            "IS Reading = 1.230000e-01\t\t; Average Value\r\n"
            "IS Full = 2.000000e-01\r\n"
            "\r\n; Values\r\n"
            "Start = 1.230000e-01\r\n"
            "End = 1.230000e-01\r\n");
  EXPECT_FALSE(fs::exists(dir / "abs" / "dark.out"));
  EXPECT_FALSE(fs::exists(dir / "abs" / "rel.out"));

  const auto names = Names();
  ASSERT_EQ(names.size(), 4u);
  const std::string date = names[0].substr(0, 8);
  EXPECT_TRUE(date.size() == 8 && date.rfind("20", 0) == 0 &&
              date.find_first_not_of("0123456789") == std::string::npos)
      << date;
  EXPECT_EQ(names[0], date + "_SN7_F1_P03_F%03f_0005sG2_L1200_desc_fov90_abs");
  EXPECT_EQ(names[2], date + "_SN7_F1DARK_P03_F%03f_0005sG2_L2400_desc_fov90_abs");
  EXPECT_EQ(fs::path(camera->Templates()[0]).parent_path(), dir / "cal" / "sub");
  // The dark record changes to its dark filter; the others stand at F1.
  EXPECT_EQ(trace.Of("instrument.ChangeFilter"),
            (std::vector<std::string>{"instrument.ChangeFilter(2)"}));
  EXPECT_TRUE(trace.Has("camera.SetupExposureCont(100,2)"));
  EXPECT_EQ(camera->TargetTemp(), -25.0);
  EXPECT_EQ(Progress(), (std::vector<intptr_t>{0, 25, 50, 75, 100, 100}));
  EXPECT_TRUE(HasOverlay("CALIBRATION\nACQUISITION\nCOMPLETE"));
  EXPECT_TRUE(HasStatus("Finished all calibration configurations.\n", kStatusOpen));
  EXPECT_TRUE(HasStatus("Starting calibration configuration 3 of 4.\n", kStatusOpen));
  EXPECT_TRUE(
      HasStatus("Capturing 2 frames for calibration configuration 4 of 4 ... ", kStatusOpen));
  EXPECT_TRUE(log.Contains(
      "CHaldenCalibrateThread::ScheduleThread() Finished calibration configuration 4 of 4."));
  // Four records of 2 frames of 1000 pixels at 1000 kHz and 2 x 100 ms.
  EXPECT_TRUE(HasStatus("Estimated total collection time: 0.8 seconds.\n", kStatusOpen));
  // The run file asked for the power-down: the kept camera is closed too.
  EXPECT_TRUE(trace.Has("camera.CloseCamera"));
}

TEST_F(CalibrateModeTest, AnEmptyListCompletesAtOnce) {
  Run();
  EXPECT_TRUE(HasStatus("Estimated total collection time: 0.0 seconds.\n", kStatusOpen));
  EXPECT_TRUE(HasOverlay("CALIBRATION\nACQUISITION\nCOMPLETE"));
  EXPECT_EQ(camera->acquisitions.load(), 0);
  EXPECT_EQ(Progress(), (std::vector<intptr_t>{0, 100}));
}

// Every failure before the capture takes the error ending: the error text,
// no completion, and nothing captured.
TEST_F(CalibrateModeTest, FailuresTakeTheErrorEnding) {
  struct Case {
    const char* name;
    std::function<void(_CRVCAL_HALDEN_STRUCT&)> arrange;
    const char* logged;
  } cases[] = {
      {"a ZWO camera", [this](_CRVCAL_HALDEN_STRUCT&) { this->camera->cameraType = CAMERA_ZWO; },
       "[ERROR] CHaldenCalibrateThread::ScheduleThread() Camera not supported by calibration "
       "mode."},
      {"an unknown filter", [](_CRVCAL_HALDEN_STRUCT& r) { r.FilterLabel = "F9"; },
       "Filter \"F9\" is not in the filter list."},
      {"a binning of 0", [](_CRVCAL_HALDEN_STRUCT& r) { r.BinningFactor = 0; },
       "A binning of 0 is not valid."},
      {"a failed exposure set-up",
       [this](_CRVCAL_HALDEN_STRUCT&) { this->camera->setupResult = false; },
       "Error setting up the exposure."},
      {"a failed configure",
       [this](_CRVCAL_HALDEN_STRUCT&) { this->camera->configureResult = false; },
       "Error configuring camera."},
      {"a failed full-open move",
       [this](_CRVCAL_HALDEN_STRUCT&) { this->host.attenuator->zeroResult = false; }, nullptr},
      {"a failed attenuator move",
       [this](_CRVCAL_HALDEN_STRUCT&) { this->host.attenuator->asyncOutcome = Outcome::Fail; },
       "Error setting the variable attenuator position."},
      {"a lamp that does not come up",
       [this](_CRVCAL_HALDEN_STRUCT& r) {
         // The record before this one ramps the lamp down; after it the
         // supply stops answering ready.
         r.LampPower = TRUE;
         this->hookWindow.percent = 50;
         this->hookWindow.action = [this] {
           this->host.sphere->SetDefault("RampUp", sphere::kBusy);
         };
       },
       "Error ramping up the power supply."},
      {"a camera that does not cool",
       [this](_CRVCAL_HALDEN_STRUCT&) { this->camera->lockOutcome = Outcome::Fail; },
       "Error cooling CCD to its operating temperature."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    trace.Clear();
    _CRVCAL_HALDEN_STRUCT r = FullRecord();
    const bool lamp = std::string(c.name) == "a lamp that does not come up";
    if (lamp) {
      _CRVCAL_HALDEN_STRUCT off = FullRecord();
      off.LampPower = FALSE;
      off.StrIdentifier = "_rel";
      Add(off);
    }
    c.arrange(r);
    Add(r);
    const int before = camera->acquisitions.load();
    Run();
    if (HasFailure()) return;
    EXPECT_EQ(camera->acquisitions.load(), before + (lamp ? 1 : 0));
    EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
    EXPECT_FALSE(HasOverlay("CALIBRATION\nACQUISITION\nCOMPLETE"));
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
    EXPECT_EQ(LastState(messages), kStateStopped);
    camera->cameraType = CAMERA_ATIK;
    camera->setupResult = true;
    camera->configureResult = true;
    camera->lockOutcome = Outcome::Done;
    host.attenuator->zeroResult = true;
    host.attenuator->asyncOutcome = Outcome::Done;
    host.sphere->SetDefault("RampUp", sphere::kPowerSupplyReady);
    hookWindow.action = nullptr;
  }
  // The failed full-open move only posts its error.
  EXPECT_TRUE(log.Contains("Camera not supported by calibration mode."));
}

// A kind of camera the thread was not written for: its record's hook puts
// the configuration into the camera's settings, and what the hook reports
// is the run's error.
TEST_F(CalibrateModeTest, TheCameraKindsHookTakesTheConfiguration) {
  constexpr int kHookedType = 73;
  struct _HOOKED_SETTINGS : _ATIK_SETTINGS {
    _HOOKED_SETTINGS() { CameraType = kHookedType; }
  };
  std::vector<CAMERA_CALIBRATION_SETUP> seen;
  CalibrationApply answer = CalibrationApply::Applied;
  CAMERA_VENDOR hooked;
  hooked.type = kHookedType;
  hooked.key = "hooked";
  hooked.driver = [](std::shared_ptr<CLogFile>) { return std::shared_ptr<CCameraBase>(); };
  hooked.copySettings = CopySettingsAs<_HOOKED_SETTINGS>;
  hooked.calibrate = [&](CCameraBase&, _CAMERA_SETTINGS& settings,
                         const CAMERA_CALIBRATION_SETUP& setup, const auto& error) {
    seen.push_back(setup);
    auto* s = dynamic_cast<_HOOKED_SETTINGS*>(&settings);
    if (!s) return CalibrationApply::Failed;
    s->CameraName = "calibrated";
    if (answer != CalibrationApply::Applied) error("The hooked camera refused the speed.");
    return answer;
  };
  ASSERT_TRUE(RegisterCameraVendor(hooked));
  struct Unregister {
    ~Unregister() { UnregisterCameraVendor(kHookedType); }
  } unregister;

  struct Case {
    CalibrationApply answer;
    bool completes;
    const char* record;  // the camera's settings after the run
  } cases[] = {
      {CalibrationApply::Applied, true, "calibrated"},
      {CalibrationApply::Failed, false, "calibrated"},  // taken, but the run fails
      {CalibrationApply::Refused, false, "own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    records.clear();
    trace.Clear();
    seen.clear();
    answer = c.answer;
    auto own = std::make_shared<_HOOKED_SETTINGS>();
    own->CameraName = "own";
    camera->SetSettings(own);
    camera->cameraType = kHookedType;
    _CRVCAL_HALDEN_STRUCT r = FullRecord();
    r.ReadoutMode = 2;
    r.ReadoutPort = 1;
    r.EmGainIndex = 3;
    r.PbcSetting = 1;
    Add(r);
    Run();
    if (HasFailure()) return;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ReadoutMode, 2);
    EXPECT_EQ(seen[0].ReadoutPort, 1);
    EXPECT_EQ(seen[0].ReadoutSpeed, 1000);
    EXPECT_EQ(seen[0].CcdTemperature, -30.0);
    EXPECT_EQ(seen[0].PbcSetting, 1);
    EXPECT_EQ(seen[0].EmGainIndex, 3);
    EXPECT_EQ(camera->RecordName(), c.record);
    EXPECT_EQ(HasOverlay("CALIBRATION\nACQUISITION\nCOMPLETE"), c.completes);
    EXPECT_EQ(log.Contains("The hooked camera refused the speed."), !c.completes);
    EXPECT_EQ(HasStatus("Error.\n", kStatusClose), !c.completes);
    EXPECT_FALSE(log.Contains("Camera not supported by calibration mode."));
  }
  camera->cameraType = CAMERA_ATIK;
}

// The calibrate mode's failures also go to the calibration error log, as
// information lines.
TEST_F(CalibrateModeTest, FailuresAreWrittenToTheCalibrationErrorLog) {
  struct Case {
    const char* name;
    std::function<void(_CRVCAL_HALDEN_STRUCT&)> arrange;
    const char* line;
  } cases[] = {
      {"a failed configure",
       [this](_CRVCAL_HALDEN_STRUCT&) { this->camera->configureResult = false; },
       "CHaldenCalibrateThread::ScheduleThread() Error configuring camera."},
      {"an unknown filter", [](_CRVCAL_HALDEN_STRUCT& r) { r.FilterLabel = "F9"; },
       "CHaldenCalibrateThread::ScheduleThread() Filter \"F9\" is not in the filter list."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir calDir;
    host.calibration.ErrorLogPath = calDir.path().string();
    records.clear();
    _CRVCAL_HALDEN_STRUCT r = FullRecord();
    c.arrange(r);
    Add(r);
    Run();
    if (HasFailure()) return;
    ASSERT_TRUE(scheduler.GetCalErrorLog());
    scheduler.GetCalErrorLog()->Flush();
    std::string text;
    for (const auto& e : fs::directory_iterator(calDir.path()))
      text += testing_support::ReadFile(e.path());
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << text;
    camera->configureResult = true;
  }
}

// A stop during a capture: "Aborting.", the error ending and the power-down
// the run file asked for; a stop between records: the quiet ending, which
// keeps what the connect kept.
TEST_F(CalibrateModeTest, StopsDuringACaptureAndBetweenRecords) {
  Add(FullRecord());
  camera->hangAcquisitions = true;
  Run(TRUE, [&] { return camera->acquisitions.load() >= 1; });
  EXPECT_TRUE(HasStatus("Aborting.", kStatusClose));
  EXPECT_TRUE(log.Contains(
      "[ERROR] CHaldenCalibrateThread::ScheduleThread() Error waiting for camera threads to end."));
  EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
  EXPECT_TRUE(trace.Has("camera.CloseCamera"));
  camera->ReleaseHung();
  camera->hangAcquisitions = false;

  camera->MarkOpen();
  records.clear();
  trace.Clear();
  Add(FullRecord());
  Add(FullRecord());
  // The abort arrives with the first record's progress.
  hookWindow.percent = 50;
  hookWindow.action = [this] { scheduler.GetAbortEvent()->Set(); };
  Run(TRUE);
  hookWindow.action = nullptr;
  EXPECT_EQ(camera->acquisitions.load(), 2);  // one in the first run, one here
  EXPECT_FALSE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
  EXPECT_FALSE(HasOverlay("CALIBRATION\nACQUISITION\nCOMPLETE"));
  EXPECT_FALSE(log.Contains("Finished calibration configuration 1 of 2."));
  EXPECT_FALSE(trace.Has("camera.CloseCamera"));
  EXPECT_EQ(LastState(messages), kStateStopped);
}

// A summary that cannot be written is an error of the run, not silence:
// whether its folder cannot be made or the finished file cannot take the
// summary's name.
TEST_F(CalibrateModeTest, ALostSummaryIsReported) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logged;
  } cases[] = {
      {"a file where the folder should be",
       [this] { testing_support::WriteFile(dir / "abs", "a file where the folder should be"); },
       "Error creating the folder of"},
      {"a folder at the summary's name",
       [this] { fs::create_directories(dir / "abs" / "run1.out" / "kept"); },
       "Error opening output file for writing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    c.arrange();
    Add(FullRecord());
    const int before = camera->acquisitions.load();
    const size_t logged = log.Text().size();
    Run();
    if (HasFailure()) return;
    const std::string lines = log.Text().substr(logged);
    EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    EXPECT_NE(lines.find("run1.out"), std::string::npos) << lines;
    EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
    EXPECT_FALSE(HasOverlay("CALIBRATION\nACQUISITION\nCOMPLETE"));
    EXPECT_FALSE(HasStatus("Finished all calibration configurations.\n", kStatusOpen));
    // The record itself was captured.
    EXPECT_EQ(camera->acquisitions.load(), before + 1);
    // The folder at the name is kept, and no half-written file is left.
    if (fs::is_directory(dir / "abs")) {
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir / "abs"))
        left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{"run1.out"});
      EXPECT_TRUE(fs::is_directory(dir / "abs" / "run1.out" / "kept"));
    }
    fs::remove_all(dir / "abs");
  }
}

// Only records of the camera family are run: a photometer record, or a
// camera record marked as one of the photometers, refuses the run before
// anything is captured.
TEST_F(CalibrateModeTest, RecordsOfThePhotometersAreRefused) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<_CRVCAL_BASE_STRUCT>()> make;
  } cases[] = {
      {"a photometer record",
       [] {
         auto p = std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>();
         p->InstrumentType = kCalRecordPellorVF;
         p->FilterLabel = "F1";
         return std::unique_ptr<_CRVCAL_BASE_STRUCT>(std::move(p));
       }},
      {"a camera record marked as a photometer's",
       [] {
         auto r = std::make_unique<_CRVCAL_HALDEN_STRUCT>(FullRecord());
         r->InstrumentType = kCalRecordPellor;
         return std::unique_ptr<_CRVCAL_BASE_STRUCT>(std::move(r));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    Add(FullRecord());
    records.push_back(c.make());
    Run();
    if (HasFailure()) return;
    EXPECT_TRUE(log.Contains("Calibration configuration 2 is not a camera configuration."));
    EXPECT_EQ(camera->acquisitions.load(), 0);
    EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
    EXPECT_FALSE(HasOverlay("CALIBRATION\nACQUISITION\nCOMPLETE"));
  }
}
