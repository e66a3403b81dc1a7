// Frames per second of a series of zero-length exposures on the simulated
// Atik and ZWO cameras, with and without saving each frame as PNG.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "appbase/log/LogFile.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/base/CameraContext.h"
#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/SimAsi.h"
#include "cameras/zwo/ZWOCam.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "support/TestSupport.h"

namespace {

// Times complete 20-frame series on two simulated cameras, one for each driver. Each benchmark
// installs its simulator through a scoped library object, opens one 64 x 64 camera and sets up the
// exposure once. It then passes the camera to a shared template, which starts a series, blocks on
// an event until the series is done and adds up the frames. The frame total becomes a rate at the
// end, and the camera is closed after the last series.
constexpr int kFrames = 20;

// A window that drops every message (the view's work is not measured).
class DropTarget final : public platform::MessageTarget {
 public:
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  bool Post(platform::Message) override { return true; }
  intptr_t Send(platform::Message) override { return 0; }
};

// A template, so one timing loop drives both camera classes; a driver needs no more than matching
// SetOutputFile and StartAcquisition calls.
template <typename Driver>
void RunSeries(benchmark::State& state, Driver& cam, const testing_support::TempDir& dir) {
  const bool save = state.range(0) != 0;
  DropTarget window;
  platform::Event abort(platform::Event::Reset::Manual);
  // Auto-reset, so each Wait uses up the signal and the next series blocks again. A manual event
  // would stay set and let the second Wait return at once.
  platform::Event done(platform::Event::Reset::Auto);
  int64_t frames = 0;
  for (auto _ : state) {
    cam.SetOutputFile((dir.path() / "img_%03f").string(), save, FALSE, FALSE, FALSE);
    cam.StartAcquisition(&abort, &done, IMAGE_INFO{}, &window);
    done.Wait();
    frames += kFrames;
  }
  // kIsRate divides the total by the elapsed time: 10 series of 20 frames in 2 s give 100 fps.
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_AtikSeries(benchmark::State& state) {
  testing_support::TempDir dir;
  auto log = std::make_shared<CLogFile>((dir.path() / "logs").string(), "bench", 1);
  auto sim = std::make_shared<atik::SimArtemis>();
  atik::SimArtemisDevice device;
  device.width = 64;
  device.height = 64;
  sim->SetDevice(0, device);
  // Declared before the camera, so it is destroyed after it and the simulator stays installed for
  // the camera's whole life.
  atik::ScopedArtemisLibrary library(sim);
  CArtemisCam cam(log);
  cam.OpenCamera(0);
  // The frame count given here has to equal what RunSeries adds per iteration, or the fps counter
  // would be wrong.
  cam.SetupExposure(0, 1, "", 0, kFrames, nullptr);
  RunSeries(state, cam, dir);
  cam.CloseCamera();
}

void BM_ZwoSeries(benchmark::State& state) {
  testing_support::TempDir dir;
  auto log = std::make_shared<CLogFile>((dir.path() / "logs").string(), "bench", 1);
  auto sim = std::make_shared<zwo::SimAsi>();
  sim->AddCamera(zwo::SimAsiCamera::Cooled("Bench", 64, 64));
  zwo::ScopedAsiLibrary library(sim);
  CZWOCam cam(log);
  auto settings = std::make_shared<_ZWO_SETTINGS>();
  settings->ImageFormat = zwo::ASI_IMG_RAW16;
  cam.SetSettings(settings);
  cam.OpenCamera(0);
  cam.SetupExposure(0, 1, "0", 0, kFrames, nullptr);
  RunSeries(state, cam, dir);
  cam.CloseCamera();
}

}  // namespace

// The argument reaches RunSeries as range(0), 0 without saving and 1 with it. Real time is needed
// because the benchmark thread sleeps in Wait, so its CPU time would leave out most of the series.
BENCHMARK(BM_AtikSeries)
    ->ArgName("save")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ZwoSeries)
    ->ArgName("save")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
