// Counts per second from an emulated C8855-01 through the real
// libtallyport.so: the library's own read loop (block after block of 250
// one-millisecond gates), and the photometer's continuous run on top of it,
// which stamps every gate and sends every block to its owner.
#include <benchmark/benchmark.h>
#include <libusb.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "EmulatedUnit.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/counter/Photometer.h"

namespace {

using tallyport_test::EmulatedBus;

// Measures the count rate at two levels of the same emulated counter: direct library reads in a
// loop, and a continuous run that delivers blocks as messages. The main function prepares the
// emulated bus and adds one unit before the benchmarks start, since both open it. In the first
// benchmark the timed thread reads the data itself; in the second it waits on a condition variable
// until the block count has moved on. Both turn blocks into counts with the same gates-per-read
// constant, which therefore has to fit the gate setting.
constexpr int kGateIndex = 6;  // 1 ms gates, 250 per read
constexpr int kGatesPerRead = 250;

// Counts the blocks the continuous run sends.
class BlockCounter final : public platform::MessageTarget {
 public:
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  // Delivers in the caller's thread, so the block is already counted when Post returns.
  bool Post(platform::Message message) override {
    Send(std::move(message));
    return true;
  }
  // Messages with another id are ignored, so they can't inflate the count.
  intptr_t Send(platform::Message message) override {
    if (message.id != platform::WM_PHOTOMETER_DATA_CONT) return 0;
    std::lock_guard lock(m_lock);
    ++m_blocks;
    m_cv.notify_all();
    return 0;
  }
  // Waits for the block after `seen`; false after 10 s without one.
  bool WaitBeyond(long seen) {
    // The predicate is checked before sleeping, so a block that came in before this call returns
    // true at once. It also absorbs spurious wakeups.
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_blocks > seen; });
  }
  long Blocks() {
    std::lock_guard lock(m_lock);
    return m_blocks;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  long m_blocks = 0;
};

void BM_LibraryReadLoop(benchmark::State& state) {
  auto library = GetTallyport();
  const int64_t handle = library->C8855Open();
  if (handle == kNoCounterUnit || !library->C8855Setup(handle, kGateIndex, 2, kGatesPerRead) ||
      !library->C8855CountStart(handle, 0)) {
    state.SkipWithError("the emulated unit does not count");
    return;
  }
  // Holds one full read; its size must match the gate count passed to C8855Setup.
  std::vector<uint32_t> counts(kGatesPerRead);
  uint8_t end = 0;
  for (auto _ : state) {
    if (!library->C8855ReadData(handle, counts.data(), &end)) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(counts.data());
  }
  library->C8855CountStop(handle);
  library->C8855Close(handle);
  state.SetItemsProcessed(state.iterations() * kGatesPerRead);
  state.counters["counts_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kGatesPerRead), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibraryReadLoop)->UseRealTime();

void BM_PhotometerContinuousRun(benchmark::State& state) {
  CPhotometer::Parts parts;
  parts.instrument = [] {
    _INSTRUMENT_SETTINGS s;
    s.Model = MODEL_PELLOR;
    return s;
  };
  CPhotometer photometer(std::move(parts));
  BlockCounter owner;
  auto abort = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
  auto error = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
  // The || chain runs connect, set-up and start in that order and stops at the first failure.
  if (!photometer.Connect(TRUE) || !photometer.SetupContinuousAcquisition(kGateIndex, 0) ||
      !photometer.StartContinuousAcquisition(abort, error, &owner)) {
    state.SkipWithError("the photometer does not count");
    return;
  }
  // Blocks may have arrived since the start call, so the current count is the baseline rather than
  // zero.
  long seen = owner.Blocks();
  const long first = seen;
  for (auto _ : state) {
    if (!owner.WaitBeyond(seen)) {
      state.SkipWithError("no block for 10 s");
      break;
    }
    // Rereads the total because several blocks may have arrived during one pass; an iteration is
    // not always one block.
    seen = owner.Blocks();
  }
  // The run has to end before this function returns: owner is declared after photometer and so
  // destroyed first, while the run still holds its address.
  abort->Set();
  photometer.WaitForContinuousAcquisition();
  photometer.Disconnect();
  // Works from the block difference, not the iterations: going from 2 to 12 blocks gives 10 * 250
  // = 2500 counts.
  const double counts = static_cast<double>(seen - first) * kGatesPerRead;
  state.SetItemsProcessed(static_cast<int64_t>(counts));
  state.counters["counts_per_second"] = benchmark::Counter(counts, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhotometerContinuousRun)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Comes before Initialize, which strips the flags it recognises from argv, so the preload step
  // sees the full command line.
  tallyport_test::EnsureEmulatedBusPreload(argv);
  benchmark::Initialize(&argc, argv);
  EmulatedBus::Instance();
  if (libusb_init(nullptr) < 0) {
    std::fprintf(stderr, "libusb_init failed on the emulated bus\n");
    return 1;
  }
  auto unit = EmulatedBus::Instance().Add();
  unit->SendAfterStop(kGatesPerRead, false);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EmulatedBus::Instance().RemoveAll();
  return 0;
}
