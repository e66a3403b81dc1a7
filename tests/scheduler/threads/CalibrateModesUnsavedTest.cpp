// The calibrate and characterization modes (1, 6 and 4) never end
// "complete" over output that did not reach the disk: frames not saved,
// counts not written, a table that could not be made.
#include <gtest/gtest.h>

#include <filesystem>

#include "ModeTestKit.h"
#include "cameras/CameraVendorsKit.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "scheduler/threads/HaldenCalibrateThread.h"
#include "scheduler/threads/PellorVFCalibrateThread.h"
#include "scheduler/threads/SphereCharacterizationThread.h"

using namespace scheduler_test;
namespace fs = std::filesystem;

namespace {

_CRVCAL_PELLORVF_PHOTOMETER_STRUCT CountedRecord() {
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
  r.InstrumentType = kCalRecordPellorVF;
  r.FilterLabel = "F1";
  r.Name = "rel1";
  r.OutputSubdir = "sub";
  r.StrIdentifier = "_rel";
  r.GateIndex = 12;
  r.NumExp = 3;
  r.LbsSetting = 1200;
  r.SerialNumber = "SN4";
  r.ShutterPos = 1;
  r.LampPower = TRUE;
  return r;
}

class CalibrateModesUnsavedTest : public RecordCameraFixture {
 protected:
  CalibrateModesUnsavedTest() {
    RegisterHaldenCalibrateThread();
    RegisterPellorVFCalibrateThread();
    RegisterSphereCharacterizationThread();
    project = SmallProject((dir / "images").string());
    project->calibrationInfo = &records;
    project->lastProjectPath = (dir / "proj" / "night.crvprj").string();
    host.SetProject(project);
    host.calibrationMode = true;
    host.calibration.LightSource = kSchedulerLightSourceSphere;
    host.calibration.OutputRootPath = (dir / "cal").string();
    host.calibration.AbsOutSubdirPath = (dir / "abs").string();
  }
  ~CalibrateModesUnsavedTest() override {
    StopAndWaitIdle();
    for (int mode : {kModeImagerCalibrate, kModePhotometerCalibrate, kModeSphereCharacterization})
      UnregisterModeThread(mode);
  }

  // A path under a file, where no folder can be made.
  std::string Blocked(const char* name) {
    testing_support::WriteFile(dir / "blocked", "a file where a folder should be");
    return (dir / "blocked" / name).string();
  }

  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> records;
  std::shared_ptr<SCHEDULER_PROJECT> project;
};

}  // namespace

TEST_F(CalibrateModesUnsavedTest, OutputThatWasNotSavedIsAnErrorOfTheRun) {
  struct Case {
    const char* name;
    int mode;
    std::function<void()> arrange;
    const char* errorStatus;
    const char* completion;
    const char* logged;
  } cases[] = {
      {"imager frames that were not saved", kModeImagerCalibrate,
       [this] {
         records.push_back(std::make_unique<_CRVCAL_HALDEN_STRUCT>(FullRecord()));
         host.calibration.OutputRootPath = Blocked("cal");
       },
       "Errors encountered. See logfile for details.", "CALIBRATION\nACQUISITION\nCOMPLETE",
       "[ERROR] CHaldenCalibrateThread::ScheduleThread() 2 frames not saved (Not a directory)."},
      {"photometer counts that were not written", kModePhotometerCalibrate,
       [this] {
         records.push_back(std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>(CountedRecord()));
         host.photometer->closeResult = false;
       },
       "Errors occurred. See System Log for details.\n", "CALIBRATION\nACQUISITION\nCOMPLETE",
       "[ERROR] CPellorVFCalibrateThread::ScheduleThread() The counts of calibration "
       "configuration 1 of 1 were not all saved."},
      {"a characterization table that could not be made", kModeSphereCharacterization,
       [this] { project->lastProjectPath = Blocked("night.crvprj"); },
       "Errors encountered. See logfile for details.",
       "INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE", "the table \"Closed to Open\" is lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const size_t logged = log.Text().size();
    RunMode(c.mode, TRUE, FALSE);
    if (HasFailure()) return;
    const std::string lines = log.Text().substr(logged);
    EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    EXPECT_TRUE(HasStatus(c.errorStatus, kStatusOpen));
    EXPECT_FALSE(HasOverlay(c.completion));
    EXPECT_EQ(LastState(messages), kStateStopped);
    // No radiance summary stands for frames that are not there.
    EXPECT_FALSE(fs::exists(dir / "abs" / "run1.out"));

    records.clear();
    fs::remove(dir / "blocked");
    host.calibration.OutputRootPath = (dir / "cal").string();
    host.photometer->closeResult = true;
    project->lastProjectPath = (dir / "proj" / "night.crvprj").string();
  }
}
