// The unit as the instrument simulator presents it: counts at the pace of
// the gate time, and counts that look like a night sky.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>

#include "TallyportFixture.h"

namespace tallyport_test {
namespace {

using tallyport::kEndMarker;

class SimulatedSkyTest : public TallyportTest {
 protected:
  int64_t Start(uint8_t gate, uint16_t count) {
    const int64_t handle = OpenUnit(unit_);
    EXPECT_EQ(C8855Setup(handle, gate, 2, count), 1);
    EXPECT_EQ(C8855CountStart(handle, 0), 1);
    return handle;
  }
  std::shared_ptr<EmulatedUnit> unit_ = AddUnit();
};

TEST_F(SimulatedSkyTest, PacedBlocksComeNoSoonerThanTheirGatesAndLoseNoCount) {
  unit_->SetRealTime(true);
  unit_->StreamCounts(100);
  const auto start = std::chrono::steady_clock::now();
  const int64_t handle = Start(9, 5);  // 10 ms gates, 5 a block
  std::vector<uint32_t> all;
  for (int block = 0; block < 4; ++block) {
    uint32_t counts[5] = {};
    uint8_t end = 0;
    ASSERT_EQ(C8855ReadData(handle, counts, &end), 1) << block;
    all.insert(all.end(), counts, counts + 5);
  }
  // Twenty gates of 10 ms have passed before the last block is answered.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  std::vector<uint32_t> expected(20);
  std::iota(expected.begin(), expected.end(), 100u);
  EXPECT_EQ(all, expected);
}

TEST_F(SimulatedSkyTest, SkyCountsDriftWithNoiseAroundTheirMean) {
  unit_->SetSkyCounts(2000);
  const int64_t handle = Start(9, 250);
  std::vector<uint32_t> counts(250);
  uint8_t end = 0;
  ASSERT_EQ(C8855ReadData(handle, counts.data(), &end), 1);
  EXPECT_EQ(end, 0);
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  EXPECT_LT(*low, *high) << "a sky is not a constant";
  EXPECT_GT(*low, 1000u);
  EXPECT_LT(*high, 3000u);
  EXPECT_EQ(std::count(counts.begin(), counts.end(), kEndMarker), 0);
  const double mean = std::accumulate(counts.begin(), counts.end(), 0.0) / counts.size();
  EXPECT_NEAR(mean, 2000.0, 200.0);
}

// Behind a closed shutter the tube sees no sky: a dark acquisition counts
// the dark rate, and the sky comes back when the shutter opens.
TEST_F(SimulatedSkyTest, AClosedShutterCountsDark) {
  unit_->SetSkyCounts(2000);
  std::atomic<bool> open{false};
  unit_->SetLightPath([&open] { return open.load(); });
  const int64_t handle = Start(9, 100);
  auto mean = [&] {
    std::vector<uint32_t> counts(100);
    uint8_t end = 0;
    EXPECT_EQ(C8855ReadData(handle, counts.data(), &end), 1);
    return std::accumulate(counts.begin(), counts.end(), 0.0) / counts.size();
  };
  EXPECT_LT(mean(), 100.0) << "the sky counted through a closed shutter";
  open = true;
  EXPECT_GT(mean(), 1000.0);
  unit_->SetLightPath(nullptr);
}

// Over a quarter of an hour of one-second gates the sky swells by a quarter
// above its mean and sinks as far below, and each count scatters around
// the mean of its moment as photon counts do (by the square root of it).
TEST_F(SimulatedSkyTest, SkySwellsOverAQuarterHourWithPhotonNoise) {
  unit_->SetSkyCounts(2000);
  constexpr int kBlock = 250;
  const int64_t handle = Start(15, kBlock);  // 1 s gates
  std::vector<uint32_t> counts;
  for (int block = 0; block < 4; ++block) {
    std::vector<uint32_t> part(kBlock);
    uint8_t end = 0;
    ASSERT_EQ(C8855ReadData(handle, part.data(), &end), 1) << block;
    counts.insert(counts.end(), part.begin(), part.end());
  }
  auto meanOf = [&](int first, int last) {
    return std::accumulate(counts.begin() + first, counts.begin() + last, 0.0) / (last - first);
  };
  // The crest at 225 s, the trough at 675 s, the mean again at 450 s.
  EXPECT_NEAR(meanOf(195, 255), 2000.0 * 1.25, 60.0);
  EXPECT_NEAR(meanOf(645, 705), 2000.0 * 0.75, 60.0);
  EXPECT_NEAR(meanOf(420, 480), 2000.0, 60.0);
  // Neighbours differ by the noise of both (the swell moves a count by a
  // few per second at most): the spread of one count is the root of the mean.
  double squares = 0.0;
  for (size_t i = 1; i < counts.size(); ++i) {
    const double d = double(counts[i]) - double(counts[i - 1]);
    squares += d * d;
  }
  const double spread = std::sqrt(squares / (2.0 * double(counts.size() - 1)));
  EXPECT_NEAR(spread, std::sqrt(2000.0), 0.2 * std::sqrt(2000.0));
}

}  // namespace
}  // namespace tallyport_test
