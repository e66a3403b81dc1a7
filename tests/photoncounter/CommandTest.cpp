// Command packets on bulk OUT endpoint 2, set-up values and read time-outs.
#include <functional>
#include <string>

#include "TallyportFixture.h"

namespace tallyport_test {
namespace {

using tallyport::SlotStateOf;

struct CommandCase {
  std::string name;
  std::function<int32_t(int64_t)> call;
  Bytes packet;
};

TEST_F(TallyportTest, CommandPacketsByteForByte) {
  const std::vector<CommandCase> cases = {
      {"reset", [](int64_t h) { return C8855Reset(h); }, Packet({0x07}, 1)},
      {"power on", [](int64_t h) { return C8855SetPmtPower(h, 1); }, Packet({0x05, 0x01})},
      {"power off", [](int64_t h) { return C8855SetPmtPower(h, 0); }, Packet({0x05, 0x00})},
      {"port 3", [](int64_t h) { return C8855WritePort(h, 0x03); }, Packet({0x06, 0x03})},
      {"port A5", [](int64_t h) { return C8855WritePort(h, 0xA5); }, Packet({0x06, 0xA5})},
      {"start 0", [](int64_t h) { return C8855CountStart(h, 0); }, Packet({0x03, 0x00})},
      {"start 1", [](int64_t h) { return C8855CountStart(h, 1); }, Packet({0x03, 0x01})},
  };
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    unit->ClearLog();
    EXPECT_EQ(c.call(handle), 1);
    EXPECT_EQ(CommandBytes(*unit), std::vector<Bytes>{c.packet});
  }
}

TEST_F(TallyportTest, OutOfRangeSwitchesAreRefusedUnsent) {
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  EXPECT_EQ(C8855SetPmtPower(handle, 2), 0);
  EXPECT_EQ(C8855CountStart(handle, 2), 0);
  EXPECT_TRUE(unit->Commands().empty());
}

TEST_F(TallyportTest, StopAndIdentityPackets) {
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  uint8_t identity = 0;
  ASSERT_EQ(C8855ReadId(handle, &identity), 1);
  ASSERT_EQ(C8855Setup(handle, 2, 2, 1), 1);
  unit->ClearLog();
  C8855CountStop(handle);  // the unit sends nothing more; the result is tested elsewhere
  const std::vector<Bytes> sent = CommandBytes(*unit);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), Packet({0x04}, 1));

  unit->ClearLog();
  ASSERT_EQ(C8855ReadId(handle, &identity), 1);
  EXPECT_EQ(CommandBytes(*unit), std::vector<Bytes>{Packet({0x08})});
}

struct SetupCase {
  uint8_t gate;
  uint8_t mode;
  uint16_t count;
  Bytes packet;
  uint32_t timeoutMs;
  bool chunked;
};

// Single-count mode announces the number of gates; block mode the value 1
// and the bytes per transfer: 32 when the count is a multiple of 16.
TEST_F(TallyportTest, SetupPacketsAndTimeOuts) {
  const std::vector<SetupCase> cases = {
      {6, 1, 1000, Packet({0x01, 0x06, 0xE8, 0x03}), 2000, false},
      {2, 1, 2, Packet({0x01, 0x02, 0x02, 0x00}), 10, false},
      {18, 1, 1024, Packet({0x01, 0x12, 0x00, 0x04}), 20480000, true},
      {6, 2, 250, Packet({0x01, 0x06, 0x01, 0x00, 0xE8, 0x03}), 500, false},
      {14, 2, 1, Packet({0x01, 0x0E, 0x01, 0x00, 0x04, 0x00}), 1000, false},
      {2, 2, 1, Packet({0x01, 0x02, 0x01, 0x00, 0x04, 0x00}), 10, false},
      {18, 2, 512, Packet({0x01, 0x12, 0x01, 0x00, 0x20, 0x00}), 10240000, true},
      {9, 2, 16, Packet({0x01, 0x09, 0x01, 0x00, 0x20, 0x00}), 320, true},
      {9, 2, 511, Packet({0x01, 0x09, 0x01, 0x00, 0xFC, 0x07}), 10220, false},
      {10, 2, 12, Packet({0x01, 0x0A, 0x01, 0x00, 0x30, 0x00}), 480, false},
      {2, 2, 250, Packet({0x01, 0x02, 0x01, 0x00, 0xE8, 0x03}), 25, false},
      {18, 2, 1, Packet({0x01, 0x12, 0x01, 0x00, 0x04, 0x00}), 20000, false},
  };
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "gate " << int(c.gate) << " mode " << int(c.mode) << " count " << c.count);
    unit->ClearLog();
    ASSERT_EQ(C8855Setup(handle, c.gate, c.mode, c.count), 1);
    EXPECT_EQ(CommandBytes(*unit), std::vector<Bytes>{c.packet});
    const tallyport::SlotState state = SlotStateOf(0);
    EXPECT_EQ(state.readTimeoutMs, c.timeoutMs);
    EXPECT_EQ(state.setupTimeoutMs, c.timeoutMs);
    EXPECT_EQ(state.chunked, c.chunked);
    EXPECT_EQ(state.mode, c.mode);
    EXPECT_EQ(state.gates, c.count);
    EXPECT_EQ(state.blockBytes, c.count * 4);
  }
}

TEST_F(TallyportTest, SetupRefusesValuesOutsideTheirRanges) {
  struct Bad {
    uint8_t gate, mode;
    uint16_t count;
  };
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  ASSERT_EQ(C8855Setup(handle, 9, 2, 25), 1);
  unit->ClearLog();
  for (const Bad b : {Bad{1, 2, 10}, Bad{19, 2, 10}, Bad{9, 0, 10}, Bad{9, 3, 10}, Bad{9, 1, 1},
                      Bad{9, 1, 1025}, Bad{9, 2, 0}, Bad{9, 2, 513}}) {
    SCOPED_TRACE(testing::Message() << int(b.gate) << " " << int(b.mode) << " " << b.count);
    EXPECT_EQ(C8855Setup(handle, b.gate, b.mode, b.count), 0);
  }
  EXPECT_TRUE(unit->Commands().empty());
  EXPECT_EQ(SlotStateOf(0).gates, 25);
  EXPECT_EQ(SlotStateOf(0).readTimeoutMs, 500u);
}

// libusb keeps transfer time-outs in user space, so the kernel interface
// (and with it the emulated unit) never sees them; the values are read from
// the slot, and what they do is shown by the read tests.
TEST_F(TallyportTest, TimeOutFollowsIdentityStartAndStop) {
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  ASSERT_EQ(C8855Setup(handle, 2, 2, 1), 1);
  EXPECT_EQ(SlotStateOf(0).readTimeoutMs, 10u);

  uint8_t identity = 0;
  ASSERT_EQ(C8855ReadId(handle, &identity), 1);
  EXPECT_EQ(SlotStateOf(0).readTimeoutMs, 1000u) << "identity after set-up";

  ASSERT_EQ(C8855Setup(handle, 2, 2, 1), 1);
  ASSERT_EQ(C8855CountStart(handle, 0), 1);
  EXPECT_EQ(SlotStateOf(0).readTimeoutMs, 10u) << "start mode 0 keeps it";
  ASSERT_EQ(C8855CountStart(handle, 1), 1);
  EXPECT_EQ(SlotStateOf(0).readTimeoutMs, 0u) << "start mode 1 waits without limit";

  unit->SetSilent(true);
  C8855CountStop(handle);
  EXPECT_EQ(SlotStateOf(0).readTimeoutMs, 20u) << "stop: twice the set-up time-out";
}

TEST_F(TallyportTest, StalledCommandEndpointIsClearedAndTheCallFails) {
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  unit->StallNext(0x02);
  EXPECT_EQ(C8855WritePort(handle, 1), 0);
  EXPECT_EQ(unit->ClearedHalts(), Bytes{0x02});
  EXPECT_EQ(C8855WritePort(handle, 1), 1) << "the next command goes through";
  EXPECT_EQ(unit->ClearedHalts(), Bytes{0x02});
}

TEST_F(TallyportTest, ShortCommandTransferFails) {
  auto unit = AddUnit();
  const int64_t handle = OpenUnit(unit);
  unit->ShortNext(0x02);
  EXPECT_EQ(C8855SetPmtPower(handle, 1), 0);
  unit->ShortNext(0x02);
  EXPECT_EQ(C8855Setup(handle, 9, 2, 25), 0);
  EXPECT_TRUE(unit->ClearedHalts().empty());
  EXPECT_EQ(C8855SetPmtPower(handle, 1), 1);
}

}  // namespace
}  // namespace tallyport_test
