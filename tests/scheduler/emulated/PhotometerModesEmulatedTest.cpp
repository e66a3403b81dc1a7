// The hand-started photometer modes end to end: the program's photometer
// binds the real libtallyport.so, which drives an emulated counting unit
// through the real libusb code (see tests/photoncounter).
#include <gtest/gtest.h>

#include <algorithm>

#include "EmulatedUnit.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "photometry/counter/Photometer.h"
#include "scheduler/SchedulerAdapters.h"
#include "scheduler/threads/PellorVFCalibrateThread.h"
#include "scheduler/threads/PhotometerModeTestKit.h"

using namespace scheduler_test;

namespace {

using tallyport_test::EmulatedBus;
using tallyport_test::EmulatedUnit;

// The library's USB waits are real time, so the run keeps real time too.
class PhotometerModesEmulatedTest : public PhotometerModeFixture {
 protected:
  PhotometerModesEmulatedTest() : PhotometerModeFixture(1.0) {
    // What a unit still sends after the stop command: one block.
    unit->SendAfterStop(2, false);
    unit->StreamCounts(500);
    instrument = Install(MODEL_PELLOR);
    CPhotometer::Parts parts;
    parts.log = log.log;
    parts.instrument = [] {
      _INSTRUMENT_SETTINGS s;
      s.Model = MODEL_PELLOR;
      return s;
    };
    photometer = std::make_shared<CPhotometer>(std::move(parts));
    host.SetPhotometer(MakeSchedulerPhotometer(photometer));
    ForBoth([](CManualSettings& s) {
      s.FilenameTemplate = "unit_%02a";
      s.AcquisitionNumber = 1;
    });
  }
  ~PhotometerModesEmulatedTest() override {
    StopAndWaitIdle();
    host.SetPhotometer(nullptr);
    photometer.reset();
    EmulatedBus::Instance().RemoveAll();
  }

  void ExpectCleanEnd() {
    EXPECT_FALSE(unit->Claimed()) << "the unit was released";
    EXPECT_FALSE(photometer->IsConnected());
    EXPECT_FALSE(photometer->IsAcquisitionRunning());
    EXPECT_FALSE(photometer->IsContinuousAcquisitionRunning());
    EXPECT_EQ(LastState(messages), kStateStopped);
    EXPECT_TRUE(scheduler.IsIdle());
  }

  testing_support::ScopedEnvironment env;
  std::shared_ptr<EmulatedUnit> unit = EmulatedBus::Instance().Add();
  std::shared_ptr<FakeInstrument> instrument;
  std::shared_ptr<CPhotometer> photometer;
};

}  // namespace

TEST_F(PhotometerModesEmulatedTest, AcquireWritesTheUnitsCountsIntoTheFile) {
  RunMode(kModePhotometerAcquire);
  const auto path = dir / "manual" / "unit_01.crvdat";
  ASSERT_TRUE(std::filesystem::exists(path)) << log.Text();
  const std::string bytes = testing_support::ReadFile(path);
  ASSERT_GT(bytes.size(), CPhotometerDataFile::kDataOffset);
  const std::string data = bytes.substr(CPhotometerDataFile::kDataOffset);
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 10);
  for (int count = 500; count < 510; ++count)
    EXPECT_NE(data.find(" " + std::to_string(count) + "\r\n"), std::string::npos) << count;
  EXPECT_TRUE(HasStatus("Finished data acquisition.\n"));
  EXPECT_EQ(host.acquisitionNumberAdvances, 1);
  ExpectCleanEnd();
}

TEST_F(PhotometerModesEmulatedTest, FocusCountsUntilStoppedAndReleasesTheUnit) {
  RunMode(kModePhotometerFocus,
          [&] { return window.Count(platform::WM_PHOTOMETER_DATA_CONT) >= 2; });
  EXPECT_FALSE(std::filesystem::exists(dir / "manual"));
  EXPECT_TRUE(HasStatus("Aborting data acquisition."));
  EXPECT_TRUE(HasStatus("Finished continuous data acquisition.\n"));
  ExpectCleanEnd();
}

// The counting unit pulled out while it counts: the run ends with the
// counter's error, the counts it had read stay in the file, the unit that
// went is let go, and after the replug the frame's connect finds the unit
// on its new address.
TEST_F(PhotometerModesEmulatedTest, AnUnpluggedUnitEndsTheRunAndTheNextConnectFindsItAgain) {
  struct Case {
    const char* name;
    int mode;
    unsigned dataMessage;
    bool file;
  } cases[] = {
      {"acquire", kModePhotometerAcquire, platform::WM_PHOTOMETER_DATA, true},
      {"focus", kModePhotometerFocus, platform::WM_PHOTOMETER_DATA_CONT, false},
      {"calibrate", kModePhotometerCalibrate, platform::WM_PHOTOMETER_DATA, true},
  };
  // The calibrate mode counts one configuration of ten gates of 100 ms,
  // without the sphere bench, once the photomultiplier has cooled and
  // settled (a second each here).
  RegisterPellorVFCalibrateThread();
  env.settings().WriteInt("Photometer", "Cooling Time", 1);
  env.settings().WriteInt("Photometer", "Stabilize Time", 1000);
  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> records;
  auto record = std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>();
  record->InstrumentType = kCalRecordPellor;
  record->FilterLabel = "F1";
  record->Name = "cal1";
  record->OutputSubdir = "manual";
  record->GateIndex = 12;
  record->NumExp = 10;
  record->SerialNumber = "SN1";
  record->ShutterPos = 1;
  records.push_back(std::move(record));
  project->calibrationInfo = &records;
  host.calibration.OutputRootPath = dir.path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts at the gates' own pace: ten gates of 100 ms in blocks of two.
    unit->SetRealTime(true);
    host.SetProject(project);
    const size_t logged = log.Text().size();
    ASSERT_TRUE(scheduler.Start(c.mode, c.mode == kModePhotometerCalibrate, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return window.Count(c.dataMessage) >= 1; }, "no counts came"));
    EmulatedBus::Instance().Unplug(*unit);
    ASSERT_TRUE(WaitIdle()) << "the run did not end after the unplug";
    messages = window.Take();
    const std::string lines = log.Text().substr(logged);

    EXPECT_TRUE(HasStatus("Error during data acquisition.")) << lines;
    EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
    EXPECT_FALSE(HasStatus("Finished data acquisition.\n"));
    EXPECT_FALSE(HasStatus("Finished all calibration configurations.\n"));
    EXPECT_NE(lines.find("[ERROR] CPhotometer::"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Error reading the C8855 counter."), std::string::npos) << lines;
    if (c.file) {
      // Nothing read is lost: whole lines of the unit's counts, in order.
      std::filesystem::path file = dir / "manual" / "unit_01.crvdat";
      if (c.mode == kModePhotometerCalibrate)
        for (const auto& e : std::filesystem::directory_iterator(dir / "manual")) file = e.path();
      const std::string bytes = testing_support::ReadFile(file);
      ASSERT_GT(bytes.size(), CPhotometerDataFile::kDataOffset);
      const std::string data = bytes.substr(CPhotometerDataFile::kDataOffset);
      const auto lineCount = std::count(data.begin(), data.end(), '\n');
      EXPECT_GE(lineCount, 2);
      EXPECT_LT(lineCount, 10);
      EXPECT_EQ(data.back(), '\n');
      for (int i = 0; i < lineCount; ++i)
        EXPECT_NE(data.find(" " + std::to_string(500 + i) + "\r\n"), std::string::npos) << i;
    }
    EXPECT_FALSE(photometer->IsConnected());
    EXPECT_EQ(LastState(messages), kStateStopped);

    // Plugged back in: a new device, which the frame's connect opens.
    unit = EmulatedBus::Instance().Replug(*unit);
    unit->SendAfterStop(2, false);
    unit->StreamCounts(500);
    ASSERT_TRUE(scheduler.StartConnectThread());
    ASSERT_TRUE(WaitIdle());
    messages = window.Take();
    EXPECT_TRUE(HasStatus("Successfully connected.\n")) << log.Text().substr(logged);
    EXPECT_TRUE(photometer->IsConnected());
    EXPECT_TRUE(unit->Claimed());
    ASSERT_TRUE(scheduler.StartDisconnectThread());
    ASSERT_TRUE(WaitIdle());
    window.Take();
    ForBoth([](CManualSettings& s) { s.AcquisitionNumber = 1; });
    std::filesystem::remove_all(dir / "manual");
  }
  project->calibrationInfo = nullptr;
  UnregisterModeThread(kModePhotometerCalibrate);
}

// Connected by the frame, the photometer outlives a run; once its unit has
// gone it no longer counts as connected, so the next run opens the unit
// afresh (after the replug) instead of counting on a dead handle.
TEST_F(PhotometerModesEmulatedTest, AKeptPhotometerWhoseUnitWentIsOpenedAfreshByTheNextRun) {
  ASSERT_TRUE(scheduler.StartConnectThread());
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(photometer->IsConnected());
  unit->SetRealTime(true);
  host.SetProject(project);
  ASSERT_TRUE(scheduler.Start(kModePhotometerAcquire, FALSE, FALSE));
  ASSERT_TRUE(
      WaitUntil([&] { return window.Count(platform::WM_PHOTOMETER_DATA) >= 1; }, "no counts came"));
  EmulatedBus::Instance().Unplug(*unit);
  ASSERT_TRUE(WaitIdle());
  window.Take();
  EXPECT_FALSE(photometer->IsConnected()) << "its unit went";

  unit = EmulatedBus::Instance().Replug(*unit);
  unit->SendAfterStop(2, false);
  unit->StreamCounts(500);
  ForBoth([](CManualSettings& s) { s.FilenameTemplate = "again_%02a"; });
  RunMode(kModePhotometerAcquire);
  EXPECT_TRUE(HasStatus("Connecting to the photometer ... ")) << log.Text();
  EXPECT_TRUE(HasStatus("Finished data acquisition.\n")) << log.Text();
  EXPECT_TRUE(std::filesystem::exists(dir / "manual" / "again_01.crvdat"));
  EXPECT_FALSE(unit->Claimed()) << "the run lets go of the photometer it connected";
  EXPECT_EQ(scheduler.GetConnectionState(), kConnected) << "the instrument stays kept";
  ASSERT_TRUE(scheduler.StartDisconnectThread());
  ASSERT_TRUE(WaitIdle());
}
