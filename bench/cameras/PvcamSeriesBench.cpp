// Frames per second of a series of zero-length exposures on the simulated
// PVCAM camera, with and without saving each frame as PNG (compare with
// bench_AtikZwoSeriesBench, which runs the same series on Atik and ZWO).
#include <benchmark/benchmark.h>

#include <memory>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraContext.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/pvcam/SimPvcam.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "support/TestSupport.h"

namespace {

constexpr int kFrames = 20;

// A window that drops every message (the view's work is not measured).
class DropTarget final : public platform::MessageTarget {
 public:
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  bool Post(platform::Message) override { return true; }
  intptr_t Send(platform::Message) override { return 0; }
};

void BM_PvcamSeries(benchmark::State& state) {
  const bool save = state.range(0) != 0;
  testing_support::TempDir dir;
  auto log = std::make_shared<CLogFile>((dir.path() / "logs").string(), "bench", 1);
  auto sim = std::make_shared<pvcam::SimPvcam>();
  sim->AddCamera(pvcam::SimPvcamCamera{});  // 64 x 48
  pvcam::ScopedPvcamLibrary library(sim);
  CPvcam64Base cam(log);
  auto settings = std::make_shared<_PVCAM64_SETTINGS>();
  settings->CameraName = "PMSim0";
  cam.SetSettings(settings);
  if (!cam.OpenCamera() || !cam.ConfigureCamera() ||
      !cam.SetupExposureCont(0, 1, "Low", 0, kFrames, nullptr)) {
    state.SkipWithError("the simulated camera did not open");
    return;
  }
  DropTarget window;
  platform::Event abort(platform::Event::Reset::Manual);
  platform::Event done(platform::Event::Reset::Auto);
  int64_t frames = 0;
  for (auto _ : state) {
    cam.SetOutputFile((dir.path() / "img_%03f").string(), save, FALSE, FALSE, FALSE);
    cam.StartAcquisition(&abort, &done, IMAGE_INFO{}, &window);
    if (!done.Wait(std::chrono::seconds(60)) || abort.IsSet()) {
      state.SkipWithError("the series failed");
      break;
    }
    frames += kFrames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  cam.CloseCamera();
}

}  // namespace

BENCHMARK(BM_PvcamSeries)
    ->ArgName("save")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
