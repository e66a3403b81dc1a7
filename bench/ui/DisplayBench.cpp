// The displays against their budgets: one paint of the image display during
// a zoom (repainted every 25 ms), the whole path of a frame from SetImage to
// the shown picture, and the data display's paint and memory against the
// length of a continuous series. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdlib>

#include "ui/display/DataDisplayCtrl.h"
#include "ui/display/ImageDisplayParentCtrl.h"

namespace {

BitmapPtr Frame16(int side) {
  BitmapPtr b(FreeImage_AllocateT(FIT_UINT16, side, side, 16));
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(b.get(), y));
    for (int x = 0; x < side; ++x) line[x] = static_cast<uint16_t>(((x * 7 + y * 3) % 4096) + 100);
  }
  return b;
}

bool WaitShown(CImageDisplayCtrl& d, int before) {
  QElapsedTimer t;
  t.start();
  while (d.ShownCount() <= before || d.IsProcessing()) {
    if (t.elapsed() > 30000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

void Render(QWidget& w, QImage& into) {
  w.render(&into, QPoint(), QRegion(), QWidget::DrawChildren);
}

// One paint at a step of a zoom animation, 2048 x 2048 frame in 700 x 700.
void BM_ImagePaintDuringZoom(benchmark::State& state) {
  CImageDisplayParentCtrl frame(-1);
  frame.resize(716, 716);
  frame.EnsureInitialized();
  frame.show();
  CImageDisplayCtrl& d = frame.Display();
  BitmapPtr f = Frame16(2048);
  d.SetStretch(TRUE);
  d.SetImage(f.get(), 16);
  if (!WaitShown(d, 0)) state.SkipWithError("the frame was never shown");
  QImage target(d.size(), QImage::Format_ARGB32);
  double factor = 2.0;
  for (auto _ : state) {
    if (!d.IsAnimating()) {
      d.ZoomBy(factor);
      factor = factor > 1 ? 0.5 : 2.0;
    }
    d.OnAnimationTimer();
    Render(d, target);
  }
  state.counters["budget_ms"] = 25;
}
BENCHMARK(BM_ImagePaintDuringZoom)->Unit(benchmark::kMillisecond);

// SetImage of a 16-bit frame with Equalize on, to the picture on screen.
void BM_FramePipeline(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  CImageDisplayParentCtrl frame(-1);
  frame.resize(716, 716);
  frame.EnsureInitialized();
  frame.show();
  CImageDisplayCtrl& d = frame.Display();
  d.SetStretch(TRUE);
  d.SetHistogramEnabled(TRUE);
  BitmapPtr f = Frame16(side);
  QImage target(d.size(), QImage::Format_ARGB32);
  for (auto _ : state) {
    const int before = d.ShownCount();
    d.SetImage(f.get(), 16);
    if (!WaitShown(d, before)) {
      state.SkipWithError("the frame was never shown");
      break;
    }
    Render(d, target);
  }
  state.counters["megapixels"] = side * double(side) / 1e6;
}
BENCHMARK(BM_FramePipeline)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A continuous series of n points: paint time and the points kept.
void BM_DataDisplayPaint(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CDataDisplayParentCtrl frame(-1);
  frame.resize(716, 740);
  frame.EnsureInitialized();
  frame.SetAxes(TRUE, TRUE);
  frame.show();
  std::vector<DATA_POINT> block(1000);
  for (size_t sent = 0; sent < n; sent += block.size()) {
    for (size_t i = 0; i < block.size(); ++i) {
      block[i].Count = static_cast<uint32_t>(1000 + (sent + i) % 97);
      block[i].Time.wSecond = static_cast<WORD>((sent + i) % 60);
    }
    frame.AddData(block);
  }
  CDataDisplayCtrl& d = frame.Display();
  QImage target(d.size(), QImage::Format_ARGB32);
  for (auto _ : state) Render(d, target);
  state.counters["points_sent"] = double(n);
  state.counters["points_kept"] = double(d.PointCount());
  state.counters["series_bytes"] = double(d.PointCount() * sizeof(DATA_POINT));
}
BENCHMARK(BM_DataDisplayPaint)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
