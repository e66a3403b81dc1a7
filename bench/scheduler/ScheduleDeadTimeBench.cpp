// Frame-to-frame dead time of the imager schedule on the simulated Atik
// camera, beside the camera's own series: the time per frame beyond its
// exposure, for a series the camera runs by itself and for the same frames
// taken one schedule item each (filter, shutter, set-up, names, record and
// the wait for done between them). Frames are saved as PNG in both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "appbase/log/LogFile.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/base/CameraContext.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "scheduler/Scheduler.h"
#include "scheduler/threads/HaldenScheduleThread.h"
#include "support/TestSupport.h"

namespace {

// Compares the time per frame of a camera-run series with that of frames taken through the
// scheduler, and subtracts exposure and readout to leave the dead time. Both benchmarks build the
// same rig, which installs a simulated camera behind the global instrument. The series is timed
// from its start call to its done event. The schedule runs on its own, so its frames are timed by
// polling the simulator's frame counter. Exposure and frame count are shared constants, which
// keeps the two results comparable.
constexpr int kFrames = 20;
constexpr int kExposureMs = 20;

class DropTarget final : public platform::MessageTarget {
 public:
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  bool Post(platform::Message) override { return true; }
  intptr_t Send(platform::Message) override { return 0; }
};

// The program around the schedule: a site always in range, no photometer,
// no calibration rig, no auxiliary devices.
class BenchHost final : public ISchedulerHost {
 public:
  // Fills the project through a mutable pointer and then stores it as pointer to const, so the
  // scheduler can read it but not alter it.
  explicit BenchHost(const std::string& root) {
    auto p = std::make_shared<SCHEDULER_PROJECT>();
    p->site.SetParameters("BENCH", "IMG", 52.0, 5.0, 0.0, 1010.0, 10.0, 90.0, 90.0, 101.0, TRUE,
                          TRUE);
    p->filters.AddFilter(630.0, "RED", "");
    // Names tie the project together: this acquisition refers to the filter "RED" added above, and
    // the schedule item below refers to it as "A". Renaming one means renaming its partner.
    p->acquisitions.AddImagerAcquisition("A", "RED", 0, kExposureMs, 1, 1, "", -1);
    p->schedule.AddItem("A", -1);
    p->imageRootPath = root;
    p->png = TRUE;
    m_project = p;
  }
  std::shared_ptr<const SCHEDULER_PROJECT> GetProject() override { return m_project; }
  bool IsCalibrationMode() override { return false; }
  SCHEDULER_CALIBRATION GetCalibrationSettings() override { return {}; }
  std::shared_ptr<CLogFile> GetLog() override { return nullptr; }
  SCHEDULER_SKY GetSky(const CSiteParameters&) override { return {-30.0, -30.0, 0.0}; }
  std::shared_ptr<ISchedulerPhotometer> GetPhotometer() override { return nullptr; }
  std::shared_ptr<ISchedulerAttenuator> GetAttenuator() override { return nullptr; }
  std::shared_ptr<IIntegratingSphere> GetSphere() override { return nullptr; }
  std::shared_ptr<ISchedulerDevices> GetDevices() override { return nullptr; }
  void AdvanceAcquisitionNumber() override {}

 private:
  std::shared_ptr<const SCHEDULER_PROJECT> m_project;
};

// Member order matters. The simulator and context are built before the scoped objects that install
// them, and destruction runs in reverse, so the scopes end while what they refer to still exists.
struct Rig {
  Rig()
      : sim(std::make_shared<atik::SimArtemis>()),
        library(sim),
        context(std::make_shared<CDefaultCameraContext>()),
        scope(context) {
    atik::SimArtemisDevice d;
    d.name = "Bench";
    d.width = 64;
    d.height = 48;
    sim->SetDevice(0, d);
    context->SetUnattended(TRUE);
    RegisterArtemisCameraDriver();
    auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
    _INSTRUMENT_SETTINGS s;
    s.Model = MODEL_HALDEN;
    instrument->SetInstrumentSettings(s);
    instrument->SetCameraType(CAMERA_ATIK);
    auto settings = std::make_shared<_ATIK_SETTINGS>();
    settings->CameraName = "Bench";
    settings->CameraId = 0;
    settings->EnableCooler = FALSE;
    instrument->GetCamera()->SetSettings(settings);
    theInstrument.Set(instrument);
  }
  // Runs before the members are destroyed, so the global instrument is dropped while the simulated
  // library and the camera context are still installed.
  ~Rig() { theInstrument.Reset(); }
  // The pixel count repeats the 64 x 48 size set in the constructor; change both together, or the
  // dead time will be off.
  double ReadoutMs() const { return atik::SimArtemis::ReadoutMs(64 * 48, false); }

  testing_support::TempDir dir;
  std::shared_ptr<atik::SimArtemis> sim;
  atik::ScopedArtemisLibrary library;
  std::shared_ptr<CDefaultCameraContext> context;
  ScopedCameraContext scope;
  DropTarget window;
};

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The camera's own series of kFrames frames.
void BM_CameraSeries(benchmark::State& state) {
  Rig rig;
  auto camera = theInstrument.Get()->GetCamera();
  camera->OpenCamera();
  camera->ConfigureCamera();
  platform::Event abort(platform::Event::Reset::Manual);
  // Auto-reset, so the Wait of one series clears it for the next.
  platform::Event done(platform::Event::Reset::Auto);
  double perFrame = 0.0;
  for (auto _ : state) {
    camera->SetupExposureCont(kExposureMs, 1, "", -1, kFrames, nullptr);
    camera->SetOutputFile((rig.dir / "series_%03f").string(), TRUE, FALSE, FALSE, FALSE);
    const auto start = Clock::now();
    camera->StartAcquisition(&abort, &done, IMAGE_INFO(), &rig.window);
    if (!done.Wait(std::chrono::seconds(60))) state.SkipWithError("the series did not end");
    // Overwritten on each pass, so the counters below show the last series and not an average.
    perFrame = Ms(Clock::now() - start) / kFrames;
  }
  camera->CloseCamera();
  state.counters["ms_per_frame"] = perFrame;
  // What remains after exposure and readout: a series of 600 ms gives 600 / 20 = 30 ms per frame,
  // and with 20 ms of exposure the dead time is 10 ms less the readout.
  state.counters["dead_ms_per_frame"] = perFrame - kExposureMs - rig.ReadoutMs();
}

// The same frames as schedule items, one frame each.
void BM_ScheduleItems(benchmark::State& state) {
  Rig rig;
  RegisterHaldenScheduleThread();
  BenchHost host((rig.dir / "images").string());
  double perFrame = 0.0;
  for (auto _ : state) {
    // A fresh scheduler for each pass, while the rig and its frame counter carry on; that is why
    // base is read again each time.
    CScheduler scheduler(host);
    scheduler.SetOwnerWnd(&rig.window);
    scheduler.Start(0, FALSE, FALSE);
    // From the first frame to the last, so the connect is not counted.
    const int base = rig.sim->FramesTaken(0);
    // One deadline serves both waits below, so a pass polls for at most about 60 s in all.
    const auto limit = Clock::now() + std::chrono::seconds(60);
    // Polls until the simulator has taken n frames beyond base. With base at 21, waitFrames(1)
    // returns once the counter reaches 22. The last line checks the counter again, so the result
    // depends on the frames taken and not on which condition ended the loop.
    auto waitFrames = [&](int n) {
      while (rig.sim->FramesTaken(0) < base + n && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      return rig.sim->FramesTaken(0) >= base + n;
    };
    if (!waitFrames(1)) state.SkipWithError("the schedule took no frame");
    const auto start = Clock::now();
    // Waits for frame 21 counted from base, with the clock started at frame 1. That spans 20
    // frame-to-frame intervals, hence the division by kFrames. The project has a single item, so
    // the schedule has to repeat it to get there.
    if (!waitFrames(1 + kFrames)) state.SkipWithError("the schedule stopped taking frames");
    perFrame = Ms(Clock::now() - start) / kFrames;
    scheduler.Stop(nullptr);
  }
  state.counters["ms_per_frame"] = perFrame;
  state.counters["dead_ms_per_frame"] = perFrame - kExposureMs - rig.ReadoutMs();
}

}  // namespace

// A fixed five passes replace the library's own search for an iteration count. The figures to
// compare are the two counters, which come from the steady clock.
BENCHMARK(BM_CameraSeries)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScheduleItems)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
