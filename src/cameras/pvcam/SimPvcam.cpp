/*
 * Plays the part of the PVCAM library in memory, so that camera code can run, and be made to fail,
 * without hardware. Calls on an open camera take the one lock, count themselves for fault
 * injection, check that the library is initialized and look the camera up by handle before they
 * act. A client initializes, opens a camera by name, chooses port, speed and gain, sets up a
 * region and starts. The start spawns a thread in Run, which paces the frames, writes them into
 * the caller's buffer, queues their records and calls the callback. Stopping, closing and
 * uninitializing go through StopRun, which ends that thread.
 */
#include "cameras/pvcam/SimPvcam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cameras/simulated/SimPattern.h"
#include "platform/Clock.h"

namespace pvcam {

namespace {

// The last error of the calling thread, as the library keeps it.
thread_local int16_t t_lastError = 0;

// Cuts the text to fit and always ends it with a zero: "Normal" with a capacity of 4 becomes
// "Nor". A null buffer or a capacity of 0 writes nothing.
void PutText(char* out, size_t capacity, const std::string& text) {
  if (!out || capacity == 0) return;
  std::snprintf(out, capacity, "%s", text.c_str());
}

// Writes `v` as a value of `type`.
void PutNumber(void* out, uint16_t type, double v) {
  // The caller's variable must be as wide as `type` says, since the value is stored through a cast
  // pointer. Fractions are dropped for the integer types: 153.6 stored as TYPE_UNS32 is 153.
  switch (type) {
    case TYPE_INT16:
      *static_cast<int16_t*>(out) = static_cast<int16_t>(v);
      break;
    case TYPE_INT32:
    case TYPE_ENUM:
      *static_cast<int32_t*>(out) = static_cast<int32_t>(v);
      break;
    case TYPE_FLT64:
      *static_cast<double*>(out) = v;
      break;
    case TYPE_UNS8:
      *static_cast<uint8_t*>(out) = static_cast<uint8_t>(v);
      break;
    case TYPE_UNS32:
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(v);
      break;
    case TYPE_INT64:
      *static_cast<int64_t*>(out) = static_cast<int64_t>(v);
      break;
    case TYPE_UNS64:
      *static_cast<uint64_t*>(out) = static_cast<uint64_t>(v);
      break;
    default:  // uns16, boolean
      *static_cast<uint16_t*>(out) = static_cast<uint16_t>(v);
      break;
  }
}

// Returns a double, which holds 16-bit and 32-bit integers exactly, so that pl_set_param can check
// the range before it narrows the value to a field's type.
double GetNumber(const void* in, uint16_t type) {
  switch (type) {
    case TYPE_INT16:
      return *static_cast<const int16_t*>(in);
    case TYPE_INT32:
    case TYPE_ENUM:
      return *static_cast<const int32_t*>(in);
    case TYPE_FLT64:
      return *static_cast<const double*>(in);
    case TYPE_UNS32:
      return *static_cast<const uint32_t*>(in);
    default:
      return *static_cast<const uint16_t*>(in);
  }
}

}  // namespace

// What one parameter answers at this moment. Describe fills it anew for each call, so nothing in
// it outlives the call or needs to be kept in step with the camera.
struct SimPvcam::Attr {
  bool available = false;
  uint16_t access = ACC_READ_ONLY;
  uint16_t type = TYPE_INT16;       // what ATTR_TYPE answers
  uint16_t valueType = TYPE_INT16;  // what the values are written as
  uint32_t count = 0;
  double min = 0, max = 0, increment = 0, current = 0;
  std::string text;
  // Enumerations: value and text per index.
  std::vector<std::pair<int32_t, std::string>> items;
};

// One camera's configuration and state, guarded by m_lock. The cameras are held by unique_ptr, so
// the Cam pointer that a running thread keeps stays valid when AddCamera makes the vector grow.
struct SimPvcam::Cam {
  // `config` must stay declared before `cooling`: members are initialized in declaration order,
  // and the cooling model reads the configuration that was just moved in.
  explicit Cam(SimPvcamCamera c)
      : config(std::move(c)), cooling(config.ambient, config.coolingSeconds) {
    cooling.SetLowestReachable(config.lowestReachable);
    // The configuration is in hundredths of a degree and the cooling model in degrees: -2000
    // becomes -20.0.
    cooling.SetTarget(config.setpoint / 100.0);
  }
  SimPvcamCamera config;
  simulated::SimCooling cooling;
  int16_t handle = 0;  // 0 while closed
  size_t port = 0;     // position in the port table
  int16_t speed = 0;
  int16_t gain = 1;
  int32_t pmode = PMODE_NORMAL;
  int16_t setpoint = 0;
  std::vector<std::pair<uint32_t, int64_t>> writes;
  // Set-up.
  bool setUp = false;
  // Says which set-up was done last, and so which start call will accept it.
  bool sequence = false;
  rgn_type region;
  // Frames in a sequence; 0 after a continuous set-up.
  uint32_t count = 0;
  uint32_t exposureMs = 0;
  uint32_t frameBytes = 0;
  int16_t bufferMode = 0;
  // Microseconds, computed by the set-up calls. It paces the frames in Run and is what
  // PARAM_READOUT_TIME answers.
  double readoutUs = 0.0;
  // Running acquisition.
  PvcamCallback callback = nullptr;
  void* context = nullptr;
  bool running = false;
  // Raised by each start and by StopRun. A thread keeps the number it was started with and ends
  // once the two differ, so an old thread cannot carry on in a newer run.
  int generation = 0;
  std::thread thread;
  uint8_t* buffer = nullptr;
  uint32_t announced = 0;
  // Frames the buffer holds: the count of a sequence, or the whole frames that fit in a continuous
  // ring.
  int ringFrames = 0;
  int produced = 0;
  // Unlocks in this run. `produced` minus this is what the no-overwrite mode compares with the
  // size of the ring.
  int unlocked = 0;
  std::deque<std::pair<int, FRAME_INFO>> frames;  // slot, info; oldest first
  // Slot of the newest frame, -1 until the first one is written.
  int latest = -1;

  // Needs `port` and `speed` to be valid positions, as it does no check of its own. The code that
  // changes the port therefore sets the speed back to 0 before calling this.
  const SimPvcamSpeed& Speed() const { return config.ports[port].speeds[speed]; }
};

std::shared_ptr<SimPvcam> SimPvcam::CreateDefault() {
  auto sim = std::make_shared<SimPvcam>();
  sim->AddCamera(SimPvcamCamera{});
  sim->AddCamera(SmallCamera());
  return sim;
}

SimPvcamCamera SimPvcam::SmallCamera() {
  SimPvcamCamera c;
  c.name = "PMSim1";
  c.chip = "SimChip32";
  c.width = 32;
  c.height = 32;
  c.frameCapableAvailable = false;
  c.gainNames = false;
  // One port with one speed: 100 ns per pixel, 14 bits, gains 1 to 2 in steps of 1, and an empty
  // list of gain names.
  c.ports = {{0, "Normal", {{100, 14, 1, 2, 1, {}}}}};
  c.binnings.clear();
  c.setpoint = -1000;
  return c;
}

SimPvcam::SimPvcam() = default;

SimPvcam::~SimPvcam() {
  // The threads use m_lock, m_cv and their Cam, so they have to be stopped before the members are
  // destroyed. Destroying a std::thread that is still joinable would also terminate the program.
  std::unique_lock lock(m_lock);
  for (auto& c : m_cams) StopRun(*c, lock);
}

// --- set-up and observation

void SimPvcam::AddCamera(SimPvcamCamera camera) {
  std::lock_guard lock(m_lock);
  m_cams.push_back(std::make_unique<Cam>(std::move(camera)));
}

// Changes just what HasFunction answers. The method of that name still works if it is called.
void SimPvcam::RemoveFunction(const std::string& name) {
  std::lock_guard lock(m_lock);
  m_missing.push_back(name);
}

void SimPvcam::FailNthCall(PvcamFn fn, int n, int16_t code) {
  std::lock_guard lock(m_lock);
  m_faults.FailNth(static_cast<int>(fn), n, code);
}

void SimPvcam::FailAlways(PvcamFn fn, int16_t code) {
  std::lock_guard lock(m_lock);
  m_faults.FailAlways(static_cast<int>(fn), code);
}

void SimPvcam::FailParam(uint32_t param, int16_t attr) {
  std::lock_guard lock(m_lock);
  m_paramFaults.emplace_back(param, attr);
}

// Clears injected failures only. Overridden parameters, the invalid temperature, the frame limit
// and removed functions stay as they were set.
void SimPvcam::ClearFaults() {
  std::lock_guard lock(m_lock);
  m_faults.Clear();
  m_paramFaults.clear();
}

void SimPvcam::OverrideParam(uint32_t param, std::optional<bool> available,
                             std::optional<uint16_t> access, std::optional<uint16_t> type) {
  std::lock_guard lock(m_lock);
  // Replaces an earlier override of the parameter as a whole. An empty optional leaves that answer
  // to the camera, so passing three empty ones undoes the override.
  m_overrides[param] = Override{available, access, type};
}

void SimPvcam::SetInvalidTemperature(bool on) {
  std::lock_guard lock(m_lock);
  m_invalidTemperature = on;
}

void SimPvcam::WithholdFramesAfter(int frames) {
  std::lock_guard lock(m_lock);
  m_withholdAfter = frames;
  // Wakes a thread that is holding back its frames, so that a raised or removed limit takes effect
  // at once.
  m_cv.notify_all();
}

int SimPvcam::Calls(PvcamFn fn) {
  std::lock_guard lock(m_lock);
  return m_faults.Calls(static_cast<int>(fn));
}

bool SimPvcam::IsInitialized() {
  std::lock_guard lock(m_lock);
  return m_initialized;
}

// Written as a statement: SIM_OBSERVE(expr, none);
#define SIM_OBSERVE(expr, none) \
  std::lock_guard lock(m_lock); \
  Cam* c = FindByName(name);    \
  return c ? (expr) : (none)

bool SimPvcam::IsOpen(const std::string& name) {
  SIM_OBSERVE(c->handle != 0, false);
}
bool SimPvcam::IsRunning(const std::string& name) {
  SIM_OBSERVE(c->running, false);
}
bool SimPvcam::IsCallbackRegistered(const std::string& name) {
  SIM_OBSERVE(c->callback != nullptr, false);
}
uint32_t SimPvcam::AnnouncedBytes(const std::string& name) {
  SIM_OBSERVE(c->announced, 0u);
}
int16_t SimPvcam::BufferMode(const std::string& name) {
  SIM_OBSERVE(c->bufferMode, int16_t{0});
}
int SimPvcam::FramesProduced(const std::string& name) {
  SIM_OBSERVE(c->produced, 0);
}
std::vector<std::pair<uint32_t, int64_t>> SimPvcam::Writes(const std::string& name) {
  SIM_OBSERVE(c->writes, (std::vector<std::pair<uint32_t, int64_t>>{}));
}
int16_t SimPvcam::SetpointHundredths(const std::string& name) {
  SIM_OBSERVE(c->setpoint, int16_t{0});
}
double SimPvcam::SensorTemperature(const std::string& name) {
  // Reads the cooling model itself, so it gives the true value even while SetInvalidTemperature
  // makes PARAM_TEMP answer 0x7FFF.
  SIM_OBSERVE(c->cooling.Temperature(), 0.0);
}

#undef SIM_OBSERVE

int SimPvcam::FrameInfoRecords() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(m_frameRecords.size());
}

// --- helpers

rs_bool SimPvcam::Fail(int16_t code) {
  // The code is kept per thread, so pl_error_code has to be called on the thread whose call
  // failed.
  t_lastError = code;
  return PV_FAIL;
}

// Expects m_lock to be held, since it changes the shared call counters.
bool SimPvcam::Enter(PvcamFn fn) {
  if (auto code = m_faults.OnCall(static_cast<int>(fn))) {
    t_lastError = static_cast<int16_t>(*code);
    return false;
  }
  return true;
}

SimPvcam::Cam* SimPvcam::Find(int16_t hcam) {
  // 0 marks a closed camera, so without this test a handle of 0 would match the first camera that
  // is not open.
  if (hcam == 0) return nullptr;
  for (auto& c : m_cams)
    if (c->handle == hcam) return c.get();
  return nullptr;
}

SimPvcam::Cam* SimPvcam::FindByName(const std::string& name) {
  for (auto& c : m_cams)
    if (c->config.name == name) return c.get();
  return nullptr;
}

// Opens the body of a library call and leaves `lock` held in it. The call is counted and an
// injected failure returned before the initialization check, so a fault also shows on a library
// that is not initialized. Only pl_pvcam_init may pass that check beforehand.
#define SIM_ENTER(fn)                      \
  std::unique_lock lock(m_lock);           \
  if (!Enter(PvcamFn::fn)) return PV_FAIL; \
  if (!m_initialized && PvcamFn::fn != PvcamFn::PvcamInit) return Fail(kSimErrNotInitialized);

// For calls on an open camera: needs a parameter named `hcam` and leaves `c` pointing at its Cam.
// A handle whose camera has been closed fails here, because closing sets the camera's handle to 0.
#define SIM_CAMERA(fn) \
  SIM_ENTER(fn)        \
  Cam* c = Find(hcam); \
  if (!c) return Fail(kSimErrBadHandle);

// Works out one parameter from the configuration and the current selection, so a changed port,
// speed or gain shows in the next read without further bookkeeping. Returns false for a parameter
// it does not know. One that is known but absent returns true with `available` false. The caller
// must hold m_lock.
bool SimPvcam::Describe(Cam& c, uint32_t param, Attr& a) {
  const SimPvcamCamera& k = c.config;
  const SimPvcamSpeed& s = c.Speed();
  a = Attr{};
  a.available = true;
  a.valueType = ParamIdType(param);
  switch (param) {
    case PARAM_DD_VERSION:
      a.current = k.ddVersion;
      break;
    case PARAM_CHIP_NAME:
      a.text = k.chip;
      break;
    case PARAM_SER_SIZE:
      a.current = a.max = k.width;
      break;
    case PARAM_PAR_SIZE:
      a.current = a.max = k.height;
      break;
    case PARAM_TEMP:
      // Rounded rather than cut, as hundredths seldom come out exact in a double: -19.999 degrees
      // answers -2000, not -1999.
      a.current = m_invalidTemperature ? 0x7FFF : std::lround(c.cooling.Temperature() * 100.0);
      break;
    case PARAM_TEMP_SETPOINT:
      a.access = ACC_READ_WRITE;
      a.min = k.setpointMin;
      a.max = k.setpointMax;
      a.increment = 1;
      a.current = c.setpoint;
      break;
    case PARAM_CAM_FW_VERSION:
      a.current = k.firmware;
      break;
    case PARAM_FRAME_CAPABLE:
      a.available = k.frameCapableAvailable;
      a.current = k.frameCapable ? 1 : 0;
      break;
    case PARAM_PMODE:
      a.access = ACC_READ_WRITE;
      a.items = {{PMODE_NORMAL, "Normal"}};
      // Frame transfer is offered only if the camera both has the capability parameter and answers
      // yes to it. pl_set_param checks a new mode against this same list.
      if (k.frameCapableAvailable && k.frameCapable)
        a.items.emplace_back(PMODE_FT, "Frame Transfer");
      a.current = c.pmode;
      break;
    case PARAM_SMART_STREAM_MODE:
      a.available = k.smartStream;
      a.access = ACC_READ_WRITE;
      break;
    case PARAM_READOUT_PORT:
      a.access = ACC_READ_WRITE;
      for (const auto& p : k.ports) a.items.emplace_back(p.value, p.text);
      a.current = k.ports[c.port].value;
      break;
    case PARAM_SPDTAB_INDEX:
      a.access = ACC_READ_WRITE;
      a.count = static_cast<uint32_t>(k.ports[c.port].speeds.size());
      // The highest index, not the number of entries: three speeds give a count of 3 and a maximum
      // of 2. The test for 0 keeps the unsigned subtraction from wrapping.
      a.max = a.count ? a.count - 1 : 0;
      a.increment = 1;
      a.current = c.speed;
      break;
    case PARAM_PIX_TIME:
      a.current = s.pixTimeNs;
      break;
    case PARAM_BIT_DEPTH:
      a.current = s.bitDepth;
      break;
    case PARAM_GAIN_INDEX:
      a.access = ACC_READ_WRITE;
      a.min = s.gainMin;
      a.max = s.gainMax;
      a.increment = s.gainIncrement;
      a.current = c.gain;
      break;
    case PARAM_GAIN_NAME: {
      a.available = k.gainNames;
      // With gains from 1, gain 2 is index 1, "Medium" in the default port. A gain below the
      // minimum would wrap to a huge index, which is why the choice below compares the gain with
      // gainMin first.
      const size_t i = static_cast<size_t>(c.gain - s.gainMin);
      char text[32];
      std::snprintf(text, sizeof text, "Gain %d", c.gain);
      a.text = c.gain >= s.gainMin && i < s.gainNames.size() ? s.gainNames[i] : text;
      break;
    }
    case PARAM_BINNING_PAR:
    case PARAM_BINNING_SER:
      a.available = !k.binnings.empty();
      for (const auto& b : k.binnings)
        a.items.emplace_back(param == PARAM_BINNING_PAR ? b.parallel : b.serial, b.text);
      break;
    case PARAM_READOUT_TIME:
      // Replaces the type taken from the parameter's id with the one configured for the camera, so
      // that ATTR_TYPE and the width of the value written agree.
      a.valueType = k.readoutTimeType;
      a.current = c.readoutUs;
      break;
    default:
      return false;
  }
  a.type = a.valueType;
  if (!a.items.empty()) a.count = static_cast<uint32_t>(a.items.size());
  if (a.type == TYPE_ENUM && a.items.empty() && !a.available) a.count = 0;
  // Applied last, so an override wins over what the camera says. An overridden type changes the
  // answer to ATTR_TYPE alone; values are still read and written as `valueType`.
  auto o = m_overrides.find(param);
  if (o != m_overrides.end()) {
    if (o->second.available) a.available = *o->second.available;
    if (o->second.access) a.access = *o->second.access;
    if (o->second.type) a.type = *o->second.type;
  }
  return true;
}

// --- library and cameras

bool SimPvcam::HasFunction(std::string_view name) {
  std::lock_guard lock(m_lock);
  return std::find(m_missing.begin(), m_missing.end(), name) == m_missing.end();
}

rs_bool SimPvcam::pl_pvcam_init() {
  // The library is initialized once: a second call before pl_pvcam_uninit is refused as busy.
  SIM_ENTER(PvcamInit)
  if (m_initialized) return Fail(kSimErrBusy);
  m_initialized = true;
  return PV_OK;
}

rs_bool SimPvcam::pl_pvcam_uninit() {
  SIM_ENTER(PvcamUninit)
  for (auto& c : m_cams) {
    // The thread is stopped before the handle and callback are cleared, because it reads both
    // while it produces a frame.
    StopRun(*c, lock);
    c->handle = 0;
    c->callback = nullptr;
  }
  m_initialized = false;
  return PV_OK;
}

rs_bool SimPvcam::pl_cam_get_total(int16_t* total) {
  SIM_ENTER(CamGetTotal)
  *total = static_cast<int16_t>(m_cams.size());
  return PV_OK;
}

rs_bool SimPvcam::pl_cam_get_name(int16_t index, char* name) {
  SIM_ENTER(CamGetName)
  if (index < 0 || static_cast<size_t>(index) >= m_cams.size()) return Fail(kSimErrNoSuchCamera);
  PutText(name, kCameraNameLength, m_cams[static_cast<size_t>(index)]->config.name);
  return PV_OK;
}

rs_bool SimPvcam::pl_cam_open(const char* name, int16_t* hcam, int16_t mode) {
  SIM_ENTER(CamOpen)
  Cam* c = name ? FindByName(name) : nullptr;
  if (!c) return Fail(kSimErrNoSuchCamera);
  // Only an exclusive open is accepted, and a camera that is already open is refused below as
  // busy.
  if (!c->config.opens || mode != OPEN_EXCLUSIVE) return Fail(kSimErrCannotOpen);
  if (c->handle != 0) return Fail(kSimErrBusy);
  c->handle = m_nextHandle++;
  // Keeps handles positive after the 16-bit counter runs past 32767, as 0 stands for a closed
  // camera. Numbering then starts at 1 again.
  if (m_nextHandle <= 0) m_nextHandle = 1;
  c->port = 0;
  c->speed = 0;
  // Speed() looks in the tables with the port and speed just reset, so this has to follow them.
  c->gain = c->Speed().gainMin;
  c->setpoint = c->config.setpoint;
  // A set-up does not carry over from an earlier open; both start calls refuse until a new one is
  // made.
  c->setUp = false;
  *hcam = c->handle;
  return PV_OK;
}

rs_bool SimPvcam::pl_cam_close(int16_t hcam) {
  SIM_CAMERA(CamClose)
  StopRun(*c, lock);
  c->callback = nullptr;
  c->handle = 0;
  return PV_OK;
}

rs_bool SimPvcam::pl_cam_check(int16_t hcam) {
  SIM_CAMERA(CamCheck)
  return PV_OK;
}

// --- parameters

rs_bool SimPvcam::pl_get_param(int16_t hcam, uint32_t param, int16_t attr, void* value) {
  SIM_CAMERA(GetParam)
  for (const auto& f : m_paramFaults)
    if (f.first == param && f.second == attr) return Fail(kSimErrInjected);
  Attr a;
  if (!value || !Describe(*c, param, a)) return Fail(kSimErrParamNotAvailable);
  // Answered before the availability check below, so a client can ask about an absent parameter
  // and get 0 instead of an error.
  if (attr == ATTR_AVAIL) {
    *static_cast<rs_bool*>(value) = a.available ? 1 : 0;
    return PV_OK;
  }
  if (!a.available) return Fail(kSimErrParamNotAvailable);
  switch (attr) {
    case ATTR_ACCESS:
      *static_cast<uint16_t*>(value) = a.access;
      return PV_OK;
    case ATTR_TYPE:
      *static_cast<uint16_t*>(value) = a.type;
      return PV_OK;
    case ATTR_COUNT:
      *static_cast<uint32_t*>(value) = a.count;
      return PV_OK;
    case ATTR_CURRENT:
    case ATTR_DEFAULT:
      // Text is written with a capacity of kParamTextLength whatever its length, so the caller's
      // buffer must have room for that many characters.
      if (a.valueType == TYPE_CHAR_PTR) {
        PutText(static_cast<char*>(value), kParamTextLength, a.text);
        return PV_OK;
      }
      PutNumber(value, a.valueType, a.current);
      return PV_OK;
    case ATTR_MIN:
      PutNumber(value, a.valueType, a.min);
      return PV_OK;
    case ATTR_MAX:
      PutNumber(value, a.valueType, a.max);
      return PV_OK;
    case ATTR_INCREMENT:
      PutNumber(value, a.valueType, a.increment);
      return PV_OK;
    default:
      return Fail(kSimErrBadValue);
  }
}

rs_bool SimPvcam::pl_set_param(int16_t hcam, uint32_t param, void* value) {
  SIM_CAMERA(SetParam)
  Attr a;
  if (!value || !Describe(*c, param, a) || !a.available) return Fail(kSimErrParamNotAvailable);
  // Uses the access after overrides, so a test can make a writable parameter refuse writes.
  if (a.access != ACC_READ_WRITE && a.access != ACC_WRITE_ONLY) return Fail(kSimErrReadOnly);
  // Parameters cannot change during an acquisition. A sequence that has delivered its last frame
  // clears `running` itself, so no stop call is needed before the next write.
  if (c->running) return Fail(kSimErrBusy);
  const double v = GetNumber(value, a.valueType);
  const SimPvcamCamera& k = c->config;
  switch (param) {
    case PARAM_TEMP_SETPOINT:
      // Checked before the cast to 16 bits, so an out-of-range value is refused rather than
      // wrapped. Both limits are themselves allowed.
      if (v < k.setpointMin || v > k.setpointMax) return Fail(kSimErrBadValue);
      c->setpoint = static_cast<int16_t>(v);
      c->cooling.SetTarget(c->setpoint / 100.0);
      break;
    case PARAM_READOUT_PORT: {
      auto it = std::find_if(k.ports.begin(), k.ports.end(),
                             [&](const SimPvcamPort& p) { return p.value == v; });
      if (it == k.ports.end()) return Fail(kSimErrBadValue);
      c->port = static_cast<size_t>(it - k.ports.begin());
      // Each port has its own speed table. Moving from speed 2 of the default "Normal" port to
      // "Low Noise", which has a single entry, would otherwise leave an index outside the table.
      c->speed = 0;
      c->gain = c->Speed().gainMin;
      break;
    }
    case PARAM_SPDTAB_INDEX:
      if (v < 0 || v >= static_cast<double>(k.ports[c->port].speeds.size()))
        return Fail(kSimErrBadValue);
      c->speed = static_cast<int16_t>(v);
      // Speeds may have different gain ranges. Gain 3 at speed 0 of the default camera becomes 2
      // at speed 2, whose gains end at 2.
      c->gain = std::clamp<int16_t>(c->gain, c->Speed().gainMin, c->Speed().gainMax);
      break;
    case PARAM_GAIN_INDEX:
      if (v < c->Speed().gainMin || v > c->Speed().gainMax) return Fail(kSimErrBadValue);
      c->gain = static_cast<int16_t>(v);
      break;
    case PARAM_PMODE:
      if (std::none_of(a.items.begin(), a.items.end(), [&](auto& i) { return i.first == v; }))
        return Fail(kSimErrBadValue);
      c->pmode = static_cast<int32_t>(v);
      break;
    default:
      break;
  }
  // Reached only by accepted writes, so refused ones leave no record. A writable parameter without
  // a case above is recorded here and has no other effect.
  c->writes.emplace_back(param, static_cast<int64_t>(v));
  return PV_OK;
}

rs_bool SimPvcam::pl_enum_str_length(int16_t hcam, uint32_t param, uint32_t index,
                                     uint32_t* length) {
  SIM_CAMERA(EnumStrLength)
  Attr a;
  if (!Describe(*c, param, a) || !a.available) return Fail(kSimErrParamNotAvailable);
  // The index is a position in the list, not the enumeration's value; pl_get_enum_param returns
  // the value that belongs to it.
  if (index >= a.items.size()) return Fail(kSimErrBadValue);
  *length = static_cast<uint32_t>(a.items[index].second.size() + 1);
  return PV_OK;
}

rs_bool SimPvcam::pl_get_enum_param(int16_t hcam, uint32_t param, uint32_t index, int32_t* value,
                                    char* text, uint32_t capacity) {
  SIM_CAMERA(GetEnumParam)
  Attr a;
  if (!Describe(*c, param, a) || !a.available) return Fail(kSimErrParamNotAvailable);
  if (index >= a.items.size()) return Fail(kSimErrBadValue);
  *value = a.items[index].first;
  PutText(text, capacity, a.items[index].second);
  return PV_OK;
}

// --- exposures

namespace {

// Corners are inclusive and count from 0, so the last column of a 64-pixel sensor is 63. Pixels
// left over by the binning are dropped: columns 0 to 9 binned by 4 give 2. The full 64 x 48 sensor
// binned 2 x 2 is 32 * 24 * 2 = 1536 bytes. A region narrower or lower than one bin gives 0 bytes
// and is refused.
bool RegionBytes(const rgn_type& r, uint16_t width, uint16_t height, uint32_t& bytes) {
  if (r.sbin < 1 || r.pbin < 1 || r.s1 > r.s2 || r.p1 > r.p2 || r.s2 >= width || r.p2 >= height)
    return false;
  const uint32_t w = (r.s2 - r.s1 + 1u) / r.sbin;
  const uint32_t h = (r.p2 - r.p1 + 1u) / r.pbin;
  bytes = w * h * 2u;
  return bytes > 0;
}

}  // namespace

rs_bool SimPvcam::pl_exp_setup_seq(int16_t hcam, uint32_t count, uint16_t regions,
                                   const rgn_type* region, int16_t mode, uint32_t exposureMs,
                                   uint32_t* bytes) {
  SIM_CAMERA(ExpSetupSeq)
  uint32_t frame = 0;
  // One region, timed exposures and at least one frame are required. A refused call returns before
  // any field changes, so the previous set-up stays in force.
  if (regions != 1 || !region || mode != TIMED_MODE || count == 0 ||
      !RegionBytes(*region, c->config.width, c->config.height, frame))
    return Fail(kSimErrBadValue);
  if (c->running) return Fail(kSimErrBusy);
  c->setUp = true;
  c->sequence = true;
  c->region = *region;
  c->count = count;
  c->exposureMs = exposureMs;
  c->frameBytes = frame;
  c->bufferMode = 0;
  // Half the bytes is the number of pixels. 64 x 48 pixels at 50 ns take 3072 * 50 / 1000 = 153.6
  // microseconds, plus the configured overhead. The speed selected now is used, so port and speed
  // must be written before the set-up.
  c->readoutUs = frame / 2.0 * c->Speed().pixTimeNs / 1000.0 + c->config.readoutOverheadUs;
  *bytes = frame * count;
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_setup_cont(int16_t hcam, uint16_t regions, const rgn_type* region,
                                    int16_t mode, uint32_t exposureMs, uint32_t* frameBytes,
                                    int16_t bufferMode) {
  SIM_CAMERA(ExpSetupCont)
  uint32_t frame = 0;
  if (regions != 1 || !region || mode != TIMED_MODE ||
      (bufferMode != CIRC_OVERWRITE && bufferMode != CIRC_NO_OVERWRITE) ||
      !RegionBytes(*region, c->config.width, c->config.height, frame))
    return Fail(kSimErrBadValue);
  if (c->running) return Fail(kSimErrBusy);
  c->setUp = true;
  c->sequence = false;
  c->region = *region;
  // A continuous run has no frame count; Run looks at this field only for sequences.
  c->count = 0;
  c->exposureMs = exposureMs;
  c->frameBytes = frame;
  c->bufferMode = bufferMode;
  c->readoutUs = frame / 2.0 * c->Speed().pixTimeNs / 1000.0 + c->config.readoutOverheadUs;
  *frameBytes = frame;
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_start_seq(int16_t hcam, void* buffer) {
  SIM_CAMERA(ExpStartSeq)
  if (!c->setUp || !c->sequence) return Fail(kSimErrNotSetUp);
  if (!buffer) return Fail(kSimErrBadValue);
  if (c->running) return Fail(kSimErrBusy);
  // A sequence that ran to its end leaves a finished but still joinable thread behind. It has to
  // be joined here, because assigning a new std::thread over a joinable one terminates the
  // program.
  StopRun(*c, lock);
  c->buffer = static_cast<uint8_t*>(buffer);
  c->ringFrames = static_cast<int>(c->count);
  c->produced = c->unlocked = 0;
  c->frames.clear();
  c->latest = -1;
  c->running = true;
  // The generation is raised while the lock is held, and Run takes the lock first, so the thread
  // sees the state of this start complete.
  c->thread = std::thread(&SimPvcam::Run, this, c, ++c->generation);
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_finish_seq(int16_t hcam, void*, int16_t) {
  SIM_CAMERA(ExpFinishSeq)
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_start_cont(int16_t hcam, void* buffer, uint32_t bytes) {
  SIM_CAMERA(ExpStartCont)
  if (!c->setUp || c->sequence) return Fail(kSimErrNotSetUp);
  // At least one whole frame must fit. With none, ringFrames would be 0 and Run would divide by it
  // when choosing a slot.
  if (!buffer || bytes < c->frameBytes) return Fail(kSimErrBadValue);
  if (c->running) return Fail(kSimErrBusy);
  StopRun(*c, lock);
  c->buffer = static_cast<uint8_t*>(buffer);
  c->announced = bytes;
  // Only whole frames fit in the ring the caller announced.
  c->ringFrames = static_cast<int>(bytes / c->frameBytes);
  c->produced = c->unlocked = 0;
  c->frames.clear();
  c->latest = -1;
  c->running = true;
  c->thread = std::thread(&SimPvcam::Run, this, c, ++c->generation);
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_stop_cont(int16_t hcam, int16_t state) {
  SIM_CAMERA(ExpStopCont)
  StopRun(*c, lock);
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_abort(int16_t hcam, int16_t state) {
  SIM_CAMERA(ExpAbort)
  StopRun(*c, lock);
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_get_oldest_frame_ex(int16_t hcam, void** frame, FRAME_INFO* info) {
  SIM_CAMERA(ExpGetOldestFrame)
  // Only a record made by pl_create_frame_info_struct: the header's GUID.
  if (!info || !(info->FrameInfoGUID == kFrameInfoGuid)) return Fail(kSimErrBadFrameInfo);
  // The frame is not taken from the queue: calling again gives the same one until it is unlocked,
  // or dropped because the ring moved on. The pointer leads into the caller's own buffer.
  if (c->frames.empty() || !c->buffer) return Fail(kSimErrNoFrame);
  const auto& [slot, fi] = c->frames.front();
  *frame = c->buffer + static_cast<size_t>(slot) * c->frameBytes;
  *info = fi;
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_unlock_oldest_frame(int16_t hcam) {
  SIM_CAMERA(ExpUnlockOldestFrame)
  if (c->frames.empty()) return Fail(kSimErrNoFrame);
  const int slot = c->frames.front().first;
  c->frames.pop_front();
  // The slot is the library's again and may be written at once: a caller
  // still reading it after the unlock reads this, not its frame.
  if (c->buffer)
    std::memset(c->buffer + static_cast<size_t>(slot) * c->frameBytes, 0xA5, c->frameBytes);
  ++c->unlocked;
  // Wakes a no-overwrite run that is waiting for a free slot. With a ring of 3, three frames
  // produced and none unlocked, it waits; one unlock makes the difference 2 and frame 3 goes into
  // slot 0.
  m_cv.notify_all();
  return PV_OK;
}

rs_bool SimPvcam::pl_exp_get_latest_frame(int16_t hcam, void** frame) {
  SIM_CAMERA(ExpGetLatestFrame)
  if (c->latest < 0 || !c->buffer) return Fail(kSimErrNoFrame);
  *frame = c->buffer + static_cast<size_t>(c->latest) * c->frameBytes;
  return PV_OK;
}

rs_bool SimPvcam::pl_cam_register_callback_ex3(int16_t hcam, int32_t event, PvcamCallback callback,
                                               void* context) {
  SIM_CAMERA(RegisterCallback)
  if (event != PL_CALLBACK_EOF || !callback) return Fail(kSimErrBadValue);
  // One callback per event: a second registration is refused.
  if (c->callback) return Fail(kSimErrBusy);
  c->callback = callback;
  c->context = context;
  return PV_OK;
}

rs_bool SimPvcam::pl_cam_deregister_callback(int16_t hcam, int32_t event) {
  SIM_CAMERA(DeregisterCallback)
  if (event != PL_CALLBACK_EOF || !c->callback) return Fail(kSimErrBadValue);
  // Takes effect from the next frame. Run copies the pointer before each call, so one already
  // under way is not interrupted.
  c->callback = nullptr;
  c->context = nullptr;
  return PV_OK;
}

rs_bool SimPvcam::pl_create_frame_info_struct(FRAME_INFO** record) {
  SIM_ENTER(CreateFrameInfoStruct)
  if (!record) return Fail(kSimErrBadValue);
  auto made = std::make_unique<FRAME_INFO>();
  made->FrameInfoGUID = kFrameInfoGuid;
  *record = made.get();
  // The map owns the record until it is released, and the caller just holds its address. std::move
  // is only a cast here: the pointer is moved inside the assignment, after made.get() has supplied
  // the key.
  m_frameRecords[made.get()] = std::move(made);
  return PV_OK;
}

rs_bool SimPvcam::pl_release_frame_info_struct(FRAME_INFO* record) {
  // Erasing destroys the record. An address that is not in the map, such as one released before,
  // erases nothing and fails.
  SIM_ENTER(ReleaseFrameInfoStruct)
  if (!m_frameRecords.erase(record)) return Fail(kSimErrBadValue);
  return PV_OK;
}

int16_t SimPvcam::pl_error_code() {
  std::lock_guard lock(m_lock);
  // Counted, but an injected fault is ignored here: storing its code would overwrite the very
  // error the caller is asking for. There is no initialization check either, so the reason for a
  // failed pl_pvcam_init can be read.
  m_faults.OnCall(static_cast<int>(PvcamFn::ErrorCode));
  return t_lastError;
}

rs_bool SimPvcam::pl_error_message(int16_t code, char* message) {
  std::lock_guard lock(m_lock);
  if (auto fault = m_faults.OnCall(static_cast<int>(PvcamFn::ErrorMessage))) {
    t_lastError = static_cast<int16_t>(*fault);
    return PV_FAIL;
  }
  static const std::map<int16_t, const char*> kTexts = {
      {kSimErrNone, "No error"},
      {kSimErrNotInitialized, "Library not initialized"},
      {kSimErrBadHandle, "Invalid camera handle"},
      {kSimErrNoSuchCamera, "No such camera"},
      {kSimErrCannotOpen, "Camera cannot be opened"},
      {kSimErrParamNotAvailable, "Parameter not available"},
      {kSimErrReadOnly, "Parameter is read-only"},
      {kSimErrBadValue, "Invalid value"},
      {kSimErrNotSetUp, "Acquisition not set up"},
      {kSimErrNoFrame, "No frame available"},
      {kSimErrBusy, "Camera busy"},
      {kSimErrBadFrameInfo, "Frame info structure not made by pl_create_frame_info_struct"},
      {kSimErrInjected, "Injected failure"},
  };
  auto it = kTexts.find(code);
  // A code without a text still succeeds and gives "Unknown error".
  PutText(message, kErrorMessageLength, it != kTexts.end() ? it->second : "Unknown error");
  return PV_OK;
}

// --- the camera's thread

void SimPvcam::StopRun(Cam& c, std::unique_lock<std::mutex>& lock) {
  // Ends the run, if there is one, and collects its thread. Must be called with the lock held and
  // returns with it held, but lets go of it while joining, because the thread needs it to finish.
  c.running = false;
  ++c.generation;
  m_cv.notify_all();
  // Moved out before the lock is released, so another caller who gets the lock meanwhile finds no
  // thread and does not join it a second time.
  std::thread t = std::move(c.thread);
  // The callback runs on the camera's thread and may itself stop the acquisition. A thread cannot
  // join itself, so in that case it is detached and ends by itself once it sees the new
  // generation.
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) {
    lock.unlock();
    t.join();
    lock.lock();
  } else if (t.joinable()) {
    t.detach();
  }
}

void SimPvcam::WriteFrame(Cam& c, uint8_t* at, int number) {
  // The size is computed just as in RegionBytes, which keeps the writes within frameBytes. Each
  // pixel encodes the sensor position of its bin's first corner: with s1 = 10 and sbin = 2, x = 2
  // stands for column 14.
  const rgn_type& r = c.region;
  const int w = (r.s2 - r.s1 + 1) / r.sbin;
  const int h = (r.p2 - r.p1 + 1) / r.pbin;
  auto* px = reinterpret_cast<uint16_t*>(at);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[y * w + x] = simulated::Pixel16(number, r.p1 + y * r.pbin, r.s1 + x * r.sbin);
}

void SimPvcam::Run(Cam* c, int generation) {
  auto& clock = platform::GetClock();
  std::unique_lock lock(m_lock);
  const auto t0 = clock.SteadyNow();
  // Both tests are needed: after a stop and a quick restart `running` is true again, and only the
  // generation tells the old thread that it is over.
  auto live = [&] { return c->running && c->generation == generation; };
  // Exposure and readout follow one another: 10 ms and 153.6 microseconds make 10153 microseconds,
  // the fraction being dropped.
  const auto frameTime = std::chrono::microseconds(static_cast<int64_t>(c->exposureMs) * 1000 +
                                                   static_cast<int64_t>(c->readoutUs));
  // Counts in units of 100 microseconds from the start of the run: 25 ms gives 250.
  auto stamp = [&](platform::SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - t0).count() / 100;
  };
  for (int k = 0; live(); ++k) {
    if (c->sequence && k >= static_cast<int>(c->count)) break;
    // Taken anew for each frame, so time spent in the callback or waiting for an unlock delays the
    // later frames instead of being caught up.
    const auto begin = clock.SteadyNow();
    const auto due = begin + frameTime;
    // The due time is on the program's clock while the wait is in real time, so the clock is read
    // again after each wake-up. The floor of 100 microseconds keeps a tiny remainder from turning
    // this into a busy loop.
    while (live() && clock.SteadyNow() < due)
      m_cv.wait_for(lock, std::max(clock.ToReal(due - clock.SteadyNow()),
                                   platform::Duration(std::chrono::microseconds(100))));
    // Withheld frames, and the no-overwrite ring waiting for its unlock.
    while (live() && ((m_withholdAfter >= 0 && c->produced >= m_withholdAfter) ||
                      (!c->sequence && c->bufferMode == CIRC_NO_OVERWRITE &&
                       c->produced - c->unlocked >= c->ringFrames)))
      m_cv.wait_for(lock, std::chrono::milliseconds(5));
    // The waits above also end when the run is stopped, and no frame may be written after that.
    if (!live()) break;
    // A ring of 3 puts frames 0, 1, 2, 3 into slots 0, 1, 2, 0. A sequence uses each slot once.
    const int slot = c->sequence ? k : k % c->ringFrames;
    WriteFrame(*c, c->buffer + static_cast<size_t>(slot) * c->frameBytes, k);
    FRAME_INFO info;
    info.FrameInfoGUID = kFrameInfoGuid;
    info.hCam = c->handle;
    // Frame numbers count from 1 here, while the pixels carry k, which counts from 0.
    info.FrameNr = k + 1;
    info.TimeStampBOF = stamp(begin);
    info.TimeStamp = stamp(clock.SteadyNow());
    info.ReadoutTime = static_cast<int32_t>(c->readoutUs);
    c->frames.emplace_back(slot, info);
    // Overwritten frames are no longer there to be fetched.
    while (static_cast<int>(c->frames.size()) > c->ringFrames) c->frames.pop_front();
    c->latest = slot;
    ++c->produced;
    // Copied under the lock, which is then released for the call. The callback may thus use the
    // library, for instance to fetch the oldest frame; with the non-recursive mutex still held it
    // would deadlock.
    PvcamCallback cb = c->callback;
    void* context = c->context;
    lock.unlock();
    // The record is a local of this loop, so the pointer is valid only during the callback. The
    // queue holds its own copy.
    if (cb) cb(&info, context);
    lock.lock();
  }
  // Marks a finished sequence as no longer running. A thread that has been replaced must leave the
  // flag alone, as it now belongs to the newer run.
  if (c->generation == generation) c->running = false;
}

}  // namespace pvcam
