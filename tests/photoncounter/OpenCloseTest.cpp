// Finding, opening and closing units: the unit table, claims and releases.
#include <set>
#include <string>

#include "TallyportFixture.h"

namespace tallyport_test {
namespace {

using tallyport::kNoUnit;
using tallyport::OpenUnitCount;
using tallyport::SlotHandle;

constexpr UnitConfig kForeignDevice{0x1234, 0x5678, 0, false};

TEST_F(TallyportTest, NoUnitOnTheBusOpensNothing) {
  // A foreign device is on the bus, but no unit.
  auto foreign = AddUnit(kForeignDevice);
  EXPECT_EQ(C8855Open(), kNoUnit);

  int32_t result = -7;
  const Handles handles = MOpen(16, 42, &result);
  EXPECT_EQ(result, 0);
  for (int64_t h : handles) EXPECT_EQ(h, kNoUnit);
  EXPECT_EQ(OpenUnitCount(), 0u);
  EXPECT_EQ(foreign->Claims(), 0);
}

TEST_F(TallyportTest, OpenClaimsTheUnitAmongForeignDevices) {
  auto foreign = AddUnit(kForeignDevice);
  auto unit = AddUnit();

  const int64_t handle = C8855Open();
  ASSERT_NE(handle, kNoUnit);
  EXPECT_EQ(SlotHandle(0), handle);
  EXPECT_EQ(OpenUnitCount(), 1u);
  EXPECT_TRUE(unit->Claimed());
  EXPECT_EQ(foreign->Claims(), 0);
  EXPECT_EQ(C8855Reset(handle), 1);
}

TEST_F(TallyportTest, OpenAgainReplacesTheUnitInSlotZero) {
  auto unit = AddUnit();
  const int64_t first = C8855Open();
  ASSERT_NE(first, kNoUnit);
  const int64_t second = C8855Open();
  ASSERT_NE(second, kNoUnit);

  EXPECT_EQ(unit->Releases(), 1);
  EXPECT_EQ(unit->Claims(), 2);
  EXPECT_EQ(OpenUnitCount(), 1u);
  EXPECT_EQ(SlotHandle(0), second);
  if (first != second) {
    EXPECT_EQ(C8855Reset(first), 0);
  }
}

TEST_F(TallyportTest, MOpenRefusesACountOutsideOneToSixteen) {
  auto unit = AddUnit();
  const int64_t handle = C8855Open();
  ASSERT_NE(handle, kNoUnit);

  for (uint8_t count : {0, 17, 255}) {
    int32_t result = -7;
    const Handles handles = MOpen(count, 42, &result);
    EXPECT_EQ(result, 0) << int(count);
    for (int64_t h : handles) EXPECT_EQ(h, 42) << int(count);
  }
  // Nothing changed: the unit is still open.
  EXPECT_EQ(unit->Releases(), 0);
  EXPECT_EQ(C8855Reset(handle), 1);
}

// The count does not limit the search: every unit is opened and all sixteen
// places are written, -1 for the free slots.
TEST_F(TallyportTest, MOpenOpensEveryUnitUpToSixteen) {
  struct Case {
    int units;
    uint8_t count;
  };
  for (const Case c : {Case{1, 16}, Case{3, 1}, Case{3, 16}, Case{17, 16}}) {
    SCOPED_TRACE(testing::Message() << c.units << " units, count " << int(c.count));
    std::vector<std::shared_ptr<EmulatedUnit>> units;
    for (int i = 0; i < c.units; ++i) {
      UnitConfig config;
      config.identity = static_cast<uint8_t>(i % 16);
      units.push_back(AddUnit(config));
    }

    int32_t result = 0;
    const Handles handles = MOpen(c.count, 42, &result);
    EXPECT_EQ(result, 1);
    const int opened = std::min(c.units, 16);
    EXPECT_EQ(OpenUnitCount(), static_cast<unsigned>(opened));

    std::set<int64_t> distinct;
    std::multiset<uint8_t> identities;
    for (int slot = 0; slot < 16; ++slot) {
      if (slot >= opened) {
        EXPECT_EQ(handles[slot], kNoUnit) << slot;
        continue;
      }
      ASSERT_NE(handles[slot], kNoUnit) << slot;
      EXPECT_EQ(handles[slot], SlotHandle(slot));
      distinct.insert(handles[slot]);
      uint8_t identity = 0xEE;
      ASSERT_EQ(C8855ReadId(handles[slot], &identity), 1) << slot;
      identities.insert(identity);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(opened));
    // Each handle talks to a different unit.
    int claimed = 0;
    for (auto& unit : units) claimed += unit->Claimed() ? 1 : 0;
    EXPECT_EQ(claimed, opened);
    if (c.units <= 16) {
      std::multiset<uint8_t> expected;
      for (auto& unit : units) expected.insert(unit->Config().identity);
      EXPECT_EQ(identities, expected);
    }
    if (opened == 16) {
      EXPECT_EQ(C8855Close(kNoUnit), 0) << "no free slot";
    }

    CloseEverything();
    EmulatedBus::Instance().RemoveAll();
  }
}

TEST_F(TallyportTest, MOpenClosesTheUnitsItOpenedBefore) {
  auto a = AddUnit();
  auto b = AddUnit();
  MOpen(16);
  ASSERT_EQ(OpenUnitCount(), 2u);
  const Handles again = MOpen(16);
  EXPECT_EQ(OpenUnitCount(), 2u);
  EXPECT_EQ(a->Releases(), 1);
  EXPECT_EQ(b->Releases(), 1);
  EXPECT_TRUE(a->Claimed());
  EXPECT_TRUE(b->Claimed());
  EXPECT_NE(again[0], kNoUnit);
  EXPECT_NE(again[1], kNoUnit);
}

// A unit opened singly after a multiple open leaves the other slots open and
// counted, so that they can still be closed and opened again.
TEST_F(TallyportTest, OpenAfterMOpenKeepsTheOtherUnitsCloseable) {
  auto a = AddUnit();
  auto b = AddUnit();
  const Handles handles = MOpen(16);
  ASSERT_EQ(OpenUnitCount(), 2u);

  const int64_t single = C8855Open();
  ASSERT_NE(single, kNoUnit);
  EXPECT_EQ(OpenUnitCount(), 2u);
  EXPECT_EQ(C8855Close(handles[1]), 1);
  EXPECT_EQ(OpenUnitCount(), 1u);

  int32_t result = 0;
  const Handles reopened = MOpen(16, 42, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(OpenUnitCount(), 2u);
  EXPECT_NE(reopened[1], kNoUnit);
}

TEST_F(TallyportTest, ClaimFailureLeavesTheSlotFree) {
  auto unit = AddUnit();
  unit->SetClaimFails(true);

  testing::internal::CaptureStdout();
  const int64_t handle = C8855Open();
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(handle, kNoUnit);
  EXPECT_EQ(printed, "libusb_claim_interface failed: LIBUSB_ERROR_BUSY\n");
  EXPECT_EQ(SlotHandle(0), kNoUnit);
  EXPECT_EQ(OpenUnitCount(), 0u);
  EXPECT_EQ(unit->Claims(), 1);
}

// The open tries no further unit after a failed claim.
TEST_F(TallyportTest, OpenStopsAtTheFirstUnitWhoseClaimFails) {
  auto a = AddUnit();
  auto b = AddUnit();
  const std::vector<std::string> order = ListedDeviceNodes();
  ASSERT_EQ(order.size(), 2u);
  auto first = order[0] == a->DevNode() ? a : b;
  auto second = first == a ? b : a;
  first->SetClaimFails(true);

  testing::internal::CaptureStdout();
  EXPECT_EQ(C8855Open(), kNoUnit);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(second->Claims(), 0);
}

// The failed slot is free again and the next matching unit takes it.
TEST_F(TallyportTest, MOpenGivesTheSlotOfAFailedClaimToTheNextUnit) {
  auto a = AddUnit();
  auto b = AddUnit();
  const std::vector<std::string> order = ListedDeviceNodes();
  ASSERT_EQ(order.size(), 2u);
  auto first = order[0] == a->DevNode() ? a : b;
  auto second = first == a ? b : a;
  first->SetClaimFails(true);

  testing::internal::CaptureStdout();
  int32_t result = 0;
  const Handles handles = MOpen(16, 42, &result);
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(printed, "libusb_claim_interface failed: LIBUSB_ERROR_BUSY\n");
  EXPECT_NE(handles[0], kNoUnit);
  EXPECT_EQ(handles[1], kNoUnit);
  EXPECT_EQ(OpenUnitCount(), 1u);
  EXPECT_TRUE(second->Claimed());
  EXPECT_FALSE(first->Claimed());
}

TEST_F(TallyportTest, AUnitThatCannotBeOpenedFailsTheOpen) {
  auto unit = AddUnit();
  EmulatedBus::Instance().RemoveNode(*unit);

  EXPECT_EQ(C8855Open(), kNoUnit);
  int32_t result = -7;
  const Handles handles = MOpen(16, 42, &result);
  EXPECT_EQ(result, 0);
  for (int64_t h : handles) EXPECT_EQ(h, 42) << "left untouched";
  EXPECT_EQ(unit->Claims(), 0);
}

TEST_F(TallyportTest, MOpenWritesNoNullPlace) {
  auto unit = AddUnit();
  int64_t first = 42;
  const int32_t result =
      C8855MOpen(1, &first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(first, SlotHandle(0));
  EXPECT_NE(first, kNoUnit);
}

TEST_F(TallyportTest, CloseResults) {
  EXPECT_EQ(C8855Close(kNoUnit), 0) << "no unit open";
  EXPECT_EQ(C8855Close(12345), 0) << "no unit open";

  auto unit = AddUnit();
  const int64_t handle = C8855Open();
  ASSERT_NE(handle, kNoUnit);
  EXPECT_EQ(C8855Close(kNoUnit), -1) << "a unit is open and a slot is free";
  EXPECT_EQ(C8855Close(handle + 8), 0) << "not in the table";
  EXPECT_EQ(unit->Releases(), 0);

  EXPECT_EQ(C8855Close(handle), 1);
  EXPECT_EQ(unit->Releases(), 1);
  EXPECT_FALSE(unit->Claimed());
  EXPECT_EQ(SlotHandle(0), kNoUnit);
  EXPECT_EQ(OpenUnitCount(), 0u);
  EXPECT_EQ(C8855Close(handle), 0) << "already closed";
}

TEST_F(TallyportTest, CloseKeepsTheSlotsSetUp) {
  auto unit = AddUnit();
  const int64_t handle = C8855Open();
  ASSERT_EQ(C8855Setup(handle, 9, 2, 25), 1);
  ASSERT_EQ(C8855Close(handle), 1);
  const tallyport::SlotState state = tallyport::SlotStateOf(0);
  EXPECT_EQ(state.gates, 25);
  EXPECT_EQ(state.blockBytes, 100);
  EXPECT_EQ(state.mode, tallyport::kModeBlock);
}

// Every function that takes a handle refuses -1 and an unknown handle with 0
// before it changes anything or sends anything.
TEST_F(TallyportTest, UnknownHandlesAreRefused) {
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  ASSERT_EQ(C8855Setup(handle, 9, 2, 25), 1);
  unit->ClearLog();
  const tallyport::SlotState before = tallyport::SlotStateOf(0);

  for (int64_t bad : {kNoUnit, handle + 8, int64_t{0}}) {
    SCOPED_TRACE(bad);
    uint32_t counts[4] = {};
    uint8_t flag = 0x5A;
    uint8_t identity = 0x5A;
    EXPECT_EQ(C8855Reset(bad), 0);
    EXPECT_EQ(C8855Setup(bad, 6, 2, 4), 0);
    EXPECT_EQ(C8855CountStart(bad, 1), 0);
    EXPECT_EQ(C8855ReadData(bad, counts, &flag), 0);
    EXPECT_EQ(C8855CountStop(bad), 0);
    EXPECT_EQ(C8855SetPmtPower(bad, 1), 0);
    EXPECT_EQ(C8855WritePort(bad, 3), 0);
    EXPECT_EQ(C8855ReadId(bad, &identity), 0);
    EXPECT_EQ(flag, 0x5A);
    EXPECT_EQ(identity, 0x5A);
  }
  EXPECT_TRUE(unit->Commands().empty());
  EXPECT_TRUE(unit->Reads().empty());
  const tallyport::SlotState after = tallyport::SlotStateOf(0);
  EXPECT_EQ(after.readTimeoutMs, before.readTimeoutMs);
  EXPECT_EQ(after.gates, before.gates);
  EXPECT_EQ(after.mode, before.mode);
}

}  // namespace
}  // namespace tallyport_test
