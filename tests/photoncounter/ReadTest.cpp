// Counts from bulk IN 0x81: block and single-count reads, the end marker,
// time-outs, stalls and short transfers, the drain on stop, the identity.
#include <chrono>

#include "TallyportFixture.h"

namespace tallyport_test {
namespace {

using namespace std::chrono_literals;
using tallyport::kEndMarker;
using tallyport::SlotStateOf;

std::vector<int> ReadLengths(const EmulatedUnit& unit) {
  std::vector<int> lengths;
  for (const InTransfer& t : unit.Reads()) lengths.push_back(t.length);
  return lengths;
}

// The drain limits run on a clock that moves a quarter second per look.
double g_fakeSeconds = 0;
double FakeClock() {
  return g_fakeSeconds += 0.25;
}

class ReadTest : public TallyportTest {
 protected:
  // A unit set up and counting.
  int64_t Start(uint8_t gate, uint8_t mode, uint16_t count, uint8_t startMode = 0) {
    const int64_t handle = OpenUnit(unit_);
    EXPECT_EQ(C8855Setup(handle, gate, mode, count), 1);
    EXPECT_EQ(C8855CountStart(handle, startMode), 1);
    unit_->ClearLog();
    return handle;
  }

  std::shared_ptr<EmulatedUnit> unit_ = AddUnit();
};

TEST_F(ReadTest, BlockReadDecodesCountsInOneTransfer) {
  unit_->StreamCounts(100);
  const int64_t handle = Start(9, 2, 5);
  uint32_t counts[5] = {};
  uint8_t end = 0x5A;
  ASSERT_EQ(C8855ReadData(handle, counts, &end), 1);
  EXPECT_THAT(counts, testing::ElementsAre(100, 101, 102, 103, 104));
  EXPECT_EQ(end, 0);
  ASSERT_EQ(C8855ReadData(handle, counts, &end), 1);
  EXPECT_THAT(counts, testing::ElementsAre(105, 106, 107, 108, 109));
  EXPECT_EQ(ReadLengths(*unit_), (std::vector<int>{20, 20}));
}

TEST_F(ReadTest, EndFlagMarksABlockThatEndsWithTheEndMarker) {
  unit_->StreamCounts(7, 4);
  const int64_t handle = Start(9, 2, 5);
  uint32_t counts[5] = {};
  uint8_t end = 0;
  ASSERT_EQ(C8855ReadData(handle, counts, &end), 1);
  EXPECT_THAT(counts, testing::ElementsAre(7, 8, 9, 10, kEndMarker));
  EXPECT_EQ(end, 0xFF);
}

TEST_F(ReadTest, EndFlagLooksOnlyAtTheLastCount) {
  unit_->StreamCounts(7, 2);
  const int64_t handle = Start(9, 2, 5);
  uint32_t counts[5] = {};
  uint8_t end = 0x5A;
  ASSERT_EQ(C8855ReadData(handle, counts, &end), 1);
  EXPECT_EQ(counts[2], kEndMarker);
  EXPECT_EQ(end, 0);
}

TEST_F(ReadTest, ChunkedBlocksTravelIn32ByteTransfers) {
  for (uint16_t gates : {16, 48}) {
    SCOPED_TRACE(gates);
    unit_->StreamCounts(0, gates - 1);
    const int64_t handle = Start(9, 2, gates);
    std::vector<uint32_t> counts(gates, 0x5A5A5A5A);
    uint8_t end = 0;
    ASSERT_EQ(C8855ReadData(handle, counts.data(), &end), 1);
    for (uint16_t i = 0; i + 1 < gates; ++i) EXPECT_EQ(counts[i], i) << i;
    EXPECT_EQ(end, 0xFF);
    EXPECT_EQ(ReadLengths(*unit_), std::vector<int>(gates / 8, 32));
    C8855Close(handle);
  }
}

TEST_F(ReadTest, SingleCountReadsOneCountPerTransfer) {
  unit_->StreamCounts(1000);
  const int64_t handle = Start(6, 1, 3);
  uint8_t end = 0x5A;
  for (uint32_t expected : {1000u, 1001u, 1002u}) {
    uint32_t count = 0;
    ASSERT_EQ(C8855ReadData(handle, &count, &end), 1);
    EXPECT_EQ(count, expected);
  }
  EXPECT_EQ(end, 0x5A) << "single-count mode leaves the end flag alone";
  EXPECT_EQ(ReadLengths(*unit_), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(SlotStateOf(0).readsDone, 3);
}

TEST_F(ReadTest, ReadTimesOutAfterTheSetupTimeOut) {
  unit_->SetSilent(true);
  for (uint8_t gate : {2, 11}) {  // 10 ms; 500 ms for 5 gates of 50 ms
    SCOPED_TRACE(int(gate));
    const uint16_t gates = gate == 2 ? 1 : 5;
    const int64_t handle = Start(gate, 2, gates);
    uint32_t counts[5] = {};
    uint8_t end = 0x5A;
    EXPECT_EQ(C8855ReadData(handle, counts, &end), 0);
    EXPECT_EQ(end, 0x5A);
    const std::vector<InTransfer> reads = unit_->Reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_FALSE(reads[0].answered);
    // The unit sees the transfer a little after libusb starts its clock.
    if (gate == 11) {
      EXPECT_GE(reads[0].waited, 250ms);
    }
  }
}

// With start mode 1 a read waits for as long as the unit takes.
TEST_F(ReadTest, StartModeOneWaitsWithoutLimit) {
  unit_->SetAnswerDelay(300ms);  // far beyond the set-up's 10 ms
  const int64_t handle = Start(2, 2, 1, 1);
  uint32_t count = 0;
  uint8_t end = 0;
  EXPECT_EQ(C8855ReadData(handle, &count, &end), 1);
  EXPECT_EQ(count, 1000u);
}

TEST_F(ReadTest, StalledDataEndpointIsClearedAndTheReadFails) {
  const int64_t handle = Start(9, 2, 5);
  unit_->StallNext(0x81);
  uint32_t counts[5] = {};
  uint8_t end = 0;
  EXPECT_EQ(C8855ReadData(handle, counts, &end), 0);
  EXPECT_EQ(unit_->ClearedHalts(), Bytes{0x81});
  EXPECT_EQ(C8855ReadData(handle, counts, &end), 1);
}

// Fewer bytes than the block would leave old counts in the caller's buffer.
TEST_F(ReadTest, ShortTransferFailsTheRead) {
  struct Case {
    uint8_t mode;
    uint16_t gates;
  };
  for (const Case c : {Case{2, 5}, Case{2, 16}, Case{1, 4}}) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.gates);
    const int64_t handle = Start(9, c.mode, c.gates);
    unit_->ShortNext(0x81);
    std::vector<uint32_t> counts(c.gates);
    uint8_t end = 0;
    EXPECT_EQ(C8855ReadData(handle, counts.data(), &end), 0);
    EXPECT_EQ(C8855ReadData(handle, counts.data(), &end), 1);
    EXPECT_TRUE(unit_->ClearedHalts().empty());
    C8855Close(handle);
  }
}

// Reading a slot that was never set up would look at the count before the
// buffer.
TEST_F(ReadTest, ReadWithoutSetupIsRefused) {
  tallyport::ResetSlotStatesForTesting();
  const int64_t handle = OpenUnit(unit_);
  uint32_t counts[4] = {};
  uint8_t end = 0;
  // Without a set-up the read would wait without limit.
  EXPECT_EQ(ReturnsWithin(5s, "a read without set-up",
                          [&] { return C8855ReadData(handle, counts, &end); }),
            0);
  EXPECT_TRUE(unit_->Reads().empty());
  EXPECT_EQ(ReturnsWithin(5s, "a stop without set-up", [&] { return C8855CountStop(handle); }), 1)
      << "nothing to drain";
  EXPECT_TRUE(unit_->Reads().empty());
}

TEST_F(ReadTest, NullBuffersAreRefused) {
  const int64_t handle = Start(9, 2, 5);
  uint32_t counts[5] = {};
  uint8_t end = 0;
  EXPECT_EQ(C8855ReadData(handle, nullptr, &end), 0);
  EXPECT_EQ(C8855ReadData(handle, counts, nullptr), 0);
  EXPECT_EQ(C8855ReadId(handle, nullptr), 0);
  EXPECT_TRUE(unit_->Reads().empty());
}

// ---------------------------------------------------------------- the drain

TEST_F(ReadTest, BlockStopFailsWhenTheUnitSendsNothingMore) {
  const int64_t handle = Start(2, 2, 1);
  EXPECT_EQ(C8855CountStop(handle), 0);
  EXPECT_EQ(CommandBytes(*unit_), std::vector<Bytes>{Packet({0x04}, 1)}) << "yet stop was sent";
  EXPECT_EQ(SlotStateOf(0).mode, tallyport::kModeBlock);
  const std::vector<InTransfer> reads = unit_->Reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_FALSE(reads[0].answered) << "libusb gave up on it";
}

TEST_F(ReadTest, BlockStopDrainsUntilTheUnitFallsSilent) {
  for (uint16_t gates : {5, 16}) {
    SCOPED_TRACE(gates);
    const int64_t handle = Start(2, 2, gates);
    unit_->SendAfterStop(gates * 2, false);  // two more blocks
    EXPECT_EQ(C8855CountStop(handle), 1);
    EXPECT_EQ(SlotStateOf(0).mode, tallyport::kModeNone);
    const int size = gates == 16 ? 32 : gates * 4;
    EXPECT_EQ(ReadLengths(*unit_), std::vector<int>(gates * 8 / size + 1, size));

    // After a good stop the slot reads with the last set-up's sizes.
    unit_->SendAfterStop(0, false);
    C8855CountStart(handle, 0);
    unit_->ClearLog();
    std::vector<uint32_t> counts(gates);
    uint8_t end = 0;
    EXPECT_EQ(C8855ReadData(handle, counts.data(), &end), 1);
    EXPECT_EQ(ReadLengths(*unit_), std::vector<int>(gates * 4 / size, size));
    C8855Close(handle);
  }
}

TEST_F(ReadTest, BlockDrainEndsAfterFiveSeconds) {
  const int64_t handle = Start(2, 2, 5);
  unit_->SendAfterStop(-1, false);  // never stops sending
  tallyport::SetClockForTesting(&FakeClock);
  EXPECT_EQ(C8855CountStop(handle), 1);
  // 0.25 s per look: the drain began at the first look, ended after 5 s.
  EXPECT_EQ(unit_->Reads().size(), 21u);
}

// The drain began at the first look; every later look finds it 20 ms short
// of its five seconds.
int g_looks = 0;
double NearlyFiveSecondsClock() {
  return g_looks++ == 0 ? 0.0 : 4.98;
}

// After a stop the read time-out is twice the set-up's, 40 s for one gate of
// 10 s: a read of the drain waits only for what is left of its five seconds.
TEST_F(ReadTest, BlockDrainReadsWaitOnlyTheTimeLeft) {
  const int64_t handle = Start(18, 2, 1);
  unit_->SendAfterStop(2, false);  // two blocks, then silence
  g_looks = 0;
  tallyport::SetClockForTesting(&NearlyFiveSecondsClock);
  EXPECT_EQ(ReturnsWithin(20s, "the drain", [&] { return C8855CountStop(handle); }), 1)
      << "data came before the time-out";
  EXPECT_EQ(SlotStateOf(0).readTimeoutMs, 40000u) << "the slot's own time-out stays";
  const std::vector<InTransfer> reads = unit_->Reads();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_TRUE(reads[1].answered);
  EXPECT_FALSE(reads[2].answered);
}

// Other failures do not end the drain.
TEST_F(ReadTest, BlockDrainPassesOverAStall) {
  const int64_t handle = Start(2, 2, 5);
  unit_->SendAfterStop(10, false);
  unit_->StallNext(0x81);
  EXPECT_EQ(C8855CountStop(handle), 1);
  EXPECT_EQ(unit_->ClearedHalts(), Bytes{0x81});
  EXPECT_EQ(unit_->Reads().size(), 4u) << "stall, two blocks, time-out";
}

// A second stop finds mode 0 and drains blocks of all the single-count
// set-up's gates, more than a block-mode set-up allows.
TEST_F(ReadTest, StopAfterStopDrainsWithTheLastSetupsSize) {
  const int64_t handle = Start(2, 1, 1000);
  unit_->SendAfterStop(1, true);
  ASSERT_EQ(C8855CountStop(handle), 1);
  unit_->SendAfterStop(2000, false);
  unit_->ClearLog();
  EXPECT_EQ(C8855CountStop(handle), 1);
  EXPECT_EQ(ReadLengths(*unit_), (std::vector<int>{4000, 4000, 4000}));
}

TEST_F(ReadTest, SingleStopDrainsNothingWhenAllGatesWereRead) {
  const int64_t handle = Start(6, 1, 2);
  uint32_t count = 0;
  uint8_t end = 0;
  ASSERT_EQ(C8855ReadData(handle, &count, &end), 1);
  ASSERT_EQ(C8855ReadData(handle, &count, &end), 1);
  unit_->ClearLog();
  EXPECT_EQ(C8855CountStop(handle), 1);
  EXPECT_TRUE(unit_->Reads().empty());
  EXPECT_EQ(SlotStateOf(0).mode, tallyport::kModeNone);
}

TEST_F(ReadTest, SingleStopDrainsUpToTheEndMarker) {
  const int64_t handle = Start(6, 1, 10);
  unit_->SendAfterStop(4, true);
  EXPECT_EQ(C8855CountStop(handle), 1);
  EXPECT_EQ(ReadLengths(*unit_), (std::vector<int>{4, 4, 4, 4}));
  EXPECT_EQ(SlotStateOf(0).mode, tallyport::kModeNone);
}

TEST_F(ReadTest, SingleDrainEndsAfterThreeSeconds) {
  const int64_t handle = Start(6, 1, 10);
  unit_->SendAfterStop(-1, false);
  tallyport::SetClockForTesting(&FakeClock);
  EXPECT_EQ(C8855CountStop(handle), 1);
  EXPECT_EQ(unit_->Reads().size(), 13u);
}

TEST_F(ReadTest, SingleDrainFailsOnAFailedRead) {
  const int64_t handle = Start(2, 1, 2);
  EXPECT_EQ(C8855CountStop(handle), 0);
  EXPECT_EQ(SlotStateOf(0).mode, tallyport::kModeSingle);
  EXPECT_EQ(unit_->Reads().size(), 1u);
}

TEST_F(ReadTest, StopThatCannotBeSentDrainsNothing) {
  const int64_t handle = Start(2, 2, 5);
  unit_->SendAfterStop(10, false);
  unit_->StallNext(0x02);
  EXPECT_EQ(C8855CountStop(handle), 0);
  EXPECT_TRUE(unit_->Reads().empty());
  EXPECT_EQ(unit_->ClearedHalts(), Bytes{0x02});
}

// ------------------------------------------------------------- the identity

TEST_F(ReadTest, IdentityIsTheUpperNibbleOfTheReply) {
  for (uint8_t id : {0, 5, 15}) {
    SCOPED_TRACE(int(id));
    EmulatedBus::Instance().RemoveAll();
    UnitConfig config;
    config.identity = id;
    unit_ = AddUnit(config);
    const int64_t handle = OpenUnit(unit_);
    uint8_t identity = 0xEE;
    ASSERT_EQ(C8855ReadId(handle, &identity), 1);
    EXPECT_EQ(identity, id);
    EXPECT_EQ(CommandBytes(*unit_), std::vector<Bytes>{Packet({0x08})});
    EXPECT_EQ(ReadLengths(*unit_), std::vector<int>{4});
    C8855Close(handle);
  }
}

TEST_F(ReadTest, FailedIdentityLeavesTheValueUnwritten) {
  const int64_t handle = OpenUnit(unit_);
  uint8_t identity = 0xEE;

  unit_->ShortNext(0x81);
  EXPECT_EQ(C8855ReadId(handle, &identity), 0);
  unit_->StallNext(0x02);
  EXPECT_EQ(C8855ReadId(handle, &identity), 0);
  unit_->SetSilent(true);
  EXPECT_EQ(C8855ReadId(handle, &identity), 0);
  EXPECT_EQ(identity, 0xEE);

  const std::vector<InTransfer> reads = unit_->Reads();
  ASSERT_FALSE(reads.empty());
  // The unit sees the transfer a little after libusb starts its clock, so
  // only a generous lower bound holds under load.
  EXPECT_GE(reads.back().waited, 500ms) << "identity reads wait 1000 ms";
}

}  // namespace
}  // namespace tallyport_test
