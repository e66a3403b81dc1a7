// A unit pulled off the bus and plugged back in: what was in flight fails
// at once, every later call on the old handle fails, its close frees the
// slot, and an open after the replug finds the unit on its new address.
#include <chrono>
#include <future>

#include "TallyportFixture.h"

namespace tallyport_test {
namespace {

using namespace std::chrono_literals;

class UnplugTest : public TallyportTest {
 protected:
  std::shared_ptr<EmulatedUnit> unit_ = AddUnit();
};

TEST_F(UnplugTest, AReadInFlightFailsAtOnceAndTheHandleIsDead) {
  const int64_t handle = OpenUnit(unit_);
  // One gate of 10 s: a read would wait 20 s for its time-out.
  ASSERT_EQ(C8855Setup(handle, 18, 2, 1), 1);
  ASSERT_EQ(C8855CountStart(handle, 0), 1);
  unit_->SetSilent(true);
  unit_->ClearLog();
  auto read = std::async(std::launch::async, [&] {
    uint32_t count = 0;
    uint8_t end = 0;
    return C8855ReadData(handle, &count, &end);
  });
  for (int i = 0; i < 5000 && unit_->Reads().empty(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(unit_->Reads().size(), 1u) << "the read is in flight";
  const int listed = ListedDeviceCount();
  EmulatedBus::Instance().Unplug(*unit_);
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready) << "the read waited for its time-out";
  EXPECT_EQ(read.get(), 0);
  EXPECT_EQ(ListedDeviceCount(), listed - 1) << "the unit left the device list";

  EXPECT_EQ(C8855CountStop(handle), 0);
  EXPECT_EQ(C8855Setup(handle, 9, 2, 5), 0);
  uint8_t identity = 0xEE;
  EXPECT_EQ(C8855ReadId(handle, &identity), 0);
  EXPECT_EQ(identity, 0xEE);
  EXPECT_EQ(C8855Close(handle), 1) << "the slot is free again";
  EXPECT_EQ(tallyport::OpenUnitCount(), 0u);
}

TEST_F(UnplugTest, AnOpenAfterTheReplugFindsTheUnitOnItsNewAddress) {
  UnitConfig config;
  config.identity = 9;
  EmulatedBus::Instance().RemoveAll();
  unit_ = AddUnit(config);
  OpenUnit(unit_);
  EmulatedBus::Instance().Unplug(*unit_);
  EXPECT_EQ(C8855MOpen(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0)
      << "no unit while it is out; the old handle was closed";

  auto back = EmulatedBus::Instance().Replug(*unit_);
  EXPECT_NE(back->DevNode(), unit_->DevNode());
  Handles handles = MOpen(16);
  ASSERT_NE(handles[0], tallyport::kNoUnit);
  EXPECT_EQ(handles[1], tallyport::kNoUnit);
  uint8_t identity = 0;
  ASSERT_EQ(C8855ReadId(handles[0], &identity), 1);
  EXPECT_EQ(identity, 9);
  EXPECT_TRUE(back->Claimed());
  EXPECT_FALSE(unit_->Claimed());
}

}  // namespace
}  // namespace tallyport_test
