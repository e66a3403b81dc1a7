// The photometer schedule through the program's own binding of
// libtallyport.so, which drives an emulated C8855-01 through the real
// libusb code (see tests/photoncounter): a run of two minute periods.
#include <gtest/gtest.h>

#include "../threads/PhotometerScheduleKit.h"
#include "EmulatedUnit.h"

using namespace scheduler_test;

namespace {

class PhotometerScheduleEmulatedTest : public PhotometerScheduleFixture {
 protected:
  // The counter's USB traffic runs in real time; the clock runs slower
  // than elsewhere so that the photometer's connect wait stays long.
  PhotometerScheduleEmulatedTest() : PhotometerScheduleFixture(MODEL_PELLOR, true, 50.0, true) {
    unit->SendAfterStop(2, false);
    unit->StreamCounts(500);
  }
  ~PhotometerScheduleEmulatedTest() override {
    StopAndWaitIdle();
    tallyport_test::EmulatedBus::Instance().RemoveAll();
  }
  std::shared_ptr<tallyport_test::EmulatedUnit> unit =
      tallyport_test::EmulatedBus::Instance().Add();
};

}  // namespace

TEST_F(PhotometerScheduleEmulatedTest, TwoPeriodsOfCountsOnTheUnit) {
  auto project = Project("Minute");
  project->schedule.AddItem("A", 20);
  host.SetProject(project);
  SetClock(Utc(2, 0, 0));
  // A at 02:01:19.9 and 02:02:19.9, then the stop in the wait for 02:03.
  RunUntilStatus(" ms before acquiring data for acquisition ", 3);

  const std::string site = "SITE_20260320_";
  auto files = DataFiles();
  std::vector<std::string> names;
  for (const auto& [name, lines] : files) names.push_back(name);
  ASSERT_EQ(names, (std::vector<std::string>{site + "020119_A.crvdat", site + "020200_A.crvdat"}))
      << log.Text();
  for (const auto& [name, lines] : files) {
    ASSERT_EQ(lines.size(), 10u) << name;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), std::to_string(500 + i)) << name;
  }
  EXPECT_EQ(States(messages), (std::vector<int>{kStateRunning, kStateStopped}));
  ExpectCleanEnd();
  EXPECT_FALSE(unit->Claimed());
  EXPECT_EQ(EngineeringFiles().size(), 1u);
}

// The counting unit pulled out during a count: the schedule ends with the
// counter's error, the data file keeps every count read and the
// engineering file its rows, and after the replug the frame's connect
// finds the unit on its new address.
TEST_F(PhotometerScheduleEmulatedTest, AnUnpluggedUnitEndsTheRunAndTheNextConnectFindsItAgain) {
  auto project = Project("Hour");
  project->schedule.AddItem("A", -1);
  host.SetProject(project);
  SetClock(Utc(2, 0, 0));
  unit->SetRealTime(true);
  ASSERT_TRUE(scheduler.Start(kModePhotometerSchedule, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return statusWindow.Count(platform::WM_PHOTOMETER_DATA) >= 1; },
                        "no counts came"));
  tallyport_test::EmulatedBus::Instance().Unplug(*unit);
  ASSERT_TRUE(WaitIdle()) << "the run did not end after the unplug";
  messages = statusWindow.Take();

  EXPECT_TRUE(
      log.Contains("[ERROR] CPhotometer::AcquisitionThread() Error reading the C8855 "
                   "counter."));
  EXPECT_TRUE(
      log.Contains("[ERROR] CPellorVFScheduleThread::ScheduleThread() Error during "
                   "acquisition."));
  EXPECT_GE(statusWindow.CountContaining(" ERROR.\n"), 1u);
  auto files = DataFiles();
  ASSERT_EQ(files.size(), 1u) << log.Text();
  const auto& lines = files.begin()->second;
  EXPECT_GE(lines.size(), 2u);
  EXPECT_LT(lines.size(), 10u);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), std::to_string(500 + i));
  ASSERT_EQ(EngineeringFiles().size(), 1u);
  EXPECT_FALSE(testing_support::ReadFile(EngineeringFiles()[0]).empty());
  ExpectCleanEnd();

  unit = tallyport_test::EmulatedBus::Instance().Replug(*unit);
  ASSERT_TRUE(scheduler.StartConnectThread());
  ASSERT_TRUE(WaitIdle());
  EXPECT_GE(statusWindow.CountContaining("Successfully connected.\n"), 1u) << log.Text();
  EXPECT_TRUE(photometer->IsConnected());
  EXPECT_TRUE(unit->Claimed());
  ASSERT_TRUE(scheduler.StartDisconnectThread());
  ASSERT_TRUE(WaitIdle());
}
