// The view's polling threads against fake devices: what each poll posts,
// the timers' ticks, the published wavelength, the five-minute log rule,
// and an instrument replaced while a poll reads it.
#include "ui/view/ViewPolling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "cameras/base/FakeCamera.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "support/FakeIntegratingSphere.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testing_support::RecordingMessageTarget;

// Opened by the test; the poll waits at it (bounded).
struct Gate {
  // Guards both fields below. The one condition variable serves the poll waiting for the gate and
  // the test waiting for the poll, which is why it is signalled with notify_all.
  std::mutex lock;
  std::condition_variable cv;
  // Open from the start, so a test that does not use the gate is not held up by it.
  bool open = true;
  int waiting = 0;
  // Called on the polling thread. It reports its arrival before it waits, so the test can know
  // that a poll is in the middle of a read. After ten seconds it goes on even if the gate is still
  // closed, so a failed test does not hang.
  void Pass() {
    std::unique_lock l(lock);
    ++waiting;
    cv.notify_all();
    cv.wait_for(l, 10s, [&] { return open; });
  }
  // False means that nobody arrived within ten seconds.
  bool WaitForWaiter() {
    std::unique_lock l(lock);
    return cv.wait_for(l, 10s, [&] { return waiting > 0; });
  }
  // Closing counts the waiters afresh.
  void Set(bool o) {
    std::lock_guard l(lock);
    open = o;
    // The count is not lowered when a caller leaves. Without this reset, a poll that went through
    // the open gate earlier would let WaitForWaiter return before the next poll has begun.
    if (!o) waiting = 0;
    cv.notify_all();
  }
};

class FakeInstrument : public CDevicelessInstrument {
 public:
  // The counter is optional and belongs to the test. It must outlive the instrument, whose
  // destructor may run on the polling thread.
  FakeInstrument(bool tempController, std::atomic<int>* destroyed = nullptr)
      : CDevicelessInstrument(nullptr), m_destroyed(destroyed) {
    // The settings are read, changed and written back, so those not named here keep their values.
    _INSTRUMENT_SETTINGS s = GetInstrumentSettings();
    s.TempController = tempController ? TC_CNI32 : TC_NONE;
    s.ValidSettings = 1;
    SetInstrumentSettings(s);
    // A tick is refused for an instrument that is not connected, so the fake starts connected.
    SetConnected(true);
  }
  ~FakeInstrument() override {
    if (m_destroyed) ++*m_destroyed;
  }
  // Only this read waits at the gate. The temperature is taken after the wait, so a test can hold
  // a poll at a point where the instrument is still needed.
  bool GetCurrentTemperature(double* c) override {
    gate.Pass();
    *c = temperature;
    return readsOk;
  }
  bool GetTemperatureSetpoint(double* c) override {
    *c = setpoint;
    return readsOk;
  }
  void Disconnected() { SetConnected(false); }
  // Atomic because the test changes these values while a polling thread may be reading them.
  std::atomic<double> temperature{23.4};
  std::atomic<double> setpoint{23.0};
  std::atomic<bool> readsOk{true};
  Gate gate;

 private:
  std::atomic<int>* m_destroyed;
};

constexpr int kPollCameraType = 78;

// A camera whose idle state and temperature read are under the test's control, and which reports
// its own destruction through a counter.
class PollCamera : public CFakeCamera {
 public:
  using CFakeCamera::CFakeCamera;
  ~PollCamera() override {
    if (destroyed) ++*destroyed;
  }
  BOOL IsCameraIdle() override { return idle ? TRUE : FALSE; }
  BOOL GetTemp(double& temp) override {
    // The base class is called after the wait, so the read uses the camera again once the gate
    // opens. It would touch a freed object if the poll did not hold the camera.
    if (gate) gate->Pass();
    return CFakeCamera::GetTemp(temp);
  }
  std::atomic<bool> idle{true};
  // Set by a test before the first poll.
  Gate* gate = nullptr;
  std::atomic<int>* destroyed = nullptr;
};

// Registration happens while the program's static objects are set up. After it, SetCameraType with
// this number makes the instrument create a PollCamera; the tests that need it check the result
// first.
const bool kRegistered = RegisterCameraDriver(kPollCameraType, [](std::shared_ptr<CLogFile> log) {
  return std::make_shared<PollCamera>(std::move(log));
});

class RadianceRig : public testing_support::FakeIntegratingSphere {
 public:
  double ReadRadiance(double wavelength) override {
    // Stored before the reading is made, so it is in place by the time the message about that
    // reading arrives.
    lastWavelength = wavelength;
    return FakeIntegratingSphere::ReadRadiance(wavelength);
  }
  std::atomic<double> lastWavelength{0};
};

// Stands in for the program as the poller sees it. The poller asks for the instrument and the
// sphere through shared pointers, so a poll can keep either alive after its slot has been given
// something else.
class FakeDevices : public IViewDevices {
 public:
  std::shared_ptr<CInstrumentBase> Instrument() override { return instrument.Get(); }
  std::shared_ptr<IIntegratingSphere> Sphere() override {
    // The held rig comes first; the raw pointer is used only when the slot is empty.
    if (auto held = heldSphere.Get()) return held;
    // The pointer is built on an empty owner, so it points at the sphere without owning it and
    // will not delete it. If `sphere` is null the result is null too.
    return std::shared_ptr<IIntegratingSphere>(std::shared_ptr<void>(), sphere);  // the test's own
  }
  bool AttenuatorInitialized() override { return attenuatorInitialized; }
  bool AttenuatorBusy() override { return false; }
  bool AttenuatorPosition(int& p) override {
    p = position;
    return positionOk;
  }
  CSharedSlot<CInstrumentBase> instrument;
  // Not owned: the test must keep this sphere alive for as long as a poll may use it.
  IIntegratingSphere* sphere = nullptr;
  // A rig owned as the program's host owns its rig (before `sphere`).
  CSharedSlot<IIntegratingSphere> heldSphere;
  std::atomic<bool> attenuatorInitialized{false};
  std::atomic<int> position{0};
  std::atomic<bool> positionOk{true};
};

// Copies the reading out of a message, so the result may outlive the message. A payload of another
// type fails the test but still returns an empty value, so the caller does not follow a null
// pointer.
template <typename T>
T Reading(const platform::Message& m) {
  T* r = platform::PayloadAs<T>(m.payload.get());
  EXPECT_TRUE(r) << "message " << m.id << " carries no reading";
  return r ? *r : T{};
}

TEST(ViewPolling, WheelReadingsAndTheLockRule) {
  FakeDevices devices;
  RecordingMessageTarget view;
  auto instrument = std::make_shared<FakeInstrument>(true);
  devices.instrument.Set(instrument);
  // The last argument starts the poller outside calibration mode.
  CViewPoller poller(devices, view, false);
  struct Row {
    double t, s;
    BOOL locked;
  };
  // Locked means less than half a degree from the setpoint, on either side: 23.4 and 22.6 are 0.4
  // away and locked, 23.5 and 22.5 are exactly 0.5 away and are not.
  for (const Row& r : {Row{23.4, 23.0, TRUE}, Row{23.5, 23.0, FALSE}, Row{22.6, 23.0, TRUE},
                       Row{22.5, 23.0, FALSE}}) {
    instrument->temperature = r.t;
    instrument->setpoint = r.s;
    // Called directly, the poll runs on the test's own thread, so its message is there when the
    // call returns.
    poller.PollWheel();
    std::vector<platform::Message> got = view.Take();
    // Has to stop the test on failure, since the next lines use the first element.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, platform::WM_WHEEL_TEMPERATURE);
    TEMPERATURE_READING reading = Reading<TEMPERATURE_READING>(got[0]);
    EXPECT_TRUE(reading.Valid);
    EXPECT_FALSE(reading.Cached);
    EXPECT_EQ(reading.Locked, r.locked) << r.t << " against " << r.s;
    EXPECT_DOUBLE_EQ(reading.Temperature, r.t);
  }
  // A failed read posts nothing.
  instrument->readsOk = false;
  poller.PollWheel();
  EXPECT_TRUE(view.Take().empty());
  // Without a temperature controller: an invalid reading, and the timer
  // tells the gauge itself.
  devices.instrument.Set(std::make_shared<FakeInstrument>(false));
  poller.PollWheel();
  std::vector<platform::Message> got = view.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(Reading<TEMPERATURE_READING>(got[0]).Valid);
  EXPECT_FALSE(poller.OnWheelTick());
  // Having no instrument differs from having one without a controller: that one posted an invalid
  // reading, this posts nothing.
  devices.instrument.Set(nullptr);
  EXPECT_FALSE(poller.OnWheelTick());
  poller.PollWheel();
  EXPECT_TRUE(view.Take().empty());
}

TEST(ViewPolling, WheelTickPollsOnItsThread) {
  FakeDevices devices;
  RecordingMessageTarget view;
  auto instrument = std::make_shared<FakeInstrument>(true);
  devices.instrument.Set(instrument);
  CViewPoller poller(devices, view, false);
  // The tick only asks for a poll and returns. The reading comes later from another thread, so the
  // test waits for it.
  ASSERT_TRUE(poller.OnWheelTick());
  ASSERT_TRUE(view.WaitFor(platform::WM_WHEEL_TEMPERATURE, 1, 10s)) << "no reading posted";
  // Ticks while a poll is stuck collapse into one more poll.
  view.Take();
  // The first reading has just been taken away, so the counts below start from zero.
  instrument->gate.Set(false);
  ASSERT_TRUE(poller.OnWheelTick());
  ASSERT_TRUE(instrument->gate.WaitForWaiter());
  // One poll is stuck at the gate. These ten requests add one more, which makes two messages in
  // all instead of eleven.
  for (int i = 0; i < 10; ++i) poller.OnWheelTick();
  instrument->gate.Set(true);
  ASSERT_TRUE(view.WaitFor(platform::WM_WHEEL_TEMPERATURE, 2, 10s));
  // Leaves time for a surplus poll to post; checking at once could miss it.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(view.Count(platform::WM_WHEEL_TEMPERATURE), 2u);
  instrument->Disconnected();
  EXPECT_FALSE(poller.OnWheelTick()) << "not connected";
}

TEST(ViewPolling, InstrumentReplacedDuringAPollIsFreedAfterIt) {
  FakeDevices devices;
  RecordingMessageTarget view;
  std::atomic<int> destroyed{0};
  auto instrument = std::make_shared<FakeInstrument>(true, &destroyed);
  instrument->gate.Set(false);
  instrument->temperature = 19.5;
  devices.instrument.Set(instrument);
  // A plain pointer, so it does not keep the instrument alive. It stays usable below only because
  // the waiting poll holds a reference.
  FakeInstrument* old = instrument.get();
  instrument.reset();  // the slot is now the only owner
  CViewPoller poller(devices, view, false);
  ASSERT_TRUE(poller.OnWheelTick());
  ASSERT_TRUE(old->gate.WaitForWaiter()) << "the poll did not start";
  // The user interface replaces the instrument while the poll reads it.
  devices.instrument.Set(std::make_shared<FakeInstrument>(true, &destroyed));
  // This frees the replacement, which nobody else holds, and accounts for the count of 1. The
  // first instrument has left the slot but not the poll.
  devices.instrument.Set(nullptr);
  EXPECT_EQ(destroyed.load(), 1) << "only the new one may go; the polled one is still read";
  old->gate.Set(true);
  ASSERT_TRUE(view.WaitFor(platform::WM_WHEEL_TEMPERATURE, 1, 10s));
  std::vector<platform::Message> got = view.Take();
  // The temperature was read after the instrument had been replaced, so the message proves that
  // the poll finished on the old one.
  EXPECT_DOUBLE_EQ(Reading<TEMPERATURE_READING>(got[0]).Temperature, 19.5);
  const auto until = std::chrono::steady_clock::now() + 10s;
  // The message can arrive before the polling thread drops its reference, so the destructor is
  // waited for separately, for ten seconds at most.
  while (destroyed.load() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(destroyed.load(), 2) << "the old instrument was never freed";
}

TEST(ViewPolling, CameraIdleReadsBusyAnswersCached) {
  ASSERT_TRUE(kRegistered);
  FakeDevices devices;
  RecordingMessageTarget view;
  auto instrument = std::make_shared<FakeInstrument>(false);
  devices.instrument.Set(instrument);
  CViewPoller poller(devices, view, false);
  EXPECT_FALSE(poller.OnCameraTick()) << "no camera";
  // Gives the instrument a camera that is not yet open. The tick needs a camera and needs it open,
  // and the test adds these one at a time.
  instrument->SetCameraType(kPollCameraType);
  auto camera = std::dynamic_pointer_cast<PollCamera>(instrument->GetCamera());
  ASSERT_TRUE(camera);
  EXPECT_FALSE(poller.OnCameraTick()) << "camera not open";
  camera->OpenCamera();
  camera->tempToReport = -20.2;
  camera->setpointToReport = -20.0;
  ASSERT_TRUE(poller.OnCameraTick());
  ASSERT_TRUE(view.WaitFor(platform::WM_CAMERA_TEMPERATURE, 1, 10s));
  TEMPERATURE_READING idle = Reading<TEMPERATURE_READING>(view.Take()[0]);
  EXPECT_TRUE(idle.Valid);
  EXPECT_FALSE(idle.Cached);
  EXPECT_DOUBLE_EQ(idle.Temperature, -20.2);
  // The reading is 0.2 from the setpoint. The camera's limit is a full degree, wider than the half
  // degree used for the wheel.
  EXPECT_TRUE(idle.Locked) << "within a degree";
  // Exposing: the values read before, marked cached; the camera is not asked.
  camera->idle = false;
  // The camera now has a different temperature to give. A poll that asked it would report 5.0, so
  // the -20.2 below shows that the earlier value was used.
  camera->tempToReport = 5.0;
  poller.PollCamera();
  TEMPERATURE_READING busy = Reading<TEMPERATURE_READING>(view.Take()[0]);
  EXPECT_TRUE(busy.Cached);
  EXPECT_DOUBLE_EQ(busy.Temperature, -20.2);
  EXPECT_DOUBLE_EQ(busy.Setpoint, -20.0);
}

// The camera poll holds the camera it reads, as the wheel poll holds the
// instrument: replacing the camera, and then the instrument, while a read
// is in progress frees neither until the poll has posted.
TEST(ViewPolling, CameraReplacedDuringAPollIsFreedAfterIt) {
  ASSERT_TRUE(kRegistered);
  Gate gate;
  std::atomic<int> destroyed{0};
  FakeDevices devices;
  RecordingMessageTarget view;
  auto instrument = std::make_shared<FakeInstrument>(false);
  instrument->SetCameraType(kPollCameraType);
  devices.instrument.Set(instrument);
  {
    // This reference ends with the block. If the test kept it, the camera would survive the
    // replacement whatever the poll did, and the check would prove nothing.
    auto camera = std::dynamic_pointer_cast<PollCamera>(instrument->GetCamera());
    ASSERT_TRUE(camera);
    camera->OpenCamera();
    camera->tempToReport = -12.5;
    camera->setpointToReport = -15.0;
    camera->gate = &gate;
    camera->destroyed = &destroyed;
  }
  // Closed before the first tick, so the poll is certain to stop inside its read.
  gate.Set(false);
  CViewPoller poller(devices, view, false);
  ASSERT_TRUE(poller.OnCameraTick());
  ASSERT_TRUE(gate.WaitForWaiter()) << "the poll did not start";
  // The user interface changes the camera type, then closes the instrument.
  instrument->SetCameraType(0);
  devices.instrument.Set(nullptr);
  // Drops the test's own reference. From here on only the poll can be keeping the camera alive.
  instrument.reset();
  EXPECT_EQ(destroyed.load(), 0) << "the polled camera went while it was read";
  gate.Set(true);
  ASSERT_TRUE(view.WaitFor(platform::WM_CAMERA_TEMPERATURE, 1, 10s));
  TEMPERATURE_READING r = Reading<TEMPERATURE_READING>(view.Take()[0]);
  EXPECT_DOUBLE_EQ(r.Temperature, -12.5);
  // Both values come from the camera that was replaced, so the whole reading belongs to one
  // device.
  EXPECT_DOUBLE_EQ(r.Setpoint, -15.0);
  const auto until = std::chrono::steady_clock::now() + 10s;
  // As with the wheel, the message may arrive before the poll lets go of the camera.
  while (destroyed.load() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(destroyed.load(), 1) << "the old camera was never freed";
  EXPECT_FALSE(poller.OnCameraTick()) << "no instrument now";
}

TEST(ViewPolling, CalibrationPolls) {
  FakeDevices devices;
  RecordingMessageTarget view;
  // Declared before the poller and therefore destroyed after it, which matters because the
  // poller's devices refer to it without owning it.
  RadianceRig rig;
  rig.SetDefault("IsConnected", TRUE);
  rig.SetDefault("IsReady", TRUE);
  devices.sphere = &rig;
  devices.attenuatorInitialized = true;
  devices.position = 4321;
  CViewPoller poller(devices, view, false);
  EXPECT_FALSE(poller.CalibrationThreadsRunning());
  poller.OnAmmeterTick();
  poller.OnPowerSupplyTick();
  poller.OnAttenuatorTick();
  // Nothing is expected, so there is no message to wait for; the pause gives a wrongly started
  // poll time to show itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(view.Take().empty()) << "no calibration polls outside calibration mode";

  // Starts the calibration threads. The same ticks that had no effect above lead to readings from
  // here on.
  poller.SetCalibrationMode(true);
  ASSERT_TRUE(poller.CalibrationThreadsRunning());
  // Without filters the radiance is read at 630 nm; then at the published one.
  poller.OnAmmeterTick();
  ASSERT_TRUE(view.WaitFor(platform::WM_AMMETER_READING, 1, 10s));
  EXPECT_DOUBLE_EQ(rig.lastWavelength.load(), 630.0);
  poller.PublishWavelength(557.7);
  poller.OnAmmeterTick();
  // The first ammeter message has not been taken away, so the count to wait for is 2.
  ASSERT_TRUE(view.WaitFor(platform::WM_AMMETER_READING, 2, 10s));
  EXPECT_DOUBLE_EQ(rig.lastWavelength.load(), 557.7);
  poller.OnPowerSupplyTick();
  ASSERT_TRUE(view.WaitFor(platform::WM_POWER_SUPPLY_READING, 1, 10s));
  poller.OnAttenuatorTick();
  ASSERT_TRUE(view.WaitFor(platform::WM_ATTENUATOR_POSITION, 1, 10s));
  // The readings come from separate polls, so the position is found by its message id and not by
  // its place in the list.
  for (auto& m : view.Take()) {
    if (m.id == platform::WM_ATTENUATOR_POSITION) {
      EXPECT_EQ(Reading<ATTENUATOR_READING>(m).Position, 4321);
    }
  }

  // A power supply that is not ready and a failed position post nothing.
  rig.Script("GetPowerSupply", {514});
  // Both polls are called directly, so the empty list can be checked at once without a pause.
  poller.PollPowerSupply();
  devices.positionOk = false;
  poller.PollAttenuator();
  EXPECT_TRUE(view.Take().empty());
  // Leaving calibration mode must also end its threads, not just ignore their ticks.
  poller.SetCalibrationMode(false);
  EXPECT_FALSE(poller.CalibrationThreadsRunning());
}

// A rig whose radiance read waits at the test's gate.
class GatedRig : public testing_support::FakeIntegratingSphere {
 public:
  // Keeps references to the gate and the counter, so both must outlive the rig, even when the last
  // reference to it is dropped on a polling thread.
  GatedRig(Gate& gate, std::atomic<int>& destroyed) : m_gate(gate), m_destroyed(destroyed) {
    SetDefault("IsConnected", TRUE);
    SetDefault("IsReady", TRUE);
  }
  ~GatedRig() override { ++m_destroyed; }
  double ReadRadiance(double wavelength) override {
    m_gate.Pass();
    return FakeIntegratingSphere::ReadRadiance(wavelength);  // used after the wait
  }

 private:
  Gate& m_gate;
  std::atomic<int>& m_destroyed;
};

TEST(ViewPolling, RigLetGoDuringAnAmmeterPollIsFreedAfterIt) {
  FakeDevices devices;
  RecordingMessageTarget view;
  Gate gate;
  gate.Set(false);
  std::atomic<int> destroyed{0};
  // The slot is the only owner from the start, as the test keeps no reference of its own.
  devices.heldSphere.Set(std::make_shared<GatedRig>(gate, destroyed));
  devices.attenuatorInitialized = true;
  // Starting in calibration mode makes the ammeter tick work without a call to SetCalibrationMode.
  CViewPoller poller(devices, view, true);
  poller.OnAmmeterTick();
  ASSERT_TRUE(gate.WaitForWaiter()) << "the poll did not start";
  // The host lets its rig go (a new calibration set-up, the window going)
  // while the poll reads it.
  devices.heldSphere.Set(nullptr);
  // The slot is empty and the rig still exists, so the waiting poll must hold it.
  EXPECT_EQ(destroyed.load(), 0) << "the rig went while the poll was reading it";
  gate.Set(true);
  ASSERT_TRUE(view.WaitFor(platform::WM_AMMETER_READING, 1, 10s));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (destroyed.load() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(destroyed.load(), 1) << "the rig was never freed";
}

TEST(ViewPolling, TemperatureLogLineAtMostEveryFiveMinutes) {
  // The clock moves only when the test advances it, so the limits can be tested to the millisecond
  // without waiting.
  testing_support::FastClockScope clock(testing_support::kClockStandsStill);
  TemperatureLogThrottle throttle;
  EXPECT_FALSE(throttle.Due()) << "not right after the view was made";
  clock.clock().Advance(std::chrono::milliseconds(299000));
  EXPECT_FALSE(throttle.Due());
  // 299 seconds and 2 more make 301, which is past the five minutes.
  clock.clock().Advance(std::chrono::milliseconds(2000));
  EXPECT_TRUE(throttle.Due());
  // A true answer starts a new period, so asking is not free of effect: a caller that asks must
  // write the line.
  EXPECT_FALSE(throttle.Due()) << "once per period";
  clock.clock().Advance(std::chrono::minutes(5));
  EXPECT_FALSE(throttle.Due()) << "exactly five minutes is not more than five";
  // The refused question just before did not restart the period, so one millisecond more is
  // enough.
  clock.clock().Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(throttle.Due());
}

}  // namespace
