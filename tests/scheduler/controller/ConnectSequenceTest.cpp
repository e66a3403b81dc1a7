// The connect and disconnect sequence per mode, its error and abort paths,
// the kept flags and the connection states.
#include <gtest/gtest.h>

#include "../SchedulerFakes.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "scheduler/threads/ScheduleThreadBase.h"

using namespace scheduler_test;

namespace {

// A mode whose work is nothing: its run is the connect and the disconnect.
class ProbeThread : public CScheduleThreadBase {
 public:
  ProbeThread(CScheduler& owner, SchedulerEventPtr abort, std::function<void()> work = {})
      : CScheduleThreadBase(owner, std::move(abort), "CProbeThread"), m_work(std::move(work)) {}
  ~ProbeThread() override { CScheduleThreadBase::EndThread(); }
  BOOL StartThread() override {
    return BeginWorker([this] { RunModeLife(m_work ? m_work : [] {}); });
  }

 private:
  std::function<void()> m_work;
};

class ConnectSequenceTest : public SchedulerFixture {
 protected:
  ConnectSequenceTest() {
    for (int mode = 0; mode <= 8; ++mode)
      Register(mode, [](CScheduler& s, SchedulerEventPtr abort) {
        return std::make_unique<ProbeThread>(s, std::move(abort));
      });
    auto project = SmallProject((dir / "images").string());
    project->calibrationInfo = &calibrationInfo;
    host.SetProject(project);
  }

  // One run of the mode; the hardware calls it made.
  std::vector<std::string> RunMode(int mode) {
    trace.Clear();
    EXPECT_TRUE(scheduler.Start(mode, FALSE, FALSE));
    EXPECT_TRUE(WaitIdle());
    return trace.Calls();
  }

  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> calibrationInfo;
};

bool HasStatus(const std::vector<std::pair<std::string, intptr_t>>& statuses,
               const std::string& text) {
  for (const auto& s : statuses)
    if (s.first == text) return true;
  return false;
}

struct TraceCase {
  const char* name;
  int mode;
  int model;
  bool keptInstrument, keptCamera, sphere;
  std::vector<std::string> expected;
  int stateAfter;
};

}  // namespace

// Every mode's connect order, with and without what an earlier connect left
// connected; the disconnect leaves exactly the kept pieces.
TEST_F(ConnectSequenceTest, ConnectOrderPerModeAndKeptFlags) {
  const std::vector<std::string> imagerDisconnect = {
      "camera.CloseExternalShutter", "instrument.SetShutterState(0)",
      "instrument.Disconnect",       "camera.DisableCooler",
      "camera.CloseCamera",          "devices.CloseAll"};
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> imagerOpen = {"instrument.Connect",
                                               "instrument.ConfigureTemperatureControl",
                                               "camera.OpenCamera", "camera.ConfigureCamera"};
  const std::vector<std::string> photometerDisconnectTail = {
      "photometer.EnablePmtCooler(FALSE)", "photometer.Disconnect", "devices.CloseAll"};
  const std::vector<TraceCase> cases = {
      {"schedule, nothing kept", 0, MODEL_HALDEN, false, false, false,
       join(join(imagerOpen, {"camera.EnableCooler", "camera.NotifyWhenTempLocked",
                              "instrument.Reset(notify)", "devices.OpenAll"}),
            imagerDisconnect),
       kDisconnected},
      {"schedule, all kept",
       0,
       MODEL_HALDEN,
       true,
       true,
       false,
       {"camera.EnableCooler", "camera.NotifyWhenTempLocked", "devices.OpenAll",
        "camera.CloseExternalShutter", "instrument.SetShutterState(0)", "devices.CloseAll"},
       kConnected},
      {"schedule, camera kept only",
       0,
       MODEL_KESTLE,
       false,
       true,
       false,
       {"instrument.Connect", "instrument.ConfigureTemperatureControl", "camera.EnableCooler",
        "camera.NotifyWhenTempLocked", "instrument.Reset(notify)", "devices.OpenAll",
        "camera.CloseExternalShutter", "instrument.SetShutterState(0)", "instrument.Disconnect",
        "devices.CloseAll"},
       kConnected},
      {"calibrate", 1, MODEL_ORRIN, false, false, false,
       join(
           join(imagerOpen, {"camera.EnableCooler", "instrument.Reset(notify)", "devices.OpenAll"}),
           imagerDisconnect),
       kDisconnected},
      {"focus", 2, MODEL_HALDEN, false, false, false,
       join(
           join(imagerOpen, {"camera.EnableCooler", "instrument.Reset(notify)", "devices.OpenAll"}),
           imagerDisconnect),
       kDisconnected},
      {"acquire, kept",
       3,
       MODEL_HALDEN,
       true,
       true,
       false,
       {"camera.EnableCooler", "devices.OpenAll", "camera.CloseExternalShutter",
        "instrument.SetShutterState(0)", "devices.CloseAll"},
       kConnected},
      {"sphere characterization with the sphere", 4, MODEL_HALDEN, false, false, true,
       join(join(imagerOpen,
                 {"camera.EnableCooler", "attenuator.SetCOMSettings", "attenuator.Initialize",
                  "attenuator.MoveToMaxAsync", "instrument.Reset(notify)", "devices.OpenAll",
                  "attenuator.UnInitialize"}),
            imagerDisconnect),
       kDisconnected},
      {"photometer schedule", 5, MODEL_PELLOR, false, false, false,
       join({"instrument.Connect", "instrument.ConfigureTemperatureControl",
             "photometer.SetHasZoomLens(FALSE)", "photometer.Connect", "instrument.Reset(notify)",
             "devices.OpenAll", "instrument.GetShutterState", "instrument.Disconnect",
             "photometer.EnablePmt(FALSE)"},
            photometerDisconnectTail),
       kDisconnected},
      {"photometer calibrate with the sphere", 6, MODEL_PELLOR_VF, false, false, true,
       join({"instrument.Connect", "instrument.ConfigureTemperatureControl",
             "photometer.SetHasZoomLens(TRUE)", "photometer.Connect",
             "photometer.EnablePmtCooler(TRUE)", "photometer.WaitForPmtCooling",
             "photometer.EnablePmt(TRUE)", "photometer.WaitForPmtStabilize",
             "attenuator.SetCOMSettings", "attenuator.Initialize", "attenuator.MoveToMaxAsync",
             "instrument.Reset(notify)", "devices.OpenAll", "attenuator.UnInitialize",
             "instrument.GetShutterState", "instrument.Disconnect", "photometer.EnablePmt(FALSE)"},
            photometerDisconnectTail),
       kDisconnected},
      {"photometer focus", 7, MODEL_PELLOR, false, false, false,
       join({"instrument.Connect", "instrument.ConfigureTemperatureControl",
             "photometer.SetHasZoomLens(FALSE)", "photometer.Connect",
             "photometer.EnablePmtCooler(TRUE)", "photometer.EnablePmt(FALSE)",
             "instrument.Reset(notify)", "devices.OpenAll", "instrument.GetShutterState",
             "instrument.Disconnect", "photometer.EnablePmt(FALSE)"},
            photometerDisconnectTail),
       kDisconnected},
      {"photometer acquire, instrument kept", 8, MODEL_PELLOR, true, false, false,
       join({"photometer.SetHasZoomLens(FALSE)", "photometer.Connect",
             "photometer.EnablePmtCooler(TRUE)", "photometer.EnablePmt(FALSE)", "devices.OpenAll",
             "instrument.GetShutterState", "photometer.EnablePmt(FALSE)"},
            photometerDisconnectTail),
       kConnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto instrument = Install(c.model);
    if (c.keptInstrument) instrument->MarkConnected();
    if (c.keptCamera) Camera()->MarkOpen();
    host.calibrationMode = c.sphere;
    host.calibration.LightSource = c.sphere ? kSchedulerLightSourceSphere : 1222;
    host.attenuator->initialized = false;
    host.photometer->connected = false;
    EXPECT_EQ(RunMode(c.mode), c.expected);
    EXPECT_EQ(scheduler.GetConnectionState(), c.stateAfter);
    EXPECT_EQ(scheduler.KeepInstrument(), c.keptInstrument ? TRUE : FALSE);
    EXPECT_EQ(scheduler.KeepCamera(), c.keptCamera ? TRUE : FALSE);
  }
}

// A failing step reports "Error.", disconnects and ends with the error line;
// an abort in a wait reports "Aborting." and does not disconnect on its own.
TEST_F(ConnectSequenceTest, ErrorPathAgainstAbortPath) {
  auto instrument = Install(MODEL_HALDEN);
  instrument->connectResult = false;
  RunMode(0);
  auto statuses = Statuses(window.Take());
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[0], std::make_pair(std::string("Connecting to the instrument ... "),
                                        intptr_t{kStatusOpen}));
  EXPECT_EQ(statuses[1], std::make_pair(std::string("Error.\n"), intptr_t{kStatusClose}));
  EXPECT_TRUE(HasStatus(statuses, "Errors encountered. See System Log for details.\n"));
  EXPECT_TRUE(log.Contains("[ERROR] Scheduler::Connect() Error connecting to the instrument."));
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);

  // Abort while homing: the connect ends at the wait.
  instrument->connectResult = true;
  instrument->resetOutcome = Outcome::Never;
  trace.Clear();
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return trace.Has("instrument.Reset(notify)"); }, "no homing"));
  ASSERT_TRUE(window.WaitFor(platform::WM_STATUS_TEXT, 1, 10s));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return scheduler.GetConnectionState() == kConnecting && !trace.Has("devices.OpenAll");
      },
      "not waiting"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  statuses = Statuses(window.Take());
  bool sawAbort = false;
  for (size_t i = 0; i + 1 < statuses.size(); ++i)
    if (statuses[i].first == "Waiting for instrument to be at HOME position ... ") {
      EXPECT_EQ(statuses[i + 1],
                std::make_pair(std::string("Aborting.\n"), intptr_t{kStatusClose}));
      sawAbort = true;
    }
  EXPECT_TRUE(sawAbort);
  for (const auto& s : statuses)
    EXPECT_NE(s.first, "Errors encountered. See System Log for details.\n");
  EXPECT_FALSE(trace.Has("devices.OpenAll"));
  // The mode's own disconnect ran once.
  EXPECT_EQ(trace.Of("devices.CloseAll").size(), 1u);
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
}

// After a failed connect only what was connected is powered down: an
// instrument that never answered is not asked for its shutter, a
// photometer that did not connect not for its PMT and cooler, so the
// failure is not followed by unrelated error lines.
TEST_F(ConnectSequenceTest, AFailedConnectPowersDownOnlyWhatWasConnected) {
  struct Case {
    const char* name;
    bool instrumentAnswers, photometerAnswers;
    bool shutterClosed, pmtPoweredDown;
  } cases[] = {
      {"no instrument", false, true, false, false},
      {"no photometer", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto instrument = Install(MODEL_PELLOR_VF);
    instrument->connectResult = c.instrumentAnswers;
    host.photometer->connectResult = c.photometerAnswers;
    const auto calls = RunMode(kModePhotometerSchedule);
    EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
    auto has = [&calls](const std::string& call) {
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_EQ(has("instrument.SetShutterState(0)") || has("instrument.GetShutterState"),
              c.shutterClosed);
    EXPECT_EQ(has("photometer.EnablePmtCooler(FALSE)"), c.pmtPoweredDown);
    EXPECT_EQ(has("photometer.EnablePmt(FALSE)"), c.pmtPoweredDown);
    EXPECT_TRUE(has("devices.CloseAll"));
    EXPECT_FALSE(log.Contains("Error powering down the PMT cooler."));
  }
}

// The frame's connect keeps everything across runs; its disconnect
// (all) releases everything.
TEST_F(ConnectSequenceTest, IdleConnectKeepsAndDisconnectAllReleases) {
  Install(MODEL_HALDEN);
  ASSERT_TRUE(scheduler.StartConnectThread());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(scheduler.GetConnectionState(), kConnected);
  // No STATE_RUNNING for an idle connect.
  EXPECT_TRUE(States(window.Take()).empty());
  EXPECT_FALSE(scheduler.StartConnectThread());  // only while disconnected

  auto calls = RunMode(0);
  for (const auto& call : calls) {
    EXPECT_NE(call, "instrument.Connect");
    EXPECT_NE(call, "camera.OpenCamera");
    EXPECT_NE(call, "camera.CloseCamera");
  }
  auto messages = window.Take();
  for (const auto& s : Statuses(messages)) {
    EXPECT_NE(s.first, "Connecting to the instrument ... ");
    EXPECT_NE(s.first, "Connecting to the camera ... ");
  }
  EXPECT_EQ(States(messages), (std::vector<int>{kStateRunning, kStateStopped}));
  EXPECT_EQ(scheduler.GetConnectionState(), kConnected);

  trace.Clear();
  ASSERT_TRUE(scheduler.StartDisconnectThread());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
  EXPECT_TRUE(trace.Has("instrument.Disconnect"));
  EXPECT_TRUE(trace.Has("camera.CloseCamera"));
  EXPECT_EQ(scheduler.KeepInstrument(), FALSE);
  EXPECT_EQ(scheduler.KeepCamera(), FALSE);
}

TEST_F(ConnectSequenceTest, ConnectionStatesOfARun) {
  Install(MODEL_HALDEN);
  std::vector<int> seen;
  std::mutex lock;
  Register(0, [&](CScheduler& s, SchedulerEventPtr abort) {
    return std::make_unique<ProbeThread>(s, std::move(abort), [&] {
      std::lock_guard guard(lock);
      seen.push_back(s.GetConnectionState());
    });
  });
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
  RunMode(0);
  EXPECT_EQ(seen, (std::vector<int>{kConnected}));
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
}

// What a connect collects from the project and the program, with its lines.
TEST_F(ConnectSequenceTest, MissingPiecesFailTheConnect) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* line;
  } cases[] = {
      {"no project", [&] { host.SetProject(nullptr); },
       "CScheduler::Connect() m_pDoc NULL pointer!"},
      {"no instrument", [&] { theInstrument.Reset(); },
       "CScheduler::Connect() theInstrument NULL pointer!"},
      {"no camera",
       [&] { theInstrument.Set(std::make_shared<FakeInstrument>(trace, MODEL_HALDEN, true)); },
       "CScheduler::Connect() m_pCamera NULL pointer!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(MODEL_HALDEN);
    host.SetProject(SmallProject((dir / "images").string()));
    c.arrange();
    RunMode(0);
    EXPECT_TRUE(log.Contains(std::string("[ERROR] ") + c.line));
    EXPECT_TRUE(
        HasStatus(Statuses(window.Take()), "Errors encountered. See System Log for details.\n"));
  }
  // The calibrate modes need the calibration configurations.
  Install(MODEL_HALDEN);
  host.SetProject(SmallProject((dir / "images").string()));
  RunMode(1);
  EXPECT_TRUE(log.Contains("[ERROR] CScheduler::Connect() m_pCalInfo NULL pointer!"));
}

// A device of the device manager that does not open takes the error path;
// a sphere calibration file that does not load writes both logs and leaves
// its status line open.
TEST_F(ConnectSequenceTest, DeviceAndSphereFailures) {
  Install(MODEL_HALDEN);
  host.devices->openResult = false;
  RunMode(0);
  EXPECT_TRUE(
      HasStatus(Statuses(window.Take()), "Errors encountered. See System Log for details.\n"));
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
  host.devices->openResult = true;

  testing_support::TempDir calDir;
  host.calibrationMode = true;
  host.calibration.LightSource = kSchedulerLightSourceSphere;
  host.calibration.ErrorLogPath = calDir.path().string();
  host.sphere->Script("LoadCalibrationFile", {0});
  auto project = SmallProject((dir / "images").string());
  project->calibrationInfo = &calibrationInfo;
  host.SetProject(project);
  RunMode(1);
  EXPECT_TRUE(log.Contains("[ERROR] CScheduler::Connect() Error opening IS calibration file."));
  ASSERT_TRUE(scheduler.GetCalErrorLog());
  scheduler.GetCalErrorLog()->Flush();
  std::string calText;
  for (const auto& entry : std::filesystem::directory_iterator(calDir.path()))
    calText += testing_support::ReadFile(entry.path());
  EXPECT_NE(calText.find("Error opening IS calibration file."), std::string::npos);
  auto statuses = Statuses(window.Take());
  for (size_t i = 0; i + 1 < statuses.size(); ++i)
    if (statuses[i].first == "Configuring the integrating sphere ... ") {
      EXPECT_EQ(statuses[i + 1].first, "Ramping down the power supply ... ");
    }
}

namespace {

// The status text that ends the frame's connect or disconnect says what
// happened; a disconnect that left a device connected says which.
TEST_F(ConnectSequenceTest, TheFramesConnectAndDisconnectEndWithTheirOutcome) {
  struct Case {
    const char* name;
    int model;
    std::function<void(FakeInstrument&)> arrange;
    bool disconnect;  // else the connect
    const char* last;
  } cases[] = {
      {"connected", MODEL_HALDEN, [](FakeInstrument&) {}, false, "Successfully connected.\n"},
      {"connect refused", MODEL_HALDEN, [](FakeInstrument& i) { i.connectResult = false; }, false,
       "Error connecting!\n"},
      {"disconnected", MODEL_HALDEN, [](FakeInstrument&) {}, true, "Successfully disconnected.\n"},
      {"the instrument stays connected", MODEL_HALDEN,
       [](FakeInstrument& i) { i.disconnectResult = false; }, true,
       "Error disconnecting! Still connected: the instrument.\n"},
      {"the photometer stays connected", MODEL_PELLOR,
       [this](FakeInstrument&) { host.photometer->disconnectResult = false; }, true,
       "Error disconnecting! Still connected: the photometer.\n"},
      {"both stay connected", MODEL_PELLOR,
       [this](FakeInstrument& i) {
         i.disconnectResult = false;
         host.photometer->disconnectResult = false;
       },
       true, "Error disconnecting! Still connected: the instrument, the photometer.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto instrument = Install(c.model);
    host.photometer->connected = false;
    host.photometer->disconnectResult = true;
    c.arrange(*instrument);
    const unsigned failedBefore = scheduler.GetFailedConnectCount();
    if (c.disconnect) {
      ASSERT_TRUE(scheduler.StartConnectThread());
      ASSERT_TRUE(WaitIdle());
      ASSERT_EQ(scheduler.GetConnectionState(), kConnected);
      window.Take();
      ASSERT_TRUE(scheduler.StartDisconnectThread());
    } else {
      ASSERT_TRUE(scheduler.StartConnectThread());
    }
    ASSERT_TRUE(WaitIdle());
    auto statuses = Statuses(window.Take());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), std::make_pair(std::string(c.last), intptr_t{kStatusOpen}));
    // The auto-run learns from the count that its connect failed.
    EXPECT_EQ(scheduler.GetFailedConnectCount() - failedBefore,
              std::string(c.last) == "Error connecting!\n" ? 1u : 0u);
    // Whatever was left, the scheduler counts itself disconnected: the next
    // connect is offered.
    if (c.disconnect) {
      EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
    }
    host.photometer->disconnectResult = true;
    instrument->disconnectResult = true;
    if (scheduler.GetConnectionState() == kConnected) {
      ASSERT_TRUE(scheduler.StartDisconnectThread());
      ASSERT_TRUE(WaitIdle());
    }
    theInstrument.Reset();
  }
}

// The close's disconnect runs whatever the connection state says (an
// instrument connected outside the scheduler), and tells its end after the
// scheduler is idle again.
TEST_F(ConnectSequenceTest, TheClosesDisconnectRunsInAnyStateAndTellsItsEnd) {
  auto instrument = Install(MODEL_HALDEN);
  instrument->MarkConnected();
  ASSERT_EQ(scheduler.GetConnectionState(), kDisconnected);
  EXPECT_FALSE(scheduler.StartDisconnectThread());  // the command's rule
  std::atomic<bool> idleWhenDone{false};
  platform::Event done(platform::Event::Reset::Manual);
  ASSERT_TRUE(scheduler.StartCloseDisconnectThread([&] {
    idleWhenDone = scheduler.IsIdle();
    done.Set();
  }));
  ASSERT_TRUE(done.Wait(std::chrono::seconds(30))) << "the close's disconnect did not end";
  EXPECT_TRUE(idleWhenDone.load());
  EXPECT_TRUE(trace.Has("instrument.Disconnect"));
  EXPECT_FALSE(instrument->IsConnected());
  auto statuses = Statuses(window.Take());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().first, "Successfully disconnected.\n");
  // Not while something runs.
  instrument->resetOutcome = Outcome::Never;
  ASSERT_TRUE(scheduler.StartConnectThread());
  EXPECT_FALSE(scheduler.StartCloseDisconnectThread([] {}));
}

}  // namespace
