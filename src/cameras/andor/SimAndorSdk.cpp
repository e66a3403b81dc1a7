/*
 * Simulates the Andor camera library in memory, with cameras described by models and images made
 * from a pixel pattern. Most library calls go through Run, which takes the lock, records the call,
 * applies an injected fault and finds the current camera before the call's own body runs. No
 * thread drives the cameras: temperature and image count are brought up to date from the platform
 * clock whenever a call looks at a camera. WaitForImage does the same steps itself because it must
 * release the lock while it sleeps. Callers select a camera, initialise it, set it up while idle,
 * then start and fetch images.
 */
#include "cameras/andor/SimAndorSdk.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace andor {

namespace {

// Handles start away from zero, so a camera index passed by mistake as a handle is refused: index
// 1 gives 1 - 1000 = -999, which is out of range.
constexpr int32_t kHandleBase = 1000;
// Within this of the set-point the sensor counts as there.
constexpr double kNearBand = 0.5;

// The Arg overloads turn one argument into the text used in the call record, so tests can compare
// whole calls as strings.
std::string Arg(int v) {
  return std::to_string(v);
}
// The %g format drops trailing zeros, so an exposure of 0.5f is recorded as 0.5 and not as
// 0.500000.
std::string Arg(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}
// Text is put in quotes, which keeps a null pointer (null) distinct from a string that reads null.
std::string Arg(const char* v) {
  return v ? std::string("\"") + v + "\"" : "null";
}

// Calls without input arguments still get the brackets, since Enter and CallsNamed find the end of
// the name by the opening one.
std::string Sig(const char* name) {
  return std::string(name) + "()";
}
// Joins the arguments with commas and no spaces: SetImage with bins 1, 1 and a full 1024 by 512
// area becomes SetImage(1,1,1,1024,1,512). Output pointers are left out by the callers, as their
// addresses would differ from run to run.
template <typename First, typename... Rest>
std::string Sig(const char* name, First first, Rest... rest) {
  std::string text = std::string(name) + "(" + Arg(first);
  ((text += "," + Arg(rest)), ...);
  return text + ")";
}

// Both ends count as inside. With high at size - 1, an empty list gives high = -1 and refuses
// index 0.
bool InRange(int v, int low, int high) {
  return v >= low && v <= high;
}

// Fractions of a second are kept, which the temperature steps between two close calls depend on.
double Seconds(platform::Duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// One amplifier and two channels, the second much slower. The speeds are indexed by channel, then
// amplifier, then speed, and the list sizes here are what the range checks of the calls work
// against.
SimCameraModel SimCameraModel::Ikon(int width, int height) {
  SimCameraModel m;
  m.width = width;
  m.height = height;
  m.pixelModes = kPixelMode16Bit;
  m.channelBitDepths = {16, 16};
  m.amplifiers = 1;
  // The number of channels here must match channelBitDepths: SetADChannel checks against the
  // depths, and SetHSSpeed then looks up the speeds with the stored channel.
  m.hsSpeeds = {{{5.0f, 3.0f, 1.0f}}, {{0.1f, 0.05f}}};
  m.preAmpGains = {1.0f, 2.0f, 4.0f};
  // The slow channel has no gain 4x.
  m.unavailableGains = {{1, 0, 0, 2}, {1, 0, 1, 2}};
  m.tempMin = -100;
  m.tempMax = 20;
  return m;
}

// Adds what the iKon model lacks: a second amplifier, EM gain and a baseline offset. Amplifier 0
// is the electron multiplying one and 1 the conventional one, and the speed lists differ in length
// between them, so a speed index valid for one may be refused for the other.
SimCameraModel SimCameraModel::Ixon(int width, int height) {
  SimCameraModel m;
  m.width = width;
  m.height = height;
  m.pixelModes = kPixelMode14Bit | kPixelMode16Bit;
  m.setFunctions = kSetFunctionBaselineOffset;
  m.channelBitDepths = {14, 16};
  m.amplifiers = 2;
  // [channel][amplifier]: EM amplifier fast, conventional slower.
  m.hsSpeeds = {{{17.0f, 10.0f, 5.0f, 1.0f}, {3.0f, 1.0f, 0.08f}}, {{1.0f}, {0.1f}}};
  m.vsSpeeds = {0.3f, 0.5f, 0.9f, 1.7f, 3.3f};
  // An index into vsSpeeds, here 0.9 microseconds. GetFastestRecommendedVSSpeed looks it up with a
  // checked access that throws, so it must stay within the list.
  m.fastestRecommendedVs = 2;
  m.preAmpGains = {1.0f, 2.4f, 4.9f};
  // The conventional amplifier has no gain 4.9x.
  m.unavailableGains = {{0, 1, 0, 2}, {0, 1, 1, 2}, {0, 1, 2, 2}};
  m.tempMin = -80;
  m.tempMax = 30;
  m.emGain = true;
  m.emGainLow = 2;
  m.emGainHigh = 300;
  return m;
}

namespace {

// The library's cameras wander off their set-point now and then once
// stabilised, as real ones do.
SimCameraModel Drifting(SimCameraModel model) {
  // A period above zero is what turns the drift on in TemperatureStatus.
  model.driftEverySeconds = 120.0;
  return model;
}

}  // namespace

// The default library has an iKon at index 0 and an iXon at index 1, which get the handles 1000
// and 1001.
SimAndorSdk::SimAndorSdk()
    : SimAndorSdk(
          {Drifting(SimCameraModel::Ikon(1024, 512)), Drifting(SimCameraModel::Ixon(512, 512))}) {}

// The cameras start uninitialised by this constructor's own steps: it sets only the area, the
// temperatures and the time from which cooling is computed. The list is not resized afterwards, so
// pointers into it stay valid for the object's life.
SimAndorSdk::SimAndorSdk(std::vector<SimCameraModel> cameras) {
  const auto now = platform::GetClock().SteadyNow();
  for (auto& model : cameras) {
    Camera cam;
    cam.model = std::move(model);
    // Image areas are counted from 1 with the end included, so the full width is also the last
    // column.
    cam.state.hend = cam.model.width;
    cam.state.vend = cam.model.height;
    cam.state.temperature = cam.model.ambient;
    // The start value of 20 is moved into the model's range. Both models here allow 20, but one
    // with a maximum of 10 would start at 10.
    cam.state.setpoint = std::clamp(20, cam.model.tempMin, cam.model.tempMax);
    cam.tempUpdated = now;
    m_cameras.push_back(std::move(cam));
  }
}

SimAndorSdk::~SimAndorSdk() = default;

// ---- Test controls ----

void SimAndorSdk::FailCall(const std::string& function, int code, int times, int skip) {
  // The skip count is used up first, then the failures. With times 2 and skip 1, the first call
  // works, the second and third return the code, and the fourth works again. A times value of zero
  // or less fails until ClearFaults.
  std::lock_guard lock(m_lock);
  // A function holds one fault at a time, so a new one replaces the old with its remaining counts.
  m_faults[function] = Fault{code, times, skip};
}

void SimAndorSdk::FailCallInRuns(const std::string& function, int code, int run) {
  std::lock_guard lock(m_lock);
  // The second run value is the number of failures left in the current run. With run 3, three
  // calls fail, one works, then three fail again, until the faults are cleared.
  m_faults[function] = Fault{code, -1, 0, run, run};
}

void SimAndorSdk::ClearFaults() {
  std::lock_guard lock(m_lock);
  m_faults.clear();
}

std::vector<std::string> SimAndorSdk::Calls() {
  std::lock_guard lock(m_lock);
  // Returned as a copy made under the lock, so the caller can read it while other threads go on
  // calling.
  return m_calls;
}

std::vector<std::string> SimAndorSdk::CallsNamed(const std::string& function) {
  std::lock_guard lock(m_lock);
  // The opening bracket is part of the comparison, so asking for SetShutter does not also return
  // the SetShutterEx calls.
  std::vector<std::string> out;
  for (const auto& c : m_calls)
    if (c.compare(0, function.size() + 1, function + "(") == 0) out.push_back(c);
  return out;
}

void SimAndorSdk::ClearCalls() {
  std::lock_guard lock(m_lock);
  m_calls.clear();
}

// Brought up to date before copying, so a test sees the temperature of this moment and not that of
// the last library call. An index without a camera throws.
SimCameraState SimAndorSdk::State(int index) {
  std::lock_guard lock(m_lock);
  auto& cam = m_cameras.at(static_cast<size_t>(index));
  Update(cam);
  return cam.state;
}

// Time already passed is settled first. Otherwise the next update would apply the cooling of the
// earlier interval to the new temperature.
void SimAndorSdk::SetSensorTemperature(int index, double celsius) {
  std::lock_guard lock(m_lock);
  auto& cam = m_cameras.at(static_cast<size_t>(index));
  Update(cam);
  cam.state.temperature = celsius;
  // Restarts the wait for stability even if the new value is close to the set-point. Whether the
  // camera had stabilised is kept, so a value far away then reads as drift and not as not reached.
  cam.nearSetpoint = false;
}

// Changes the gain behind the driver's back: neither the model's range nor a running acquisition
// is checked, and no call is recorded.
void SimAndorSdk::SetEMCCDGainNow(int index, int gain) {
  std::lock_guard lock(m_lock);
  m_cameras.at(static_cast<size_t>(index)).state.emGain = gain;
}

int SimAndorSdk::CurrentCameraIndex() {
  std::lock_guard lock(m_lock);
  return m_current;
}

int SimAndorSdk::ImagesTaken(int index) {
  std::lock_guard lock(m_lock);
  auto& cam = m_cameras.at(static_cast<size_t>(index));
  // An acquisition that has progressed since the last call is counted first, so the number is
  // right without any library call in between.
  Update(cam);
  return cam.taken;
}

// ---- Internals ----

template <typename Body>
int SimAndorSdk::Run(const std::string& call, Need need, Body&& body) {
  // The lock is held until the body returns, so a body sees and changes the camera without
  // interference from other threads.
  std::lock_guard lock(m_lock);
  // Faults come before the camera checks, so a test can fail a call even with no camera
  // initialised. A code of 0 means no fault, and therefore cannot be injected.
  if (int f = Enter(call)) return f;
  Camera* cam = nullptr;
  // With Need::Nothing the body gets a null camera and must find its own, as Initialize does.
  if (need != Need::Nothing) {
    const int rc = need == Need::Idle ? ReadyIdle(cam) : Ready(cam);
    if (rc != DRV_SUCCESS) return rc;
  }
  return body(cam);
}

// Records the call and returns the injected code, or 0 to let the call go on. The caller must hold
// the lock.
int SimAndorSdk::Enter(const std::string& call) {
  // Recorded before anything can fail, so the list also shows refused and faulted calls.
  m_calls.push_back(call);
  const std::string name = call.substr(0, call.find('('));
  auto it = m_faults.find(name);
  if (it == m_faults.end()) return 0;
  Fault& f = it->second;
  if (f.skip > 0) {
    --f.skip;
    return 0;
  }
  // A repeating fault: when the failures of a run are used up, this call is let through and
  // refills the count for the next run.
  if (f.run > 0) {
    if (f.left == 0) {
      f.left = f.run;
      return 0;
    }
    --f.left;
    return f.code;
  }
  const int code = f.code;
  // The entry is removed with its last failure. A count that started at zero or below does not get
  // here and stays in force.
  if (f.times > 0 && --f.times == 0) m_faults.erase(it);
  return code;
}

// Null when the selected index has no camera, for example in a library built with an empty list.
SimAndorSdk::Camera* SimAndorSdk::Current() {
  if (m_current < 0 || m_current >= static_cast<int>(m_cameras.size())) return nullptr;
  return &m_cameras[static_cast<size_t>(m_current)];
}

// The usual entry check. Updating here means the bodies can read the state directly without
// thinking about elapsed time.
int SimAndorSdk::Ready(Camera*& cam) {
  cam = Current();
  if (!cam) return DRV_ERROR_NOCAMERA;
  if (!cam->state.initialized) return DRV_NOT_INITIALIZED;
  Update(*cam);
  return DRV_SUCCESS;
}

// The update inside Ready comes first, so a series whose last image is already due counts as
// finished and set-up calls are accepted without an abort.
int SimAndorSdk::ReadyIdle(Camera*& cam) {
  int rc = Ready(cam);
  if (rc != DRV_SUCCESS) return rc;
  return cam->running ? DRV_ACQUIRING : DRV_SUCCESS;
}

void SimAndorSdk::Update(Camera& cam) {
  // One time is read for both parts, so temperature and images describe the same moment.
  const auto now = platform::GetClock().SteadyNow();
  UpdateTemperature(cam, now);
  UpdateAcquisition(cam, now);
}

// Moves the temperature in a straight line towards its target for the time since the last update,
// then works out when it came near the set-point. The result does not depend on how often it is
// called, apart from rounding, because the entry time is computed and not taken as now.
void SimAndorSdk::UpdateTemperature(Camera& cam, platform::SteadyTime now) {
  const auto previous = cam.tempUpdated;
  // Held at the set-point long enough before this step: it had stabilised.
  if (cam.nearSetpoint && Seconds(now - cam.nearSince) >= cam.model.stabiliseSeconds)
    cam.wasStabilised = true;
  // A clock that steps back gives a step of zero, and the stored time does not go back either, so
  // no interval is counted twice.
  const double dt = std::max(0.0, Seconds(now - previous));
  cam.tempUpdated = std::max(now, previous);
  auto& s = cam.state;
  const double before = s.temperature;
  // The floor limits what the cooler can reach. With a set-point of -100 and a floor of -90 the
  // sensor stops at -90, outside the band, and the status stays at not reached.
  const double target =
      s.coolerOn ? std::max<double>(s.setpoint, cam.model.coolingFloor) : cam.model.ambient;
  const double perSecond = cam.model.coolingRatePerMinute / 60.0;
  const double step = perSecond * dt;
  // Limited to the target so that a long gap between calls does not overshoot. At 30 degrees a
  // minute, 4 seconds move the sensor by at most 2 degrees.
  if (s.temperature > target)
    s.temperature = std::max(target, s.temperature - step);
  else
    s.temperature = std::min(target, s.temperature + step);
  // Measured against the set-point and not the target, and only with the cooler on: a sensor that
  // happens to be at that temperature with the cooler off does not count.
  const bool near = s.coolerOn && std::fabs(s.temperature - s.setpoint) < kNearBand;
  if (near && !cam.nearSetpoint) {
    // The moment the sensor entered the band, between the two updates.
    const double outside = std::fabs(before - s.setpoint) - kNearBand;
    // The entry time is the previous update plus the time needed to cross to the band's edge. From
    // -78 to a set-point of -80 at 1 degree a second, the edge at -79.5 is reached after 1.5
    // seconds. A sensor already inside counts from the previous update.
    cam.nearSince = previous;
    if (outside > 0 && perSecond > 0)
      cam.nearSince += std::chrono::duration_cast<platform::Duration>(
          std::chrono::duration<double>(outside / perSecond));
  }
  cam.nearSetpoint = near;
}

// Derives the number of finished images from the elapsed time. Nothing changes when no acquisition
// runs, so the count of a finished or aborted one stays for fetching.
void SimAndorSdk::UpdateAcquisition(Camera& cam, platform::SteadyTime now) {
  if (!cam.running) return;
  const auto elapsed = now - cam.started;
  // Only whole periods count: 250 ms at a period of 100 ms gives 2 images. A period of zero
  // finishes the planned number at once and avoids a division by zero.
  const long long n = cam.period.count() > 0 ? elapsed / cam.period : cam.planned;
  const int taken = static_cast<int>(std::min<long long>(n, cam.planned));
  // The count may jump by several images after a quiet time. Waiting threads are woken only when
  // it changed.
  if (taken != cam.taken) {
    cam.taken = taken;
    cam.haveData = true;
    m_changed.notify_all();
  }
  // Reaching the plan ends the acquisition here, without a call from the driver, and makes the
  // camera idle.
  if (cam.taken >= cam.planned) {
    cam.running = false;
    m_changed.notify_all();
  }
}

double SimAndorSdk::ReadoutMs(const Camera& cam) const {
  const auto& s = cam.state;
  const auto& speeds = cam.model.hsSpeeds;
  // Used when the stored speed does not exist for the stored channel and amplifier. That can
  // happen after SetADChannel, which leaves the other two as they were.
  double mhz = 1.0;
  if (s.adChannel < static_cast<int>(speeds.size()) &&
      s.amplifier < static_cast<int>(speeds[s.adChannel].size()) &&
      s.hsSpeed < static_cast<int>(speeds[s.adChannel][s.amplifier].size()))
    mhz = speeds[s.adChannel][s.amplifier][s.hsSpeed];
  // Binning divides the pixels to be read, so it shortens the read-out. The result is kept at 1 or
  // more.
  const int w = std::max(1, (s.hend - s.hstart + 1) / std::max(1, s.hbin));
  const int h = std::max(1, (s.vend - s.vstart + 1) / std::max(1, s.vbin));
  // An index outside the list falls back to the first shift speed, and a model without any adds no
  // shift time.
  double vs = cam.model.vsSpeeds.empty() ? 0.0 : cam.model.vsSpeeds[0];
  if (s.vsSpeed < static_cast<int>(cam.model.vsSpeeds.size())) vs = cam.model.vsSpeeds[s.vsSpeed];
  return cam.model.readoutBaseMs + w * h / (mhz * 1000.0) + h * vs / 1000.0;
}

// Writes rows one after another without padding, so the buffer must hold width times height
// values. Frame numbers count from 0 here, while the library calls number images from 1.
void SimAndorSdk::FillImage(const Camera& cam, int frame, uint16_t* out) const {
  for (int r = 0; r < cam.height; ++r)
    for (int c = 0; c < cam.width; ++c) out[r * cam.width + c] = SimPixel(frame, r, c);
}

// ---- Library and cameras ----

bool SimAndorSdk::HasFunction(std::string_view name) {
  // The known names come from two places, the function enumeration and the ring function list. A
  // name in neither is reported as missing.
  for (int i = 0; i < static_cast<int>(AndorFn::Count); ++i)
    if (name == AndorFnName(static_cast<AndorFn>(i))) return true;
  static constexpr std::string_view kRing[] = {SIM_ANDOR_RING_FUNCTIONS(CAMERA_FN_SYMBOL)};
  return std::find(std::begin(kRing), std::end(kRing), name) != std::end(kRing);
}

// Works on the selected camera only, so SetCurrentCamera must come first for any other one. The
// directory is recorded but not used.
int SimAndorSdk::Initialize(const char* directory) {
  return Run(Sig("Initialize", directory), Need::Nothing, [&](Camera*) {
    Camera* cam = Current();
    if (!cam) return DRV_ERROR_NOCAMERA;
    cam->state.initialized = true;  // a second call keeps the camera's state
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::ShutDown() {
  // Acts on all cameras, not just the selected one.
  return Run(Sig("ShutDown"), Need::Nothing, [&](Camera*) {
    for (auto& cam : m_cameras) {
      // Images that were due before the shutdown are still counted, which would be lost once the
      // camera stops running.
      Update(cam);
      cam.running = false;
      cam.state.initialized = false;
      cam.state.coolerOn = false;
    }
    // The new generation ends a WaitForImage that sleeps in another thread. It wakes, finds the
    // number changed and returns instead of waiting out its time limit.
    ++m_generation;
    m_changed.notify_all();
    return DRV_SUCCESS;
  });
}

// Needs no initialised camera, as callers use it to find out what there is to initialise.
int SimAndorSdk::GetAvailableCameras(int32_t* count) {
  return Run(Sig("GetAvailableCameras"), Need::Nothing, [&](Camera*) {
    if (!count) return DRV_P1INVALID;
    *count = static_cast<int32_t>(m_cameras.size());
    return DRV_SUCCESS;
  });
}

// The handle is simply 1000 plus the index, so 1001 for the second camera. It is valid before that
// camera is initialised.
int SimAndorSdk::GetCameraHandle(int32_t index, int32_t* handle) {
  return Run(Sig("GetCameraHandle", index), Need::Nothing, [&](Camera*) {
    if (!InRange(index, 0, static_cast<int>(m_cameras.size()) - 1)) return DRV_P1INVALID;
    if (!handle) return DRV_P2INVALID;
    *handle = kHandleBase + index;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetCurrentCamera(int32_t handle) {
  return Run(Sig("SetCurrentCamera", handle), Need::Nothing, [&](Camera*) {
    // A refused handle leaves the earlier selection in place, and later calls go on addressing
    // that camera.
    const int index = handle - kHandleBase;
    if (!InRange(index, 0, static_cast<int>(m_cameras.size()) - 1)) return DRV_P1INVALID;
    m_current = index;
    return DRV_SUCCESS;
  });
}

// ---- What the camera is ----

int SimAndorSdk::GetCapabilities(Capabilities* caps) {
  return Run(Sig("GetCapabilities"), Need::Ready, [&](Camera* cam) {
    // The caller must fill in the size before the call. A structure of another size is refused
    // before anything is written to it.
    if (!caps || caps->size != kCapabilitiesSize) return DRV_P1INVALID;
    caps->acquisitionModes = 0x2F;
    caps->readModes = 0x1F;
    caps->triggerModes = 0x1;
    caps->cameraType = cam->model.emGain ? 1u : 13u;
    caps->pixelModes = cam->model.pixelModes;
    caps->setFunctions = cam->model.setFunctions;
    caps->getFunctions = 0;
    caps->features = 0;
    return DRV_SUCCESS;
  });
}

// Gives the full sensor size, whatever area or binning SetImage has chosen.
int SimAndorSdk::GetDetector(int32_t* x, int32_t* y) {
  return Run(Sig("GetDetector"), Need::Ready, [&](Camera* cam) {
    if (!x) return DRV_P1INVALID;
    if (!y) return DRV_P2INVALID;
    *x = cam->model.width;
    *y = cam->model.height;
    return DRV_SUCCESS;
  });
}

// Channels are counted by their bit depths, the same list that GetBitDepth and SetADChannel check
// against.
int SimAndorSdk::GetNumberADChannels(int32_t* count) {
  return Run(Sig("GetNumberADChannels"), Need::Ready, [&](Camera* cam) {
    if (!count) return DRV_P1INVALID;
    *count = static_cast<int32_t>(cam->model.channelBitDepths.size());
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetBitDepth(int32_t channel, int32_t* bits) {
  return Run(Sig("GetBitDepth", channel), Need::Ready, [&](Camera* cam) {
    const auto& depths = cam->model.channelBitDepths;
    // The code names which argument was wrong, first for channel and second for output pointer.
    // The other calls follow the same order, checking arguments from left to right.
    if (!InRange(channel, 0, static_cast<int>(depths.size()) - 1)) return DRV_P1INVALID;
    if (!bits) return DRV_P2INVALID;
    *bits = depths[static_cast<size_t>(channel)];
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetNumberHSSpeeds(int32_t channel, int32_t amplifier, int32_t* count) {
  return Run(Sig("GetNumberHSSpeeds", channel, amplifier), Need::Ready, [&](Camera* cam) {
    const auto& speeds = cam->model.hsSpeeds;
    if (!InRange(channel, 0, static_cast<int>(speeds.size()) - 1)) return DRV_P1INVALID;
    if (!InRange(amplifier, 0, cam->model.amplifiers - 1)) return DRV_P2INVALID;
    if (!count) return DRV_P3INVALID;
    // An amplifier the camera has but this channel has no list for gives a count of 0 with
    // success. GetHSSpeed refuses the same pair as a bad second argument.
    const auto& perAmp = speeds[static_cast<size_t>(channel)];
    *count = amplifier < static_cast<int>(perAmp.size())
                 ? static_cast<int32_t>(perAmp[static_cast<size_t>(amplifier)].size())
                 : 0;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetHSSpeed(int32_t channel, int32_t amplifier, int32_t index, float* mhz) {
  return Run(Sig("GetHSSpeed", channel, amplifier, index), Need::Ready, [&](Camera* cam) {
    const auto& speeds = cam->model.hsSpeeds;
    if (!InRange(channel, 0, static_cast<int>(speeds.size()) - 1)) return DRV_P1INVALID;
    const auto& perAmp = speeds[static_cast<size_t>(channel)];
    // The smaller of the two counts is used, so neither a missing amplifier nor a channel with a
    // shorter list is read past its end.
    if (!InRange(amplifier, 0, std::min<int>(cam->model.amplifiers, perAmp.size()) - 1))
      return DRV_P2INVALID;
    const auto& list = perAmp[static_cast<size_t>(amplifier)];
    if (!InRange(index, 0, static_cast<int>(list.size()) - 1)) return DRV_P3INVALID;
    if (!mhz) return DRV_P4INVALID;
    *mhz = list[static_cast<size_t>(index)];
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetNumberVSSpeeds(int32_t* count) {
  return Run(Sig("GetNumberVSSpeeds"), Need::Ready, [&](Camera* cam) {
    if (!count) return DRV_P1INVALID;
    *count = static_cast<int32_t>(cam->model.vsSpeeds.size());
    return DRV_SUCCESS;
  });
}

// The index runs over the same list that SetVSSpeed accepts, slowest last in the iXon model.
int SimAndorSdk::GetVSSpeed(int32_t index, float* microseconds) {
  return Run(Sig("GetVSSpeed", index), Need::Ready, [&](Camera* cam) {
    if (!InRange(index, 0, static_cast<int>(cam->model.vsSpeeds.size()) - 1)) return DRV_P1INVALID;
    if (!microseconds) return DRV_P2INVALID;
    *microseconds = cam->model.vsSpeeds[static_cast<size_t>(index)];
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetFastestRecommendedVSSpeed(int32_t* index, float* microseconds) {
  return Run(Sig("GetFastestRecommendedVSSpeed"), Need::Ready, [&](Camera* cam) {
    if (!index) return DRV_P1INVALID;
    if (!microseconds) return DRV_P2INVALID;
    *index = cam->model.fastestRecommendedVs;
    *microseconds = cam->model.vsSpeeds.at(static_cast<size_t>(*index));
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetNumberVSAmplitudes(int32_t* count) {
  return Run(Sig("GetNumberVSAmplitudes"), Need::Ready, [&](Camera* cam) {
    if (!count) return DRV_P1INVALID;
    *count = cam->model.vsAmplitudes;
    return DRV_SUCCESS;
  });
}

// Counts all gains of the model, including those that some read-out combinations do not offer.
// IsPreAmpGainAvailable tells these apart.
int SimAndorSdk::GetNumberPreAmpGains(int32_t* count) {
  return Run(Sig("GetNumberPreAmpGains"), Need::Ready, [&](Camera* cam) {
    if (!count) return DRV_P1INVALID;
    *count = static_cast<int32_t>(cam->model.preAmpGains.size());
    return DRV_SUCCESS;
  });
}

// Returns the factor and not the index: index 1 is 2.0 for the iKon model and 2.4 for the iXon
// model.
int SimAndorSdk::GetPreAmpGain(int32_t index, float* factor) {
  return Run(Sig("GetPreAmpGain", index), Need::Ready, [&](Camera* cam) {
    if (!InRange(index, 0, static_cast<int>(cam->model.preAmpGains.size()) - 1))
      return DRV_P1INVALID;
    if (!factor) return DRV_P2INVALID;
    *factor = cam->model.preAmpGains[static_cast<size_t>(index)];
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::IsPreAmpGainAvailable(int32_t channel, int32_t amplifier, int32_t speedIndex,
                                       int32_t gainIndex, int32_t* status) {
  // Takes the combination from its arguments and not from the camera's current set-up, so a driver
  // can ask about all of them without changing anything.
  return Run(
      Sig("IsPreAmpGainAvailable", channel, amplifier, speedIndex, gainIndex), Need::Ready,
      [&](Camera* cam) {
        const auto& speeds = cam->model.hsSpeeds;
        if (!InRange(channel, 0, static_cast<int>(speeds.size()) - 1)) return DRV_P1INVALID;
        const auto& perAmp = speeds[static_cast<size_t>(channel)];
        if (!InRange(amplifier, 0, std::min<int>(cam->model.amplifiers, perAmp.size()) - 1))
          return DRV_P2INVALID;
        if (!InRange(speedIndex, 0,
                     static_cast<int>(perAmp[static_cast<size_t>(amplifier)].size()) - 1))
          return DRV_P3INVALID;
        if (!InRange(gainIndex, 0, static_cast<int>(cam->model.preAmpGains.size()) - 1))
          return DRV_P4INVALID;
        // An unavailable gain is an answer and not an error: for the iKon, channel 1, amplifier 0,
        // speed 0 and gain 2 return success with a status of 0.
        if (!status) return DRV_P5INVALID;
        *status =
            cam->model.unavailableGains.count({channel, amplifier, speedIndex, gainIndex}) ? 0 : 1;
        return DRV_SUCCESS;
      });
}

// These are the limits SetTemperature enforces. The cooling floor is separate, so an accepted
// set-point may still be out of reach.
int SimAndorSdk::GetTemperatureRange(int32_t* minimum, int32_t* maximum) {
  return Run(Sig("GetTemperatureRange"), Need::Ready, [&](Camera* cam) {
    if (!minimum) return DRV_P1INVALID;
    if (!maximum) return DRV_P2INVALID;
    *minimum = cam->model.tempMin;
    *maximum = cam->model.tempMax;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetEMGainRange(int32_t* low, int32_t* high) {
  return Run(Sig("GetEMGainRange"), Need::Ready, [&](Camera* cam) {
    // The feature check comes before the pointer checks, so a camera without EM gain answers not
    // available whatever is passed.
    if (!cam->model.emGain) return DRV_NOT_AVAILABLE;
    if (!low) return DRV_P1INVALID;
    if (!high) return DRV_P2INVALID;
    *low = cam->model.emGainLow;
    *high = cam->model.emGainHigh;
    return DRV_SUCCESS;
  });
}

// ---- Set-up ----

int SimAndorSdk::SetAcquisitionMode(int32_t mode) {
  return Run(Sig("SetAcquisitionMode", mode), Need::Idle, [&](Camera* cam) {
    // The mode decides how many images StartAcquisition plans: one, the kinetics count, or no
    // practical limit.
    if (mode != kAcquireSingleScan && mode != kAcquireKineticSeries && mode != kAcquireRunTillAbort)
      return DRV_P1INVALID;
    cam->state.acquisitionMode = mode;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetReadMode(int32_t mode) {
  return Run(Sig("SetReadMode", mode), Need::Idle, [&](Camera* cam) {
    if (mode != kReadModeImage) return DRV_P1INVALID;  // only image read-out is simulated
    cam->state.readMode = mode;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetTriggerMode(int32_t mode) {
  return Run(Sig("SetTriggerMode", mode), Need::Idle, [&](Camera* cam) {
    // Only the internal trigger is simulated, as images are timed by the clock alone.
    if (mode != kTriggerInternal) return DRV_P1INVALID;
    cam->state.triggerMode = mode;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetNumberAccumulations(int32_t count) {
  return Run(Sig("SetNumberAccumulations", count), Need::Idle, [&](Camera* cam) {
    if (count < 1) return DRV_P1INVALID;
    // Kept for tests to read. The image period does not take it into account.
    cam->state.accumulations = count;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetNumberKinetics(int32_t count) {
  return Run(Sig("SetNumberKinetics", count), Need::Idle, [&](Camera* cam) {
    if (count < 1) return DRV_P1INVALID;
    // Takes effect at the next StartAcquisition, and only in kinetic series mode.
    cam->state.kinetics = count;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetImage(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend, int32_t vstart,
                          int32_t vend) {
  return Run(Sig("SetImage", hbin, vbin, hstart, hend, vstart, vend), Need::Idle, [&](Camera* cam) {
    // All six values are checked before any is stored, so a refused call leaves the earlier area
    // complete.
    const int w = cam->model.width, h = cam->model.height;
    if (!InRange(hbin, 1, w)) return DRV_P1INVALID;
    if (!InRange(vbin, 1, h)) return DRV_P2INVALID;
    if (!InRange(hstart, 1, w)) return DRV_P3INVALID;
    // The area must hold at least one whole bin but need not be a multiple of it. With a bin of 3,
    // columns 1 to 1024 are accepted and give 341 pixels, the last column being dropped.
    if (!InRange(hend, hstart, w) || hend - hstart + 1 < hbin) return DRV_P4INVALID;
    if (!InRange(vstart, 1, h)) return DRV_P5INVALID;
    if (!InRange(vend, vstart, h) || vend - vstart + 1 < vbin) return DRV_P6INVALID;
    auto& s = cam->state;
    s.hbin = hbin;
    s.vbin = vbin;
    s.hstart = hstart;
    s.hend = hend;
    s.vstart = vstart;
    s.vend = vend;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetPreAmpGain(int32_t index) {
  return Run(Sig("SetPreAmpGain", index), Need::Idle, [&](Camera* cam) {
    if (!InRange(index, 0, static_cast<int>(cam->model.preAmpGains.size()) - 1))
      return DRV_P1INVALID;
    // Checked against the channel, amplifier and speed in force, so those must be set first. On
    // channel 1 of the iKon model gain index 2 is refused, while on channel 0 it is accepted.
    const auto& s = cam->state;
    if (cam->model.unavailableGains.count({s.adChannel, s.amplifier, s.hsSpeed, index}))
      return DRV_P1INVALID;
    cam->state.preAmpGain = index;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetExposureTime(float seconds) {
  return Run(Sig("SetExposureTime", seconds), Need::Idle, [&](Camera* cam) {
    // Written as a negated comparison so that a value that is not a number is refused too.
    if (!(seconds >= 0.0f) || seconds > 100000.0f) return DRV_P1INVALID;
    cam->state.exposureSeconds = seconds;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetBaselineClamp(int32_t on) {
  return Run(Sig("SetBaselineClamp", on), Need::Idle, [&](Camera* cam) {
    if (on != 0 && on != 1) return DRV_P1INVALID;
    cam->state.baselineClamp = on;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetBaselineOffset(int32_t offset) {
  return Run(Sig("SetBaselineOffset", offset), Need::Idle, [&](Camera* cam) {
    if (!(cam->model.setFunctions & kSetFunctionBaselineOffset)) return DRV_NOT_SUPPORTED;
    // Only steps of 100 pass: 400 and -300 are accepted, 450 and 1100 are not. A model without the
    // flag is turned away before its value is looked at.
    if (!InRange(offset, -1000, 1000) || offset % 100 != 0) return DRV_P1INVALID;
    cam->state.baselineOffset = offset;
    return DRV_SUCCESS;
  });
}

// Allowed during an acquisition, since it asks only for an initialised camera. Closing time comes
// before opening time in the arguments, and both are in milliseconds.
int SimAndorSdk::SetShutter(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs) {
  return Run(Sig("SetShutter", type, mode, closingMs, openingMs), Need::Ready, [&](Camera* cam) {
    if (type != 0 && type != 1) return DRV_P1INVALID;
    if (!InRange(mode, kShutterAuto, kShutterClosed)) return DRV_P2INVALID;
    if (closingMs < 0) return DRV_P3INVALID;
    if (openingMs < 0) return DRV_P4INVALID;
    // The external shutter's mode is left as it was, which is the difference from SetShutterEx.
    auto& s = cam->state;
    s.shutterMode = mode;
    s.shutterClosingMs = closingMs;
    s.shutterOpeningMs = openingMs;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetShutterEx(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs,
                              int32_t externalMode) {
  return Run(Sig("SetShutterEx", type, mode, closingMs, openingMs, externalMode), Need::Ready,
             [&](Camera* cam) {
               if (type != 0 && type != 1) return DRV_P1INVALID;
               if (!InRange(mode, kShutterAuto, kShutterClosed)) return DRV_P2INVALID;
               if (closingMs < 0) return DRV_P3INVALID;
               if (openingMs < 0) return DRV_P4INVALID;
               if (!InRange(externalMode, kShutterAuto, kShutterClosed)) return DRV_P5INVALID;
               auto& s = cam->state;
               // The two shutters get separate modes but share the opening and closing times.
               s.shutterMode = mode;
               s.externalShutterMode = externalMode;
               s.shutterClosingMs = closingMs;
               s.shutterOpeningMs = openingMs;
               return DRV_SUCCESS;
             });
}

int SimAndorSdk::SetADChannel(int32_t channel) {
  return Run(Sig("SetADChannel", channel), Need::Idle, [&](Camera* cam) {
    if (!InRange(channel, 0, static_cast<int>(cam->model.channelBitDepths.size()) - 1))
      return DRV_P1INVALID;
    // Amplifier and speed are not changed, so SetHSSpeed has to follow to choose a pair that this
    // channel really has.
    cam->state.adChannel = channel;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetHSSpeed(int32_t amplifier, int32_t index) {
  return Run(Sig("SetHSSpeed", amplifier, index), Need::Idle, [&](Camera* cam) {
    // The allowed speeds depend on the channel set before. In the iXon model amplifier 0 has four
    // speeds on channel 0 but only one on channel 1, so index 2 passes or fails by the order of
    // the calls.
    const auto& perAmp = cam->model.hsSpeeds.at(static_cast<size_t>(cam->state.adChannel));
    if (!InRange(amplifier, 0, std::min<int>(cam->model.amplifiers, perAmp.size()) - 1))
      return DRV_P1INVALID;
    if (!InRange(index, 0, static_cast<int>(perAmp[static_cast<size_t>(amplifier)].size()) - 1))
      return DRV_P2INVALID;
    // Amplifier and speed are stored together, after both were checked, so they match each other
    // and the current channel.
    cam->state.amplifier = amplifier;
    cam->state.hsSpeed = index;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetVSSpeed(int32_t index) {
  return Run(Sig("SetVSSpeed", index), Need::Idle, [&](Camera* cam) {
    if (!InRange(index, 0, static_cast<int>(cam->model.vsSpeeds.size()) - 1)) return DRV_P1INVALID;
    // Changes the row shift part of the read-out time, and with it the image period of the next
    // acquisition.
    cam->state.vsSpeed = index;
    return DRV_SUCCESS;
  });
}

// Accepted while images are being taken, unlike most of the set-up calls.
int SimAndorSdk::SetFanMode(int32_t mode) {
  return Run(Sig("SetFanMode", mode), Need::Ready, [&](Camera* cam) {
    if (!InRange(mode, 0, 2)) return DRV_P1INVALID;
    cam->state.fanMode = mode;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetEMGainMode(int32_t mode) {
  return Run(Sig("SetEMGainMode", mode), Need::Idle, [&](Camera* cam) {
    if (!cam->model.emGain) return DRV_NOT_AVAILABLE;
    if (!InRange(mode, 0, 3)) return DRV_P1INVALID;
    // Stored without effect on the gain value, which SetEMCCDGain and the test control set.
    cam->state.emGainMode = mode;
    return DRV_SUCCESS;
  });
}

// Returns what the camera holds now, which may differ from the last SetEMCCDGain if a test changed
// it with SetEMCCDGainNow.
int SimAndorSdk::GetEMCCDGain(int32_t* gain) {
  return Run(Sig("GetEMCCDGain"), Need::Ready, [&](Camera* cam) {
    if (!cam->model.emGain) return DRV_NOT_AVAILABLE;
    if (!gain) return DRV_P1INVALID;
    *gain = cam->state.emGain;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetEMCCDGain(int32_t gain) {
  return Run(Sig("SetEMCCDGain", gain), Need::Idle, [&](Camera* cam) {
    if (!cam->model.emGain) return DRV_NOT_AVAILABLE;
    // 0 switches the gain off; anything else must be in the camera's range.
    if (gain != 0 && !InRange(gain, cam->model.emGainLow, cam->model.emGainHigh))
      return DRV_P1INVALID;
    cam->state.emGain = gain;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetFrameTransferMode(int32_t mode) {
  return Run(Sig("SetFrameTransferMode", mode), Need::Idle, [&](Camera* cam) {
    if (mode != 0 && mode != 1) return DRV_P1INVALID;
    // Recorded only: the simulated read-out time is the same in both modes.
    cam->state.frameTransfer = mode;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SelectOutputAmplifier(int32_t amplifier) {
  return Run(Sig("SelectOutputAmplifier", amplifier), Need::Ready, [&](Camera* cam) {
    if (!InRange(amplifier, 0, cam->model.amplifiers - 1)) return DRV_P1INVALID;
    // Kept apart from the amplifier used for reading out, which SetHSSpeed sets, so this call does
    // not change the image timing.
    cam->state.gainQueryAmplifier = amplifier;
    return DRV_SUCCESS;
  });
}

// ---- Cooling ----

int SimAndorSdk::SetCoolerMode(int32_t mode) {
  return Run(Sig("SetCoolerMode", mode), Need::Ready, [&](Camera* cam) {
    if (mode != 0 && mode != 1) return DRV_P1INVALID;
    // Stored only: ShutDown switches the cooler off in either mode.
    cam->state.coolerMode = mode;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::SetTemperature(int32_t celsius) {
  return Run(Sig("SetTemperature", celsius), Need::Ready, [&](Camera* cam) {
    if (!InRange(celsius, cam->model.tempMin, cam->model.tempMax)) return DRV_P1INVALID;
    // A new set-point has not been reached yet, so being away from it must not read as drift.
    // Repeating the same value keeps that memory.
    if (celsius != cam->state.setpoint) cam->wasStabilised = false;
    cam->state.setpoint = celsius;
    // Makes the next update judge the band again with the new set-point and restart the time held
    // there, even when the value is unchanged.
    cam->nearSetpoint = false;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::CoolerON() {
  return Run(Sig("CoolerON"), Need::Ready, [&](Camera* cam) {
    // Only a real switch from off to on forgets the earlier stability. A repeated call leaves a
    // stable camera stable.
    if (!cam->state.coolerOn) cam->wasStabilised = false;
    cam->state.coolerOn = true;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::CoolerOFF() {
  return Run(Sig("CoolerOFF"), Need::Ready, [&](Camera* cam) {
    cam->state.coolerOn = false;
    // Both marks are cleared, so switching on again must reach the set-point and hold it anew.
    cam->nearSetpoint = false;
    cam->wasStabilised = false;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetTemperatureF(float* celsius) {
  // Needs an idle camera: during an acquisition the answer is DRV_ACQUIRING and no reading is
  // written.
  return Run(Sig("GetTemperatureF"), Need::Idle, [&](Camera* cam) {
    if (!celsius) return DRV_P1INVALID;
    return TemperatureStatus(*cam, platform::GetClock().SteadyNow(), *celsius);
  });
}

// Turns the temperature history into the library's status code. It expects an updated camera, and
// gives the reading along with each status. The usual path is off, not reached, not stabilised,
// then stabilised with drift at intervals.
int SimAndorSdk::TemperatureStatus(Camera& cam, platform::SteadyTime now, float& reading) {
  const auto& m = cam.model;
  reading = static_cast<float>(cam.state.temperature);
  if (!cam.state.coolerOn) return DRV_TEMP_OFF;
  // Away from the set-point: not there yet, or there once and gone since.
  if (!cam.nearSetpoint) return cam.wasStabilised ? DRV_TEMP_DRIFT : DRV_TEMP_NOT_REACHED;
  // Time since the camera became stable, negative while it is still settling.
  const double held = Seconds(now - cam.nearSince) - m.stabiliseSeconds;
  if (held < 0) return DRV_TEMP_NOT_STABILIZED;
  cam.wasStabilised = true;
  // Stable and drifting phases repeat from the moment of stability. With 120 seconds between
  // drifts and 10 seconds of drift, the cycle is 130 seconds: held for 125 gives drift, held for
  // 135 leaves 5 and is stable again.
  if (m.driftEverySeconds > 0 &&
      std::fmod(held, m.driftEverySeconds + m.driftSeconds) >= m.driftEverySeconds) {
    // The shift is applied to the reading alone, so the simulated sensor stays at its temperature
    // and the drift ends by itself.
    reading = static_cast<float>(cam.state.temperature + m.driftDegrees);
    return DRV_TEMP_DRIFT;
  }
  return DRV_TEMP_STABILIZED;
}

// ---- Acquisition ----

int SimAndorSdk::GetStatus(int32_t* status) {
  return Run(Sig("GetStatus"), Need::Ready, [&](Camera* cam) {
    if (!status) return DRV_P1INVALID;
    *status = cam->running ? DRV_ACQUIRING : DRV_IDLE;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::StartAcquisition() {
  return Run(Sig("StartAcquisition"), Need::Idle, [&](Camera* cam) {
    const auto& s = cam->state;
    cam->mode = s.acquisitionMode;
    // Run till abort plans the largest int, which keeps the comparison with the count the same for
    // all modes.
    cam->planned = s.acquisitionMode == kAcquireKineticSeries  ? s.kinetics
                   : s.acquisitionMode == kAcquireRunTillAbort ? INT_MAX
                                                               : 1;
    // The size is fixed here from area and binning, so a later SetImage does not alter images
    // already taken. Columns 1 to 1024 with a bin of 2 give a width of 512.
    cam->width = (s.hend - s.hstart + 1) / s.hbin;
    cam->height = (s.vend - s.vstart + 1) / s.vbin;
    // Exposure and read-out follow each other without overlap: 100 ms of exposure with 20 ms of
    // read-out gives an image every 120 ms.
    const double periodMs = s.exposureSeconds * 1000.0 + ReadoutMs(*cam);
    cam->period = std::chrono::duration_cast<platform::Duration>(
        std::chrono::duration<double, std::milli>(periodMs));
    cam->started = platform::GetClock().SteadyNow();
    cam->running = true;
    cam->haveData = false;
    // All counters restart together, as they number images from the start of the acquisition. One
    // left over from a longer run would hide the new images.
    cam->taken = cam->fetched = cam->recentFetched = cam->waited = 0;
    // Ends waits that began under the previous acquisition, so they do not report images of this
    // one as time runs on.
    ++m_generation;
    m_changed.notify_all();
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::AbortAcquisition() {
  return Run(Sig("AbortAcquisition"), Need::Ready, [&](Camera* cam) {
    // An acquisition that finished by itself also ends here, because the update before the body
    // has already made it idle. Callers have to expect DRV_IDLE as a normal answer.
    if (!cam->running) return DRV_IDLE;
    // The count stays, so images finished before the abort can still be fetched.
    cam->running = false;
    ++m_generation;
    m_changed.notify_all();
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::QueryReadoutTime(float* seconds) {
  // Computed from the current set-up without the exposure, so it can be asked before starting.
  return Run(Sig("QueryReadoutTime"), Need::Ready, [&](Camera* cam) {
    if (!seconds) return DRV_P1INVALID;
    *seconds = static_cast<float>(ReadoutMs(*cam) / 1000.0);
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::QueryImageRange(int32_t* first, int32_t* last) {
  return Run(Sig("QueryImageRange"), Need::Ready, [&](Camera* cam) {
    if (!first) return DRV_P1INVALID;
    if (!last) return DRV_P2INVALID;
    // The range is what the ring still holds, read or not, and asking does not change it. With 12
    // images taken and a ring of 10 it is 3 to 12.
    if (cam->taken == 0) return DRV_NO_NEW_DATA;
    *first = std::max(1, cam->taken - cam->model.ringSize + 1);
    *last = cam->taken;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::QueryNewImages(int32_t* first, int32_t* last) {
  return Run(Sig("QueryNewImages"), Need::Ready, [&](Camera* cam) {
    if (!first || !last) return DRV_P1INVALID;
    // Images that dropped out of the ring are lost.
    cam->fetched = std::max(cam->fetched, cam->taken - cam->model.ringSize);
    if (cam->fetched >= cam->taken) return DRV_NO_NEW_DATA;
    *first = cam->fetched + 1;
    *last = cam->taken;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::WaitForImage(int32_t timeoutMs) {
  // Takes a lock that the condition variable can release, which Run does not offer. The call is
  // still recorded and can still be made to fail.
  std::unique_lock lock(m_lock);
  if (int f = Enter(Sig("WaitForImage", timeoutMs))) return f;
  Camera* cam;
  if (int rc = Ready(cam); rc != DRV_SUCCESS) return rc;
  auto& clock = platform::GetClock();
  // A negative time limit counts as zero: the camera is checked once and the call returns.
  const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(std::max(0, timeoutMs));
  // Generation and camera index are remembered, since other threads may start, stop or select
  // another camera while this one sleeps. The wait stays with the camera it began on.
  const uint64_t generation = m_generation;
  const int index = m_current;
  for (;;) {
    Camera& c = m_cameras[static_cast<size_t>(index)];
    Update(c);
    // One success covers all images finished since the last wait. If three arrived in between, the
    // next call waits for a fourth, so callers should fetch everything that is new.
    if (c.taken > c.waited) {
      c.waited = c.taken;
      return DRV_SUCCESS;
    }
    const auto now = clock.SteadyNow();
    // Tested after the image check, so an image that became due exactly at the time limit, or
    // before an abort, is still reported.
    if (now >= deadline || generation != m_generation) return DRV_NO_NEW_DATA;
    auto until = deadline;
    // No thread signals a finished image, so the sleep ends when the next one is due: with 2 taken
    // and a period of 100 ms, 300 ms after the start.
    if (c.running) until = std::min(until, c.started + c.period * (c.taken + 1));
    // At least a microsecond, so that the wait does not get a zero or negative time when the image
    // is due just now.
    const auto remaining = std::max(until - now, platform::Duration(std::chrono::microseconds(1)));
    // The clock converts its own duration for the condition variable, which waits in real time.
    // Waking early is harmless, since the loop checks everything again.
    m_changed.wait_for(lock, clock.ToReal(remaining));
  }
}

int SimAndorSdk::GetAcquiredData16(uint16_t* buffer, uint32_t size) {
  // Returns the whole series at once, so the acquisition must be over. GetOldestImage16 and
  // GetImages16 also work while it runs.
  return Run(Sig("GetAcquiredData16", static_cast<int>(size)), Need::Idle, [&](Camera* cam) {
    if (!cam->haveData) return DRV_NO_NEW_DATA;
    if (!buffer) return DRV_P1INVALID;
    const auto pixels = static_cast<uint32_t>(Pixels(*cam));
    // The size must match the images really taken, not those planned. After an abort at 3 images
    // of 1024 by 512, exactly 1572864 values are expected.
    if (size != pixels * static_cast<uint32_t>(cam->taken)) return DRV_P2INVALID;
    for (int i = 0; i < cam->taken; ++i)
      FillImage(*cam, i, buffer + static_cast<size_t>(i) * pixels);
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetOldestImage16(uint16_t* buffer, uint32_t size) {
  return Run(Sig("GetOldestImage16", static_cast<int>(size)), Need::Ready, [&](Camera* cam) {
    if (!buffer) return DRV_P1INVALID;
    if (size != static_cast<uint32_t>(Pixels(*cam))) return DRV_P2INVALID;
    // Skips images that the ring no longer holds. With 12 taken, none fetched and a ring of 10,
    // the mark moves to 2 and the next image given is number 3.
    cam->fetched = std::max(cam->fetched, cam->taken - cam->model.ringSize);
    if (cam->fetched >= cam->taken) return DRV_NO_NEW_DATA;
    // The number already fetched is also the zero-based frame of the next one, so it is used
    // before it is increased.
    FillImage(*cam, cam->fetched, buffer);
    ++cam->fetched;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetImages16(int32_t first, int32_t last, uint16_t* buffer, uint32_t size,
                             int32_t* validFirst, int32_t* validLast) {
  return Run(Sig("GetImages16", first, last, static_cast<int>(size)), Need::Ready,
             [&](Camera* cam) {
               if (cam->taken == 0) return DRV_NO_NEW_DATA;
               // The first image the ring still holds, counted from 1. A request that begins
               // before it, ends after the newest or is reversed is refused as a whole.
               const int oldest = std::max(1, cam->taken - cam->model.ringSize + 1);
               if (first < oldest || last > cam->taken || first > last) return DRV_GENERAL_ERRORS;
               if (!buffer) return DRV_P3INVALID;
               const auto pixels = static_cast<uint32_t>(Pixels(*cam));
               if (size != pixels * static_cast<uint32_t>(last - first + 1)) return DRV_P4INVALID;
               // Image numbers count from 1 and frames from 0, hence the n - 1. Images 3 to 5 fill
               // the buffer as frames 2, 3 and 4.
               for (int n = first; n <= last; ++n)
                 FillImage(*cam, n - 1, buffer + static_cast<size_t>(n - first) * pixels);
               if (validFirst) *validFirst = first;
               if (validLast) *validLast = last;
               // Moves the mark to the last image read, and not back if older ones are read again.
               // Unread images before first count as fetched too.
               cam->fetched = std::max(cam->fetched, last);
               return DRV_SUCCESS;
             });
}

// The ring size is fixed by the model and does not vary with the image size.
int SimAndorSdk::GetSizeOfCircularBuffer(int32_t* images) {
  return Run(Sig("GetSizeOfCircularBuffer"), Need::Ready, [&](Camera* cam) {
    if (!images) return DRV_P1INVALID;
    *images = cam->model.ringSize;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetTotalNumberImagesAcquired(int32_t* images) {
  return Run(Sig("GetTotalNumberImagesAcquired"), Need::Ready, [&](Camera* cam) {
    if (!images) return DRV_P1INVALID;
    *images = cam->taken;
    return DRV_SUCCESS;
  });
}

int SimAndorSdk::GetMostRecentImage16(uint16_t* buffer, uint32_t size) {
  return Run(Sig("GetMostRecentImage16", static_cast<int>(size)), Need::Ready, [&](Camera* cam) {
    if (!buffer) return DRV_P1INVALID;
    if (size != static_cast<uint32_t>(Pixels(*cam))) return DRV_P2INVALID;
    // Each image is given at most once by this call, so polling faster than the camera returns no
    // new data between images.
    if (cam->taken == 0 || cam->taken == cam->recentFetched) return DRV_NO_NEW_DATA;
    FillImage(*cam, cam->taken - 1, buffer);
    cam->recentFetched = cam->taken;
    // Older unread images are given up: GetOldestImage16 continues with the image after this one.
    cam->fetched = std::max(cam->fetched, cam->taken);
    return DRV_SUCCESS;
  });
}

}  // namespace andor
