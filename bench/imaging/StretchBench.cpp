// The display's per-frame processing of a 16-bit frame (4 and 16 Mpx): the
// clip and stretch, the stretch alone and the histogram alone, on one
// processor and on all, beside a plain read-and-write pass over the same
// pixels, which is what the memory allows at best.
#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <memory>
#include <random>

#include "imaging/ImageProcessing.h"
#include "imaging/WorkerPool.h"

namespace {

struct FrameDeleter {
  void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Frame = std::unique_ptr<FIBITMAP, FrameDeleter>;

// A sky-like frame: background and noise over a 12-bit range.
Frame MakeFrame(int side) {
  Frame f(FreeImage_AllocateT(FIT_UINT16, side, side, 16));
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 40.0);
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(f.get(), y));
    for (int x = 0; x < side; ++x) line[x] = static_cast<uint16_t>(900 + (x + y) / 8 + noise(rng));
  }
  return f;
}

int Side(const benchmark::State& state) {
  return static_cast<int>(state.range(0));
}

// range(1): 1 = one processor, 0 = all.
void UseProcessors(const benchmark::State& state) {
  imaging::SetProcessorCount(static_cast<unsigned>(state.range(1)));
}

void SetBytes(benchmark::State& state, int side) {
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side * 2);
}

void BM_PlainPass(benchmark::State& state) {
  UseProcessors(state);
  const int side = Side(state);
  Frame f = MakeFrame(side);
  const size_t count = size_t(side) * side;
  auto ranges = imaging::SplitPixelRanges(count, imaging::ProcessorCount());
  for (auto _ : state) {
    imaging::WorkerPool::Shared().Run(ranges.size(), [&](size_t i) {
      imaging::ForEachPixelIn<uint16_t>(f.get(), ranges[i].first, ranges[i].second,
                                        [](uint16_t* p, size_t n) {
                                          for (size_t k = 0; k < n; ++k) p[k] ^= 1;
                                        });
    });
    benchmark::ClobberMemory();
  }
  SetBytes(state, side);
}

void BM_ClipAndStretch(benchmark::State& state) {
  UseProcessors(state);
  const int side = Side(state);
  Frame source = MakeFrame(side);
  Frame f(FreeImage_Clone(source.get()));
  for (auto _ : state) {
    ClipAndStretchHistogram(f.get(), 5, 95);
    benchmark::ClobberMemory();
  }
  SetBytes(state, side);
}

void BM_Stretch(benchmark::State& state) {
  UseProcessors(state);
  const int side = Side(state);
  Frame f = MakeFrame(side);
  for (auto _ : state) {
    StretchHistogram(f.get());
    benchmark::ClobberMemory();
  }
  SetBytes(state, side);
}

void BM_Histogram(benchmark::State& state) {
  UseProcessors(state);
  const int side = Side(state);
  Frame f = MakeFrame(side);
  Histogram h;
  for (auto _ : state) {
    ComputeHistogram(f.get(), h);
    benchmark::DoNotOptimize(h.data());
  }
  SetBytes(state, side);
}

// 2048^2 = 4 Mpx and 4096^2 = 16 Mpx, one processor and all.
#define FRAMES ArgsProduct({{2048, 4096}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_PlainPass)->FRAMES;
BENCHMARK(BM_ClipAndStretch)->FRAMES;
BENCHMARK(BM_Stretch)->FRAMES;
BENCHMARK(BM_Histogram)->FRAMES;

}  // namespace

BENCHMARK_MAIN();
