// The hand-started photometer modes end to end: the program's photometer
// binds the real libtallyport.so, which drives an emulated counting unit
// through the real libusb code (see tests/photoncounter).
#include <gtest/gtest.h>

#include <algorithm>

#include "EmulatedUnit.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/counter/Photometer.h"
#include "scheduler/SchedulerAdapters.h"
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
