// The imager schedule (mode 0) under a scripted sky: standby and start
// sequence, the queue order, synchronized starts, output names, failures,
// and the bounded wait for a camera that does not end after an abort.
#include <gtest/gtest.h>

#include <cctype>

#include "../SchedulerFakes.h"
#include "scheduler/threads/HaldenScheduleThread.h"

using namespace scheduler_test;

namespace {

SYSTEMTIME At(int h, int m, int s, int ms) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 20;
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(m);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

// The sun's elevation at each call, the last repeated.
class ScriptedSky {
 public:
  explicit ScriptedSky(std::vector<double> suns) : m_suns(std::move(suns)) {}
  SCHEDULER_SKY operator()() {
    std::lock_guard guard(m_lock);
    const size_t i = std::min(m_calls++, m_suns.size() - 1);
    return Sky(m_suns[i]);
  }
  size_t Calls() {
    std::lock_guard guard(m_lock);
    return m_calls;
  }

 private:
  std::mutex m_lock;
  std::vector<double> m_suns;
  size_t m_calls = 0;
};

class ScheduleThreadTest : public SchedulerFixture {
 protected:
  ScheduleThreadTest() {
    RegisterHaldenScheduleThread();
    instrument = Install(MODEL_HALDEN);
  }
  ~ScheduleThreadTest() override {
    StopAndWaitIdle();
    UnregisterModeThread(0);
  }
  void UseSky(std::vector<double> suns) {
    auto sky = std::make_shared<ScriptedSky>(std::move(suns));
    m_sky = sky;
    host.SetSky([sky] { return (*sky)(); });
  }
  size_t SkyCalls() { return m_sky ? m_sky->Calls() : 0; }
  // The labels of the acquisitions started so far, from their output names.
  std::vector<std::string> Labels() {
    std::vector<std::string> out;
    for (const auto& t : Camera()->Templates()) {
      std::string name = t.substr(t.find_last_of('/') + 1);
      if (name.size() > 5 && name.compare(name.size() - 5, 5, "_%03f") == 0)
        name.resize(name.size() - 5);
      out.push_back(name.substr(name.find_last_of('_') + 1));
    }
    return out;
  }
  size_t IndexOf(const std::vector<std::string>& calls, const std::string& call, size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i)
      if (calls[i] == call) return i;
    return calls.size();
  }

  // The calls of `expected` appear in this order within [from, to).
  ::testing::AssertionResult InOrder(const std::vector<std::string>& calls, size_t from, size_t to,
                                     const std::vector<std::string>& expected) {
    size_t at = from;
    for (const auto& call : expected) {
      at = IndexOf(calls, call, at);
      if (at >= to)
        return ::testing::AssertionFailure()
               << call << " is missing or out of order between call " << from << " and " << to;
      ++at;
    }
    return ::testing::AssertionSuccess();
  }

  std::shared_ptr<FakeInstrument> instrument;
  std::shared_ptr<ScriptedSky> m_sky;
};

}  // namespace

TEST(SynchronizedStart, DelayRunsToTheNextSecondStrictlyAfterNow) {
  struct Case {
    SYSTEMTIME now;
    int start;
    int delay;
  } cases[] = {
      {At(12, 0, 5, 300), 5, 59700},  // the current second: the next minute
      {At(12, 0, 10, 0), 30, 20000}, {At(12, 0, 5, 0), 5, 60000},
      {At(12, 0, 59, 999), 0, 1},    {At(23, 59, 50, 0), 10, 20000},  // across midnight
  };
  for (const auto& c : cases)
    EXPECT_EQ(SynchronizedStartDelayMs(c.now, c.start), c.delay)
        << c.now.wSecond << "." << c.now.wMilliseconds << " start " << c.start;
}

// Out of range at the first pass: standby at once (no item), then the
// start sequence and items when the sky comes back in range.
TEST_F(ScheduleThreadTest, StandbyFirstThenTheStartSequence) {
  UseSky({10.0, 10.0, 10.0, -20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return Camera() && Camera()->acquisitions >= 2; }, "no items"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());

  auto calls = trace.Calls();
  const size_t connected = IndexOf(calls, "instrument.Connect");
  const size_t outOfRange = IndexOf(calls, "devices.NotifyOutOfRange");
  const size_t firstItem = IndexOf(calls, "camera.StartAcquisition");
  ASSERT_LT(connected, outOfRange);
  ASSERT_LT(outOfRange, firstItem);
  // Standby: shutter closed, camera reset, cooler off, wheel homed; then the
  // start sequence and the first item's filter.
  EXPECT_TRUE(InOrder(
      calls, connected, firstItem,
      {"camera.CloseExternalShutter", "instrument.SetShutterState(0)", "devices.NotifyOutOfRange",
       "camera.CloseCamera", "camera.OpenCamera", "camera.ConfigureCamera", "camera.DisableCooler",
       "instrument.Reset(wait)", "camera.EnableCooler", "devices.NotifyInRange",
       "camera.NotifyWhenTempLocked", "instrument.ChangeFilter(1)"}));
  // Nothing opens the shutter again before the item's own set-up.
  EXPECT_GT(IndexOf(calls, "instrument.SetShutterState(1)", outOfRange),
            IndexOf(calls, "instrument.ChangeFilter(1)", outOfRange));

  auto messages = window.Take();
  auto states = States(messages);
  ASSERT_GE(states.size(), 4u);
  EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 3),
            (std::vector<int>{kStateRunning, kStateStandby, kStateRunning}));
  EXPECT_EQ(states.back(), kStateStopped);
  bool out = false, back = false;
  for (const auto& s : Statuses(messages)) {
    out |= s.first == "Ephemeris have gone out of range.\n";
    back |= s.first == "Ephemeris have gone back into range.\n" && out;
  }
  EXPECT_TRUE(back);
  EXPECT_TRUE(
      log.Contains("Ephemeris back in range: [TRUE == ((-20.00 < -12.00) && ( (-30.00 < "
                   "5.00) || (10.00 < 50.00) ))]"));
}

// The sky in, out and in again in one night: the standby closes the
// shutter, and the reopening runs the whole start sequence again (cooler,
// cooling wait, the pre-schedule with its filter) before the main queue.
TEST_F(ScheduleThreadTest, AStandbyInTheNightRunsTheStartSequenceAgain) {
  auto project = SmallProject((dir / "images").string());
  project->acquisitions.AddImagerAcquisition("P", "F2", 0, 100, 1, 1, "", -1);
  project->preSchedule.AddItem("P", -1);
  host.SetProject(project);
  // P, A in range; out (standby), one poll out, back in: P, A again.
  UseSky({-20.0, -20.0, 10.0, 10.0, -20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return Camera() && Camera()->acquisitions >= 4; }, "no items"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());

  const auto labels = Labels();
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
            (std::vector<std::string>{"P", "A", "P", "A"}));
  auto calls = trace.Calls();
  const size_t secondItem =
      IndexOf(calls, "camera.StartAcquisition", IndexOf(calls, "camera.StartAcquisition") + 1);
  const size_t outOfRange = IndexOf(calls, "devices.NotifyOutOfRange");
  const size_t thirdItem = IndexOf(calls, "camera.StartAcquisition", outOfRange);
  ASSERT_LT(secondItem, outOfRange);
  ASSERT_LT(thirdItem, calls.size());
  EXPECT_TRUE(InOrder(
      calls, secondItem, thirdItem,
      {"camera.CloseExternalShutter", "instrument.SetShutterState(0)", "devices.NotifyOutOfRange",
       "camera.CloseCamera", "camera.OpenCamera", "camera.ConfigureCamera", "camera.DisableCooler",
       "instrument.Reset(wait)", "camera.EnableCooler", "devices.NotifyInRange",
       "camera.NotifyWhenTempLocked", "instrument.ChangeFilter(2)"}));
  // One start sequence at the first opening, one at the second.
  EXPECT_EQ(trace.Of("devices.NotifyInRange").size(), 2u);
  EXPECT_TRUE(log.Contains("Ephemeris back in range"));
  EXPECT_EQ(States(window.Take()),
            (std::vector<int>{kStateRunning, kStateStandby, kStateRunning, kStateStopped}));
}

// In range: the pre-schedule once, the main queue; when the range closes,
// the post-schedule to its last item, then standby.
TEST_F(ScheduleThreadTest, QueueOrderThroughOneOpening) {
  auto project = SmallProject((dir / "images").string());
  for (const char* label : {"P", "Q1", "Q2", "Q3"})
    project->acquisitions.AddImagerAcquisition(label, "F2", 0, 100, 1, 1, "", -1);
  project->preSchedule.AddItem("P", -1);
  for (const char* label : {"Q1", "Q2", "Q3"}) project->postSchedule.AddItem(label, -1);
  host.SetProject(project);
  UseSky({-20.0, -20.0, -20.0, 10.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(window.WaitFor(platform::WM_SYSTEM_STATE, 2, 30s));  // RUNNING, STANDBY
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Labels(), (std::vector<std::string>{"P", "A", "A", "Q1", "Q2", "Q3"}));
  EXPECT_EQ(States(window.Take()), (std::vector<int>{kStateRunning, kStateStandby, kStateStopped}));
  // The post items take filter 2, checked against the sky before each.
  EXPECT_EQ(trace.Of("instrument.ChangeFilter").back(), "instrument.ChangeFilter(2)");
  EXPECT_GE(SkyCalls(), 7u);
}

// One exposure names its file; a series gets the frame number field. Both
// lie in dated folders under the image root.
TEST_F(ScheduleThreadTest, OutputNames) {
  auto project = SmallProject((dir / "images").string());
  project->acquisitions.AddImagerAcquisition("B", "F1", 0, 100, 2, 1, "", -1);
  project->schedule.AddItem("B", -1);
  host.SetProject(project);
  fast.clock().SetUtc(SystemTimeToUtcTime(At(21, 5, 0, 0)));
  UseSky({-20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return Camera() && Camera()->acquisitions >= 2; }, "no items"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  auto templates = Camera()->Templates();
  ASSERT_GE(templates.size(), 2u);
  const std::string root = (dir / "images").string();
  // "<root>/2026/03/20/21/SITE_20260320_21mmss_<label>", minutes and seconds
  // of the start.
  auto named = [&](const std::string& t, const std::string& tail) {
    const std::string head = root + "/2026/03/20/21/SITE_20260320_21";
    if (t.size() != head.size() + 4 + tail.size() || t.compare(0, head.size(), head) != 0)
      return false;
    for (size_t i = head.size(); i < head.size() + 4; ++i)
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return t.compare(head.size() + 4, tail.size(), tail) == 0;
  };
  EXPECT_TRUE(named(templates[0], "_A")) << templates[0];
  EXPECT_TRUE(named(templates[1], "_B_%03f")) << templates[1];
  // The frame's record carries the acquisition and the sky.
  auto info = Camera()->Infos()[0];
  EXPECT_EQ(info.SiteID, "SITE");
  EXPECT_EQ(info.FilterLabel, "F1");
  EXPECT_EQ(info.FilterPosition, 1);
  EXPECT_EQ(info.ExposureMs, 100);
}

// A device failure in the loop ends the run the normal way: disconnect,
// STATE_STOPPED, idle. No retry.
TEST_F(ScheduleThreadTest, AFilterChangeThatFailsEndsTheRun) {
  instrument->changeFilterResult = false;
  UseSky({-20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Camera()->acquisitions, 0);
  EXPECT_TRUE(
      log.Contains("[ERROR] CHaldenScheduleThread::ScheduleThread() Filter change failed."));
  auto messages = window.Take();
  EXPECT_EQ(LastState(messages), kStateStopped);
  bool error = false;
  for (const auto& s : Statuses(messages)) error |= s.first == "ERROR!\n";
  EXPECT_TRUE(error);
  EXPECT_EQ(trace.Of("instrument.ChangeFilter").size(), 1u);
  EXPECT_TRUE(log.Contains("CHaldenScheduleThread::ScheduleThread() Thread is exiting."));
}

// A run that a device failure ends disconnects that device alone and says
// so; the others stay connected, the camera cooled, whether the window or
// the run connected them. The next run, or the window's Connect, connects
// the failed device alone. A run that ends normally keeps only what it
// found connected, as before.
TEST_F(ScheduleThreadTest, ADeviceFailureDisconnectsThatDeviceAloneUntilTheNextRunOrConnect) {
  struct Case {
    const char* name;
    bool windowConnects;  // the window connected before the run
    bool cameraFails;     // else the wheel
    bool reconnectByWindow;
  };
  const Case cases[] = {
      {"wheel, connected by the window, next run", true, false, false},
      {"wheel, connected by the run, window's Connect", false, false, true},
      {"camera, connected by the window, next run", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WaitIdle());
    if (scheduler.GetConnectionState() != kDisconnected) {
      ASSERT_TRUE(scheduler.StartDisconnectThread());
      ASSERT_TRUE(
          WaitUntil([&] { return scheduler.GetConnectionState() == kDisconnected; }, "disconnect"));
      ASSERT_TRUE(WaitIdle());
    }
    UseSky({-20.0});
    if (c.windowConnects) {
      ASSERT_TRUE(scheduler.StartConnectThread());
      ASSERT_TRUE(
          WaitUntil([&] { return scheduler.GetConnectionState() == kConnected; }, "connect"));
      ASSERT_TRUE(WaitIdle());
    }
    window.Take();
    trace.Clear();
    const char* failed = c.cameraFails ? "the camera" : "the instrument";
    const char* kept = c.cameraFails ? "the instrument" : "the camera";
    instrument->changeFilterResult = c.cameraFails;  // the wheel fails unless the camera does
    Camera()->setupResult = !c.cameraFails;
    ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
    ASSERT_TRUE(WaitIdle());

    EXPECT_EQ(scheduler.GetConnectionState(), kConnected);
    EXPECT_EQ(instrument->IsConnected(), c.cameraFails);
    EXPECT_EQ(Camera()->IsCameraOpen(), !c.cameraFails);
    EXPECT_EQ(trace.Has("instrument.Disconnect"), !c.cameraFails);
    EXPECT_EQ(trace.Has("camera.CloseCamera"), c.cameraFails);
    EXPECT_EQ(trace.Has("camera.DisableCooler"), c.cameraFails) << "the cooling of " << kept;
    const std::string reason = c.cameraFails ? "exposure set-up failed" : "filter change failed";
    EXPECT_EQ(scheduler.NotConnectedAfterFailure(),
              std::vector<std::string>{std::string(failed) + " (" + reason + ")"});
    EXPECT_TRUE(scheduler.CanConnect());
    std::string shown = std::string(failed) + " is not connected (" + reason +
                        "). Run or Connect connects it again.\n";
    shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    bool said = false;
    for (const auto& status : Statuses(window.Take())) said = said || status.first == shown;
    EXPECT_TRUE(said) << shown;

    instrument->changeFilterResult = true;
    Camera()->setupResult = true;
    trace.Clear();
    if (c.reconnectByWindow) {
      ASSERT_TRUE(scheduler.StartConnectThread());
      ASSERT_TRUE(WaitIdle());
    } else {
      const int acquired = Camera()->acquisitions;
      ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
      ASSERT_TRUE(WaitUntil([&] { return Camera()->acquisitions > acquired; }, "no item"));
      scheduler.Stop(nullptr);
      ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(trace.Has("instrument.Connect"), !c.cameraFails);
    EXPECT_EQ(trace.Has("camera.OpenCamera"), c.cameraFails);
    EXPECT_TRUE(scheduler.NotConnectedAfterFailure().empty());
    EXPECT_FALSE(c.reconnectByWindow && scheduler.CanConnect());
    EXPECT_EQ(scheduler.GetConnectionState(), kConnected);
  }
}

// An item naming an acquisition the project lacks, or one whose binning
// no camera takes, is refused with a line; the next item runs.
TEST_F(ScheduleThreadTest, AnUnknownAcquisitionIsSkipped) {
  auto project = SmallProject((dir / "images").string());
  project->acquisitions.AddImagerAcquisition("ZERO", "F1", 0, 100, 1, 0, "", -1);
  project->schedule.RemoveAllItems();
  project->schedule.AddItem("GONE", -1);
  project->schedule.AddItem("ZERO", -1);
  project->schedule.AddItem("A", -1);
  host.SetProject(project);
  UseSky({-20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return Camera() && Camera()->acquisitions >= 1; }, "no item"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(log.Contains("Acquisition \"GONE\" not found; the item is skipped."));
  EXPECT_TRUE(
      log.Contains("Binning NULL of acquisition \"ZERO\" is not valid; the item is skipped."));
  for (const auto& label : Labels()) EXPECT_EQ(label, "A");
}

// A pre-schedule whose last item is skipped still hands over to the main
// queue: the skipped item counts as run for the queue's position.
TEST_F(ScheduleThreadTest, APreScheduleEndingInASkippedItemHandsOver) {
  struct Case {
    const char* last;
    int start;
  } cases[] = {{"GONE", -1}, {"BADFILTER", -1}, {"P", 75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    auto project = SmallProject((dir / "images").string());
    project->acquisitions.AddImagerAcquisition("P", "F1", 0, 100, 1, 1, "", -1);
    project->acquisitions.AddImagerAcquisition("BADFILTER", "NOFILTER", 0, 100, 1, 1, "", -1);
    project->preSchedule.AddItem("P", -1);
    project->preSchedule.AddItem(c.last, c.start);
    host.SetProject(project);
    UseSky({-20.0});
    const size_t before = Camera() ? Labels().size() : 0;
    ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return Camera() && Labels().size() >= before + 3; }, "no items"));
    scheduler.Stop(nullptr);
    ASSERT_TRUE(WaitIdle());
    const auto labels = Labels();
    EXPECT_EQ(std::vector<std::string>(labels.begin() + before, labels.begin() + before + 3),
              (std::vector<std::string>{"P", "A", "A"}));
  }
}

// Standby polls once a second and writes the two ephemeris lines only at
// every 60th poll.
TEST_F(ScheduleThreadTest, StandbyWritesTheEphemerisLinesEverySixtyPolls) {
  std::vector<double> suns(1 + 130, 10.0);  // the first pass and 130 polls out of range
  suns.push_back(-20.0);
  UseSky(suns);
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("Ephemeris back in range"); }, "never back"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  std::string text = log.Text();
  text.resize(text.find("Ephemeris back in range"));
  size_t lines = 0;
  for (size_t at = text.find("Current ephemeris"); at != std::string::npos;
       at = text.find("Current ephemeris", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u);  // the first pass, polls 60 and 120
}

// After an abort a camera that never ends is waited for 10 s of the clock,
// not forever; its events stay alive until the camera is idle.
TEST_F(ScheduleThreadTest, TheWaitForDoneAfterAnAbortIsBounded) {
  Camera()->hangAcquisitions = true;
  UseSky({-20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return Camera()->acquisitions >= 1; }, "no item"));
  const size_t keptBefore = scheduler.KeptEventCount();
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(log.Contains(
      "[ERROR] CHaldenScheduleThread::ScheduleThread() Timed out waiting 10000 ms for the camera "
      "to end its acquisition."));
  // The run's disconnect closed the camera, which ended its acquisition.
  EXPECT_TRUE(trace.Has("camera.CloseCamera"));
  scheduler.KeepEventsAlive({}, nullptr);
  EXPECT_LE(scheduler.KeptEventCount(), keptBefore);
  auto statuses = Statuses(window.Take());
  bool aborting = false;
  for (const auto& s : statuses) aborting |= s.first == "Aborting." && s.second == kStatusClose;
  EXPECT_TRUE(aborting);
}

// An abort during the camera-cooling wait of the start sequence still sets
// up one item, which ends at its first wait.
TEST_F(ScheduleThreadTest, AbortDuringTheCoolingWaitEndsAtTheFirstItem) {
  Camera()->lockOutcome = Outcome::Never;
  Camera()->MarkOpen();  // kept: the connect does not wait for the cooling
  UseSky({-20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(
      WaitUntil([&] { return trace.Of("camera.NotifyWhenTempLocked").size() >= 2; }, "no wait"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(trace.Has("instrument.ChangeFilter(1)"));
  EXPECT_TRUE(trace.Has("camera.SetupExposureCont(100,1)"));
}

// A frame the camera could not save is not reported as acquired: the
// acquisition's status line says how many were not saved and why, and the
// error is logged (which raises the error bar); the schedule goes on.
TEST_F(ScheduleThreadTest, AnAcquisitionWhoseFramesWereNotSavedSaysSo) {
  testing_support::WriteFile(dir / "blocked", "a file where the image folder should be");
  auto project = SmallProject((dir / "blocked" / "images").string());
  host.SetProject(project);
  UseSky({-20.0});
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return Camera() && Camera()->acquisitions >= 2; }, "no items"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());

  const auto statuses = Statuses(window.Take());
  size_t acquired = 0;
  for (size_t i = 0; i + 1 < statuses.size(); ++i) {
    if (statuses[i].first != "Acquiring data for acquisition A ... ") continue;
    if (statuses[i + 1].first == "Aborting.") continue;  // the one the stop ended
    ++acquired;
    EXPECT_EQ(statuses[i + 1].first, "Error: 1 frame not saved (Not a directory).\n");
    EXPECT_EQ(statuses[i + 1].second, 1) << "it closes the line";
  }
  EXPECT_GE(acquired, 1u);
  EXPECT_TRUE(log.Contains(
      "[ERROR] CHaldenScheduleThread::ScheduleThread() 1 frame not saved (Not a directory)."));
}

// A schedule queue with no item the run can take would idle for good: the
// run ends at once and says why, each refused item's reason first.
TEST_F(ScheduleThreadTest, AQueueWithNothingToAcquireEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void(SCHEDULER_PROJECT&)> arrange;
    const char* reason;
    const char* why;
  } cases[] = {
      {"an empty queue",
       [](SCHEDULER_PROJECT& p) {
         p.schedule.RemoveAllItems();
         p.preSchedule.AddItem("A", -1);
       },
       nullptr, "The schedule queue is empty; the run ends."},
      {"an empty filter list", [](SCHEDULER_PROJECT& p) { p.filters.RemoveAllFilters(); },
       "Filter \"F1\" of acquisition \"A\" not found.",
       "The schedule queue has no item that can be acquired; the run ends."},
      {"a label the project lacks and a start second no editor makes",
       [](SCHEDULER_PROJECT& p) {
         p.schedule.RemoveAllItems();
         p.schedule.AddItem("GONE", -1);
         p.schedule.AddItem("A", 75);
       },
       "Start time 75 of acquisition \"A\" is not valid.",
       "The schedule queue has no item that can be acquired; the run ends."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = SmallProject((dir / "images").string());
    c.arrange(*project);
    host.SetProject(project);
    UseSky({-20.0});
    const size_t logged = log.Text().size();
    ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
    ASSERT_TRUE(WaitIdle()) << "the run went on without a stop";
    const std::string lines = log.Text().substr(logged);
    const std::string prefix = "[ERROR] CHaldenScheduleThread::ScheduleThread() ";
    if (c.reason) {
      EXPECT_NE(lines.find(prefix + c.reason), std::string::npos) << lines;
    }
    EXPECT_NE(lines.find(prefix + c.why), std::string::npos) << lines;
    const auto statuses = Statuses(window.Take());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        std::make_pair(std::string(c.why) + "\n", intptr_t{kStatusOpen})),
              statuses.end());
    EXPECT_TRUE(Camera()->Templates().empty()) << "nothing acquired";
    EXPECT_EQ(SkyCalls(), 0u) << "no pass began";
  }
}
