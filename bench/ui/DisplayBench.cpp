// The displays against their budgets, each next to the work it cannot do
// without: one paint of the image display during a zoom (repainted every
// 25 ms) next to a bare drawImage of the same picture; the whole path of a
// frame from SetImage to the shown picture next to the stretch alone; and
// the data display's paint and memory against the length of a continuous
// series. Paints go into the premultiplied format of a window's backing
// store. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "imaging/ImageProcessing.h"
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

// Waits in the event loop, as the window does, until a processing result
// after `before` is shown.
bool WaitShown(CImageDisplayCtrl& d, int before) {
  if (d.ShownCount() > before) return true;
  QEventLoop loop;
  QObject::connect(&d, &CImageDisplayCtrl::ImageProcessed, &loop, [&] {
    if (d.ShownCount() > before) loop.quit();
  });
  QTimer::singleShot(30000, &loop, [&] { loop.exit(1); });
  return loop.exec() == 0;
}

// Waits in the event loop until the window has painted the display, and
// returns when that paint ended (nothing when it did not come).
std::optional<std::chrono::steady_clock::time_point> WaitPainted(CImageDisplayCtrl& d) {
  struct PaintWatch : QObject {
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) onPaint();
      return false;
    }
  } watch;
  QEventLoop loop;
  std::optional<std::chrono::steady_clock::time_point> ended;
  // Seen before the paint runs: the time is taken by the next event.
  watch.onPaint = [&] {
    QMetaObject::invokeMethod(
        &loop,
        [&] {
          ended = std::chrono::steady_clock::now();
          loop.quit();
        },
        Qt::QueuedConnection);
  };
  d.installEventFilter(&watch);
  QTimer::singleShot(30000, &loop, [&] { loop.exit(1); });
  loop.exec();
  return ended;
}

// Waits until the display has shown `bitmap` and its workers are idle.
bool Settle(CImageDisplayCtrl& d, FIBITMAP* bitmap) {
  const int before = d.ShownCount();
  d.SetImage(bitmap, 16);
  if (!WaitShown(d, before)) return false;
  while (d.IsProcessing()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  QApplication::processEvents();
  return true;
}

void Render(QWidget& w, QImage& into) {
  w.render(&into, QPoint(), QRegion(), QWidget::DrawChildren);
}

// What a window paints into.
QImage BackingStore(QSize size) {
  return QImage(size, QImage::Format_ARGB32_Premultiplied);
}

// The part of the picture a zoom step shows, drawn as the display draws it.
void DrawZoomed(QImage& target, const QImage& picture, double shrink) {
  QPainter p(&target);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const double side = picture.width() * shrink;
  const double at = (picture.width() - side) / 2;
  p.drawImage(QRectF(0, 0, target.width(), target.height()), picture, QRectF(at, at, side, side));
}

// A 700 x 700 display showing a stretched 2048 x 2048 frame.
struct ShownFrame {
  explicit ShownFrame(benchmark::State& state) : frame(-1) {
    frame.resize(716, 716);
    frame.EnsureInitialized();
    frame.show();
    BitmapPtr f = Frame16(2048);
    d().SetStretch(TRUE);
    if (!Settle(d(), f.get())) state.SkipWithError("the frame was never shown");
  }
  CImageDisplayCtrl& d() { return frame.Display(); }
  CImageDisplayParentCtrl frame;
};

// One paint at a step of a zoom animation.
void BM_ImagePaintDuringZoom(benchmark::State& state) {
  ShownFrame shown(state);
  CImageDisplayCtrl& d = shown.d();
  QImage target = BackingStore(d.size());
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

// The least a zoom step costs: the display's own picture drawn scaled into
// the same target, nothing else.
void BM_BareDrawImageOfAZoomStep(benchmark::State& state) {
  ShownFrame shown(state);
  const QImage picture = shown.d().DisplayCopy();
  QImage target = BackingStore(shown.d().size());
  double shrink = 0.75;
  for (auto _ : state) {
    DrawZoomed(target, picture, shrink);
    shrink = shrink > 0.6 ? 0.5 : 0.75;
  }
}
BENCHMARK(BM_BareDrawImageOfAZoomStep)->Unit(benchmark::kMillisecond);

// SetImage of a 16-bit frame with Equalize on, as the view hands it over
// (shared, not copied), to the end of the window's paint that shows it.
void BM_FramePipeline(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  CImageDisplayParentCtrl frame(-1);
  frame.resize(716, 716);
  frame.EnsureInitialized();
  frame.show();
  CImageDisplayCtrl& d = frame.Display();
  d.SetStretch(TRUE);
  d.SetHistogramEnabled(TRUE);
  SharedBitmap f(Frame16(side));
  if (!Settle(d, f.get())) state.SkipWithError("the frame was never shown");
  for (auto _ : state) {
    const int before = d.ShownCount();
    const auto start = std::chrono::steady_clock::now();
    d.SetImage(f, 16);
    const auto painted = WaitPainted(d);
    // The rest of the run (the copy for zooming) before the next frame.
    if (!painted || !WaitShown(d, before)) {
      state.SkipWithError("the frame was never painted");
      break;
    }
    while (d.IsProcessing()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Its last repaint too, so that the next frame's wait sees its own.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    state.SetIterationTime(std::chrono::duration<double>(*painted - start).count());
  }
  state.counters["megapixels"] = side * double(side) / 1e6;
}
BENCHMARK(BM_FramePipeline)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The processing alone: the in-place stretch of the same frame.
void BM_StretchAlone(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  BitmapPtr f = Frame16(side);
  BitmapPtr work(FreeImage_Clone(f.get()));
  for (auto _ : state) {
    state.PauseTiming();
    const size_t bytes = size_t(FreeImage_GetPitch(f.get())) * FreeImage_GetHeight(f.get());
    std::memcpy(FreeImage_GetBits(work.get()), FreeImage_GetBits(f.get()), bytes);
    state.ResumeTiming();
    StretchHistogram(work.get());
  }
  state.counters["megapixels"] = side * double(side) / 1e6;
}
BENCHMARK(BM_StretchAlone)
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
  QImage target = BackingStore(d.size());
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
