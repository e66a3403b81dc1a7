// The photometer end to end: the program's own binding loads
// libtallyport.so from the program's folder, and the library drives an
// emulated C8855-01 through the real libusb code (see tests/photoncounter).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "EmulatedUnit.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/PhotometryTestKit.h"
#include "photometry/counter/Photometer.h"

namespace photometry_test {
namespace {

using tallyport_test::EmulatedBus;
using tallyport_test::EmulatedUnit;
using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

Bytes Packet(std::initializer_list<uint8_t> head, size_t length = 8) {
  Bytes bytes(head);
  bytes.resize(length, 0);
  return bytes;
}

std::vector<Bytes> CommandBytes(const EmulatedUnit& unit) {
  std::vector<Bytes> all;
  for (const auto& t : unit.Commands()) all.push_back(t.bytes);
  return all;
}

class PhotometerEmulatedUnitTest : public testing::Test {
 protected:
  PhotometerEmulatedUnitTest() {
    // What a unit still sends after the stop command: one block.
    unit->SendAfterStop(2, false);
    unit->StreamCounts(500);
    CPhotometer::Parts parts;
    parts.log = log.log;
    parts.instrument = [] {
      _INSTRUMENT_SETTINGS s;
      s.Model = MODEL_PELLOR;
      return s;
    };
    photometer = std::make_unique<CPhotometer>(std::move(parts));
  }
  ~PhotometerEmulatedUnitTest() override {
    photometer.reset();
    EmulatedBus::Instance().RemoveAll();
  }

  void RunTenGates() {
    ASSERT_TRUE(photometer->OpenDataFile(dataPath, PHOTOMETER_FILE_HEADER{}));
    ASSERT_TRUE(photometer->SetupAcquisition(12, 10, 0, 0));
    ASSERT_TRUE(photometer->StartAcquisition(abort, done, error, &owner));
    ASSERT_TRUE(WaitUntil([&] { return !photometer->IsAcquisitionRunning(); }, 30s))
        << "the run never ended";
    photometer->CloseDataFiles();
  }

  testing_support::ScopedEnvironment env;
  TestLog log;
  testing_support::TempDir dir;
  std::string dataPath = (dir / "emulated.crvdat").string();
  std::shared_ptr<EmulatedUnit> unit = EmulatedBus::Instance().Add();
  testing_support::RecordingMessageTarget owner;
  EventPtr abort = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
  EventPtr done = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
  EventPtr error = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
  std::unique_ptr<CPhotometer> photometer;
};

TEST_F(PhotometerEmulatedUnitTest, ConnectCountWriteTheFileAndDisconnect) {
  ASSERT_TRUE(photometer->Connect(TRUE)) << log.Text();
  EXPECT_TRUE(unit->Claimed());
  EXPECT_THAT(CommandBytes(*unit),
              ElementsAre(Bytes{0x07}, Packet({0x06, 0x01}), Packet({0x06, 0x01})));
  unit->ClearLog();

  RunTenGates();
  EXPECT_TRUE(done->IsSet()) << log.Text();
  EXPECT_FALSE(error->IsSet());
  const auto commands = CommandBytes(*unit);
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], Packet({0x01, 0x0C, 0x01, 0x00, 0x08, 0x00}))
      << "block mode, two 100 ms gates (8 bytes) per read";
  EXPECT_EQ(commands[1], Packet({0x03, 0x00}));
  EXPECT_EQ(commands[2], Bytes{0x04});

  const auto messages = owner.Take();
  const auto records = DataOf(messages, platform::WM_PHOTOMETER_DATA);
  ASSERT_EQ(records.size(), 6u);
  ASSERT_EQ(records.back()->Counts.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(records.back()->Counts[i], 500u + i);

  const std::string bytes = testing_support::ReadFile(dataPath);
  ASSERT_GT(bytes.size(), CPhotometerDataFile::kDataOffset);
  const std::string data = bytes.substr(CPhotometerDataFile::kDataOffset);
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 10);
  EXPECT_NE(data.find(" 500\r\n"), std::string::npos);
  EXPECT_NE(data.find(" 509\r\n"), std::string::npos);

  ASSERT_TRUE(photometer->Disconnect());
  EXPECT_FALSE(unit->Claimed());
}

TEST_F(PhotometerEmulatedUnitTest, SilentUnitEndsTheRunWithAnError) {
  ASSERT_TRUE(photometer->Connect(TRUE)) << log.Text();
  unit->SetSilent(true);
  RunTenGates();
  EXPECT_TRUE(error->IsSet());
  EXPECT_FALSE(done->IsSet());
  EXPECT_TRUE(DataOf(owner.Take(), platform::WM_PHOTOMETER_DATA).empty());
  EXPECT_FALSE(std::filesystem::exists(dataPath)) << "a file without values is removed";
  photometer->Disconnect();
  EXPECT_FALSE(unit->Claimed());
}

// The "Test" command runs on a wrapper of its own; the photometer's unit
// must stay open and usable.
TEST_F(PhotometerEmulatedUnitTest, CounterTestLeavesTheConnectedPhotometersUnitAlone) {
  ASSERT_TRUE(photometer->Connect(TRUE)) << log.Text();
  const int releases = unit->Releases();
  CC8855Counter command(nullptr, log.log);
  for (BOOL reset : {TRUE, FALSE, FALSE, TRUE}) command.Test(reset);
  EXPECT_EQ(unit->Releases(), releases);
  EXPECT_TRUE(unit->Claimed());
  RunTenGates();
  EXPECT_TRUE(done->IsSet()) << log.Text();
}

TEST_F(PhotometerEmulatedUnitTest, ContinuousRunStreamsBlocksUntilAborted) {
  ASSERT_TRUE(photometer->Connect(TRUE)) << log.Text();
  ASSERT_TRUE(photometer->SetupContinuousAcquisition(9, 1));  // 25 gates of 10 ms per read
  ASSERT_TRUE(photometer->StartContinuousAcquisition(abort, error, &owner));
  ASSERT_TRUE(owner.WaitFor(platform::WM_PHOTOMETER_DATA_CONT, 3, 30s)) << "no blocks came";
  abort->Set();
  ASSERT_TRUE(WaitUntil([&] { return !photometer->IsContinuousAcquisitionRunning(); }, 30s))
      << "the run never ended";
  const auto messages = owner.Take();
  const auto blocks = DataOf(messages, platform::WM_PHOTOMETER_DATA_CONT);
  ASSERT_GE(blocks.size(), 3u);
  for (size_t b = 0; b < 3; ++b) {
    ASSERT_EQ(blocks[b]->Counts.size(), 25u);
    EXPECT_EQ(blocks[b]->Counts[0], 500u + 25 * b) << b;
  }
  EXPECT_FALSE(error->IsSet());
}

}  // namespace
}  // namespace photometry_test
