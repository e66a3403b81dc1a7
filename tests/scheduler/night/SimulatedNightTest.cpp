// A whole night of the imager schedule on the fast clock: the real
// ephemeris at a fixed site and date, the Kestle imager on its simulated
// board, the simulated Atik camera saving real files, and the faults of a
// night (a silent wheel, a camera that fails a frame, an abort in the
// middle), each followed by a clean restart.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "../SchedulerFakes.h"
#include "cameras/TestWaits.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/base/CameraContext.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "scheduler/ephemeris/Ephemeris.h"
#include "scheduler/threads/HaldenScheduleThread.h"
#include "sim/InstrumentSim.h"

using namespace scheduler_test;
namespace fs = std::filesystem;

namespace {

constexpr int kCom = 61;
// The night's clock runs fast while the schedule only waits (exposures,
// cooling, standby polls, synchronized starts) and slower while it talks to
// the instrument, whose serial time-outs of half a second must stay longer
// than a pseudo-terminal's round trip.
constexpr double kFastFactor = 4000.0;
constexpr double kSerialFactor = 20.0;

// A clock whose rate can change; time stays continuous across a change.
class NightClock final : public platform::Clock {
 public:
  explicit NightClock(platform::UtcTime start) : m_utcBase(start) {}
  platform::UtcTime UtcNow() override {
    std::lock_guard guard(m_lock);
    return m_utcBase + std::chrono::duration_cast<std::chrono::system_clock::duration>(Since());
  }
  platform::SteadyTime SteadyNow() override {
    std::lock_guard guard(m_lock);
    return m_steadyBase + Since();
  }
  platform::Duration ToReal(platform::Duration d) override {
    std::lock_guard guard(m_lock);
    return std::chrono::duration_cast<platform::Duration>(d / m_factor);
  }
  void SetFactor(double factor) {
    std::lock_guard guard(m_lock);
    if (factor == m_factor) return;
    const auto elapsed = Since();
    m_utcBase += std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
    m_steadyBase += elapsed;
    m_realBase = std::chrono::steady_clock::now();
    m_factor = factor;
  }
  void SetUtc(platform::UtcTime t) {
    std::lock_guard guard(m_lock);
    m_utcBase = t - std::chrono::duration_cast<std::chrono::system_clock::duration>(Since());
  }

 private:
  platform::Duration Since() const {
    return std::chrono::duration_cast<platform::Duration>(
        (std::chrono::steady_clock::now() - m_realBase) * m_factor);
  }
  std::mutex m_lock;
  double m_factor = kSerialFactor;
  std::chrono::steady_clock::time_point m_realBase = std::chrono::steady_clock::now();
  platform::UtcTime m_utcBase;
  platform::SteadyTime m_steadyBase = std::chrono::steady_clock::now();
};

// The window of the night: records every message and sets the clock's rate
// from the status texts, which the schedule writes on its own thread just
// before it waits or talks to the instrument.
class NightWindow final : public testing_support::RecordingMessageTarget {
 public:
  explicit NightWindow(NightClock& clock) : m_clock(clock) {}
  using testing_support::RecordingMessageTarget::Post;
  bool Post(platform::Message message) override {
    if (message.id == platform::WM_STATUS_TEXT)
      if (auto* text = platform::PayloadAs<std::string>(message.payload.get())) Phase(*text);
    // A series has all its frames: the camera now waits for their saves,
    // which take real time; the night must not race on meanwhile.
    if (message.id == platform::WM_PROGRESS &&
        static_cast<intptr_t>(message.wParam) == kSeriesProgress && message.lParam == 100)
      m_clock.SetFactor(kSerialFactor);
    return testing_support::RecordingMessageTarget::Post(std::move(message));
  }

 private:
  void Phase(const std::string& text) {
    auto starts = [&](const char* prefix) { return text.rfind(prefix, 0) == 0; };
    const bool waiting = starts("Acquiring data for acquisition") ||
                         starts("Waiting for camera to cool") || starts("Waiting for CCD") ||
                         starts("Waiting for ") || (m_homing && text == "Done.\n");
    m_homing = text == "Resetting filterwheel ... ";
    m_clock.SetFactor(waiting ? kFastFactor : kSerialFactor);
  }
  NightClock& m_clock;
  bool m_homing = false;  // the schedule's thread alone posts statuses
};

SYSTEMTIME Utc(int day, int hour, int minute) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  return t;
}

// The sun values of the log lines that hold `prefix` followed by
// "((%.2f < " (the condition text of the ephemeris lines).
std::vector<double> SunValuesOf(const std::string& log, const std::string& prefix) {
  std::vector<double> out;
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
    const size_t open = at + prefix.size();
    if (log.compare(open, 2, "((") != 0) continue;
    out.push_back(std::strtod(log.c_str() + open + 2, nullptr));
  }
  return out;
}

// "NL01_YYYYMMDD_hhmmss_LABEL[_nnn].png".
bool IsNightImageName(const std::string& name) {
  auto digits = [&](size_t from, size_t n) {
    if (name.size() < from + n) return false;
    for (size_t i = from; i < from + n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
  };
  if (name.rfind("NL01_", 0) != 0 || !digits(5, 8) || name[13] != '_' || !digits(14, 6) ||
      name[20] != '_')
    return false;
  const size_t dot = name.rfind(".png");
  if (dot == std::string::npos || dot + 4 != name.size()) return false;
  std::string label = name.substr(21, dot - 21);
  if (label.size() > 4 && label[label.size() - 4] == '_' && digits(21 + label.size() - 3, 3))
    label.resize(label.size() - 4);
  if (label.empty()) return false;
  for (char c : label)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

class SimulatedNight : public ::testing::Test {
 protected:
  SimulatedNight()
      : clock(std::make_shared<NightClock>(SystemTimeToUtcTime(Utc(20, 12, 0)))),
        clockScope(clock),
        artemis(std::make_shared<atik::SimArtemis>()),
        library(artemis),
        context(std::make_shared<CDefaultCameraContext>()),
        contextScope(context),
        instrumentSim(Options()) {
    atik::SimArtemisDevice device;
    device.name = "Atik Night";
    device.width = 24;
    device.height = 16;
    artemis->SetDevice(0, device);
    context->SetLog(log.log);
    context->SetUnattended(TRUE);
    // The saves are waited for on the night's clock, at its serial rate
    // (the window slows it when a series has its frames): the bound is the
    // generous real wait, so a loaded machine's slow save is waited for.
    context->SetSaveWait(std::chrono::duration_cast<std::chrono::milliseconds>(
        camera_test::kGenerousWait * kSerialFactor));
    RegisterArtemisCameraDriver();
    RegisterHaldenScheduleThread();

    auto kestle = std::make_shared<CKestleFilterwheel>(log.log);
    _INSTRUMENT_SETTINGS s;
    s.Model = MODEL_KESTLE;
    s.Type = TYPE_MULTI;
    s.FilterWheelVersion = FW_KESTLE;
    s.NumberOfFilters = 6;
    s.InstrumentCOMSettings.port = kCom;
    kestle->SetInstrumentSettings(s);
    kestle->SetCameraType(CAMERA_ATIK);
    auto settings = std::make_shared<_ATIK_SETTINGS>();
    settings->CameraName = "Atik Night";
    settings->CameraId = 0;
    settings->TargetTemp = -10.0;
    kestle->GetCamera()->SetSettings(settings);
    theInstrument.Set(kestle);

    host.SetProject(NightProject());
    scheduler.SetOwnerWnd(&window);
  }
  ~SimulatedNight() override {
    scheduler.Stop(nullptr);
    EXPECT_TRUE(WaitIdle());
    theInstrument.Reset();
    UnregisterModeThread(0);
  }

  static sim::InstrumentSimOptions Options() {
    sim::InstrumentSimOptions o;
    o.model = sim::InstrumentSimModel::Kestle;
    o.firstCom = kCom;
    return o;
  }

  std::shared_ptr<SCHEDULER_PROJECT> NightProject() {
    auto p = std::make_shared<SCHEDULER_PROJECT>();
    // A site in the Netherlands; astronomical darkness, the moon (new on
    // the 19th) allowed up to a phase of 50.
    p->site.SetParameters("NL01", "IMG1", 52.0, 5.0, 10.0, 1010.0, 10.0, -12.0, 5.0, 50.0, FALSE,
                          TRUE);
    p->filters.AddFilter(630.0, "RED", "OI 630.0 nm");
    p->filters.AddFilter(557.7, "GREEN", "OI 557.7 nm");
    p->acquisitions.AddImagerAcquisition("DARK", "RED", 1, 60000, 1, 1, "", -1);
    p->acquisitions.AddImagerAcquisition("RED", "RED", 0, 240000, 1, 1, "", -1);
    p->acquisitions.AddImagerAcquisition("GREEN", "GREEN", 0, 240000, 1, 1, "", -1);
    p->acquisitions.AddImagerAcquisition("DAWN", "GREEN", 0, 60000, 2, 1, "", -1);
    p->preSchedule.AddItem("DARK", -1);
    p->schedule.AddItem("RED", -1);
    p->schedule.AddItem("GREEN", 0);  // on the minute
    p->postSchedule.AddItem("DAWN", -1);
    p->imageRootPath = (dir / "images").string();
    p->png = TRUE;
    return p;
  }

  ::testing::AssertionResult WaitIdle(std::chrono::seconds real = std::chrono::seconds(60)) {
    if (camera_test::WaitUntil([&] { return scheduler.IsIdle(); }, real))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the scheduler did not return to idle";
  }
  // Waits (real time, bounded) until the clock reaches `t`.
  ::testing::AssertionResult RunUntil(SYSTEMTIME t, std::chrono::seconds real) {
    const auto until = SystemTimeToUtcTime(t);
    if (camera_test::WaitUntil([&] { return platform::GetClock().UtcNow() >= until; }, real))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the clock did not reach " << SystemTimeToIsoString(t);
  }

  // The saved PNG files, each checked to load whole with its tags.
  ::testing::AssertionResult SavedFramesAreWhole(size_t& count) {
    count = 0;
    if (!fs::exists(dir / "images")) return ::testing::AssertionSuccess();
    for (const auto& e : fs::recursive_directory_iterator(dir / "images")) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (name.front() == '.')
        return ::testing::AssertionFailure() << "a temporary file was left: " << name;
      if (e.path().extension() != ".png") continue;
      FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, e.path().c_str(), 0);
      if (!bitmap) return ::testing::AssertionFailure() << "does not load: " << e.path();
      const unsigned w = FreeImage_GetWidth(bitmap), h = FreeImage_GetHeight(bitmap);
      const unsigned tags = FreeImage_GetMetadataCount(FIMD_COMMENTS, bitmap);
      FreeImage_Unload(bitmap);
      // The driver rotates the 24 x 16 frame by -90 degrees.
      if (w != 16 || h != 24) return ::testing::AssertionFailure() << w << "x" << h << " " << name;
      if (tags < 21) return ::testing::AssertionFailure() << tags << " tags in " << name;
      if (!IsNightImageName(name)) return ::testing::AssertionFailure() << "name " << name;
      ++count;
    }
    return ::testing::AssertionSuccess();
  }

  // Every log file of the night (a new UTC day starts a new file), in order.
  std::string WholeLog() {
    log.log->Flush();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(log.log->GetLogFilePath()).parent_path()))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& f : files) text += testing_support::ReadFile(f);
    return text;
  }

  size_t StatusCount(const std::vector<platform::Message>& messages, const std::string& text) {
    size_t n = 0;
    for (const auto& m : messages)
      if (m.id == platform::WM_STATUS_TEXT)
        if (auto* t = platform::PayloadAs<std::string>(m.payload.get())) n += *t == text;
    return n;
  }

  testing_support::ScopedEnvironment env;
  testing_support::TempDir dir;
  std::shared_ptr<NightClock> clock;
  platform::ScopedClock clockScope;
  TestLog log;
  std::shared_ptr<atik::SimArtemis> artemis;
  atik::ScopedArtemisLibrary library;
  std::shared_ptr<CDefaultCameraContext> context;
  ScopedCameraContext contextScope;
  sim::InstrumentSim instrumentSim;
  Trace trace;
  FakeHost host{trace, log.log};
  NightWindow window{*clock};
  CScheduler scheduler{host};
};

}  // namespace

TEST_F(SimulatedNight, AWholeNightUnattended) {
  clock->SetUtc(SystemTimeToUtcTime(Utc(20, 16, 0)));
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(RunUntil(Utc(21, 6, 0), std::chrono::seconds(240)));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());

  // The night opened when the sun sank below -12 degrees and closed when it
  // rose above it again, tested once a second in standby and before each
  // item while working.
  const std::string text = WholeLog();
  auto back = SunValuesOf(text, "Ephemeris back in range: [TRUE == ");
  ASSERT_EQ(back.size(), 1u) << text.substr(0, 2000);
  EXPECT_LE(back[0], -12.0);  // printed with two decimals
  // Polled once a second of the clock; a loaded machine may let a few
  // polls' worth pass between two of them, never minutes.
  EXPECT_GT(back[0], -12.3);
  auto out = SunValuesOf(text, "Ephemeris out of range: [FALSE == ");
  // Evening (the first pass) and dawn (from the first test after the
  // range closed to the post-schedule's last item).
  ASSERT_GE(out.size(), 2u) << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
  EXPECT_GT(out[0], 0.0);  // the first pass at 16:00 UTC, the sun still up
  std::vector<double> dawn(out.begin() + 1, out.end());
  EXPECT_GE(dawn.front(), -12.0);
  EXPECT_LT(dawn.front(), -11.0);  // within one item of the limit

  auto messages = window.Take();
  EXPECT_EQ(States(messages), (std::vector<int>{kStateRunning, kStateStandby, kStateRunning,
                                                kStateStandby, kStateStopped}));
  // Status lines in their order: connect, start, evening standby, the
  // opening, the items, dawn standby, disconnect.
  std::vector<std::string> milestones = {
      "Connecting to the instrument ... ",       "Connecting to the camera ... ",
      "Starting a schedule mode acquisition.\n", "Ephemeris have gone out of range.\n",
      "Ephemeris have gone back into range.\n",  "Acquiring data for acquisition DARK ... ",
      "Acquiring data for acquisition RED ... ", "Acquiring data for acquisition DAWN ... ",
      "Ephemeris have gone out of range.\n",     "Disconnecting from camera ... "};
  size_t next = 0;
  for (const auto& m : messages)
    if (m.id == platform::WM_STATUS_TEXT && next < milestones.size())
      if (auto* t = platform::PayloadAs<std::string>(m.payload.get()))
        if (*t == milestones[next]) ++next;
  EXPECT_EQ(next, milestones.size()) << "missing from the status: " << milestones[next];

  // Every acquisition that reported done left its frames, whole.
  size_t frames = 0;
  ASSERT_TRUE(SavedFramesAreWhole(frames));
  const size_t items = StatusCount(messages, "Done.\n");  // includes connect and cooling steps
  EXPECT_GT(frames, 50u);
  EXPECT_LT(frames, items);
  EXPECT_EQ(StatusCount(messages, "Acquiring data for acquisition DAWN ... "), 1u);
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
  EXPECT_FALSE(theInstrument.Get()->IsConnected());
  EXPECT_EQ(text.find("[ERROR]"), std::string::npos);
}

// Faults of a night, each ending the run cleanly (the schedule does not
// retry), with a restart that works. A device that failed is disconnected
// alone: the other stays connected (the camera cooled) for the next run,
// which connects the failed one again.
TEST_F(SimulatedNight, FaultsEndTheRunCleanlyAndARestartWorks) {
  struct Case {
    const char* name;
    std::function<void()> arm;     // before the start
    std::function<void()> inject;  // once a frame was taken
    std::function<void()> clear;
    const char* line;          // in the log when the fault ended the run
    bool instrumentConnected;  // after the run
    bool cameraOpen;
  } cases[] = {
      {"the wheel goes silent", [] {},
       [&] { instrumentSim.Kestle()->Peer().SetFault(sim::Fault::Silent, 50); },
       [&] { instrumentSim.Kestle()->Peer().SetFault(sim::Fault::None); },
       "CHaldenScheduleThread::ScheduleThread() Filter change failed.", false, true},
      // The second exposure of the camera's connection fails.
      {"the camera fails a frame", [&] { artemis->SetFaultAtFrame(0, 1); }, [] {},
       [&] { artemis->SetFaultAtFrame(0, -1); },
       "CScheduler::Disconnect() The camera failed (acquisition failed)", true, false},
      // The run found the instrument connected and keeps it; the camera it
      // connected itself goes.
      {"an abort in the middle", [] {}, [&] { scheduler.Stop(nullptr); }, [] {},
       "CHaldenScheduleThread::ScheduleThread() Thread is exiting.", true, false},
  };
  clock->SetUtc(SystemTimeToUtcTime(Utc(20, 22, 0)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = window.Count(platform::WM_SYSTEM_STATE);
    const int taken = artemis->FramesTaken(0);
    c.arm();
    ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
    // Let two acquisitions pass, then the fault.
    ASSERT_TRUE(window.WaitFor(platform::WM_STATUS_TEXT, 1, std::chrono::seconds(10)));
    ASSERT_TRUE(camera_test::WaitUntil(
        [&] { return artemis->FramesTaken(0) > taken || scheduler.IsIdle(); },
        std::chrono::seconds(60)));
    c.inject();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_GE(window.Count(platform::WM_SYSTEM_STATE), before + 2);
    EXPECT_EQ(scheduler.GetConnectionState(), kConnected);
    EXPECT_EQ(theInstrument.Get()->IsConnected(), c.instrumentConnected);
    EXPECT_EQ(theInstrument.Get()->GetCamera()->IsCameraOpen(), c.cameraOpen);
    size_t frames = 0;
    EXPECT_TRUE(SavedFramesAreWhole(frames));
    c.clear();
  }
  // After the faults a run starts, takes frames and stops as it should.
  const int taken = artemis->FramesTaken(0);
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(camera_test::WaitUntil([&] { return artemis->FramesTaken(0) >= taken + 2; },
                                     std::chrono::seconds(60)));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  auto states = States(window.Take());
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), kStateStopped);
}
