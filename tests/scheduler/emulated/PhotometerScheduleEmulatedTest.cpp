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
