// Frames per second of a series of zero-length exposures on the simulated
// PICam camera, with and without saving each frame as PNG (compare with
// bench_AtikZwoSeriesBench, which runs the same series on Atik and ZWO).
#include <benchmark/benchmark.h>

#include <memory>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraContext.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/picam/SimPicam.h"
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

void BM_PicamSeries(benchmark::State& state) {
  const bool save = state.range(0) != 0;
  testing_support::TempDir dir;
  auto log = std::make_shared<CLogFile>((dir.path() / "logs").string(), "bench", 1);
  auto sim = std::make_shared<picam::SimPicam>();
  picam::SimPicamCamera camera;
  camera.height = 64;
  sim->AddCamera(camera);
  picam::ScopedPicamLibrary library(sim);
  CPicamBase cam(log);
  auto settings = std::make_shared<_PICAM_SETTINGS>();
  settings->CameraName = "Sim PIXIS 64 (s/n: SIM0001)";
  cam.SetSettings(settings);
  cam.OpenCamera();
  settings = std::static_pointer_cast<_PICAM_SETTINGS>(cam.GetSettings());
  settings->ShutterTimingMode = 1;
  settings->TriggerOutputMode = 2;
  settings->ShutterOpeningDelay = 0;
  settings->ShutterClosingDelay = 0;
  settings->AdcSpeed = 1;  // 2 MHz
  cam.SetSettings(settings);
  cam.ConfigureCamera();
  cam.SetupExposureCont(0, 1, "Low", 0, kFrames, nullptr);
  DropTarget window;
  platform::Event abort(platform::Event::Reset::Manual);
  platform::Event done(platform::Event::Reset::Auto);
  int64_t frames = 0;
  for (auto _ : state) {
    cam.SetOutputFile((dir.path() / "img_%03f").string(), save, FALSE, FALSE, FALSE);
    cam.StartAcquisition(&abort, &done, IMAGE_INFO{}, &window);
    done.Wait();
    frames += kFrames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  cam.CloseCamera();
}

}  // namespace

BENCHMARK(BM_PicamSeries)
    ->ArgName("save")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
