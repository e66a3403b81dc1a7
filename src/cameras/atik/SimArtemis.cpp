#include "cameras/atik/SimArtemis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cameras/simulated/SimPattern.h"

namespace atik {

namespace {

int Fn(ArtemisFn fn) {
  return static_cast<int>(fn);
}

void CopyText(const std::string& text, char* out) {
  size_t n = std::min(text.size(), static_cast<size_t>(kArtemisTextBufferSize - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

std::shared_ptr<SimArtemis> SimArtemis::CreateDefault() {
  auto sim = std::make_shared<SimArtemis>();
  SimArtemisDevice d;
  d.name = "Atik Sim 414";
  d.serial = "SIM00414";
  d.width = 1392;
  d.height = 1040;
  sim->SetDevice(0, d);
  return sim;
}

SimArtemis::SimArtemis() = default;
SimArtemis::~SimArtemis() = default;

void SimArtemis::SetDevice(int index, SimArtemisDevice device) {
  if (index < 0 || index >= kArtemisMaxDevices) return;
  std::lock_guard lock(m_lock);
  Slot& s = m_slots[index];
  s.present = true;
  s.device = std::move(device);
  s.subX = s.subY = 0;
  s.subW = s.device.width;
  s.subH = s.device.height;
}

void SimArtemis::RemoveDevice(int index) {
  if (index < 0 || index >= kArtemisMaxDevices) return;
  std::lock_guard lock(m_lock);
  m_slots[index].present = false;
}

void SimArtemis::SetVersions(int api, int dll) {
  std::lock_guard lock(m_lock);
  m_apiVersion = api;
  m_dllVersion = dll;
}

void SimArtemis::RemoveFunction(const std::string& name) {
  std::lock_guard lock(m_lock);
  m_missing.insert(name);
}

void SimArtemis::FailNthCall(ArtemisFn fn, int n, int code) {
  std::lock_guard lock(m_lock);
  m_faults.FailNth(Fn(fn), n, code);
}

void SimArtemis::FailAlways(ArtemisFn fn, int code) {
  std::lock_guard lock(m_lock);
  m_faults.FailAlways(Fn(fn), code);
}

void SimArtemis::SetFaultAtFrame(int device, int frame) {
  std::lock_guard lock(m_lock);
  m_slots[device].faultAtFrame = frame;
}

void SimArtemis::SetBusyFor(int device, int ms) {
  std::lock_guard lock(m_lock);
  m_slots[device].busyUntil = platform::GetClock().SteadyNow() + std::chrono::milliseconds(ms);
}

void SimArtemis::SetLowestReachable(int device, double lowest) {
  std::lock_guard lock(m_lock);
  m_slots[device].cooling.SetLowestReachable(lowest);
}

int SimArtemis::Calls(ArtemisFn fn) {
  std::lock_guard lock(m_lock);
  return m_faults.Calls(Fn(fn));
}

bool SimArtemis::IsConnected(int device) {
  std::lock_guard lock(m_lock);
  return m_slots[device].connected;
}

int SimArtemis::FramesTaken(int device) {
  std::lock_guard lock(m_lock);
  Advance(m_slots[device]);
  return m_slots[device].frames;
}

int SimArtemis::ExposuresStarted(int device) {
  std::lock_guard lock(m_lock);
  return m_slots[device].started;
}

int SimArtemis::ExposuresStopped(int device) {
  std::lock_guard lock(m_lock);
  return m_slots[device].stopped;
}

double SimArtemis::SensorTemperature(int device) {
  std::lock_guard lock(m_lock);
  return m_slots[device].cooling.Temperature();
}

bool SimArtemis::IsCoolerOn(int device) {
  std::lock_guard lock(m_lock);
  return m_slots[device].cooling.IsOn();
}

int SimArtemis::LastExposureMs(int device) {
  std::lock_guard lock(m_lock);
  return m_slots[device].exposureMs;
}

int SimArtemis::ReadoutMs(int pixels, bool preview) {
  return preview ? pixels / 1000 : pixels / 550;
}

std::optional<int> SimArtemis::Fault(ArtemisFn fn) {
  return m_faults.OnCall(Fn(fn));
}

SimArtemis::Slot* SimArtemis::Connected(ArtemisHandle h) {
  auto it = m_connections.find(static_cast<Connection*>(h));
  if (it == m_connections.end()) return nullptr;
  Slot& s = m_slots[it->second->device];
  return s.connected ? &s : nullptr;
}

void SimArtemis::Advance(Slot& s) {
  auto now = platform::GetClock().SteadyNow();
  if (s.phase == Phase::Exposing && now >= s.exposureEnd) s.phase = Phase::Reading;
  if (s.phase == Phase::Reading && now >= s.readoutEnd) ReadOut(s);
}

void SimArtemis::ReadOut(Slot& s) {
  int w = s.frameW / s.frameBinX;
  int h = s.frameH / s.frameBinY;
  s.buffer.assign(static_cast<size_t>(w) * h, 0);
  int frame = s.frameIndex - 1;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      s.buffer[static_cast<size_t>(r) * w + c] =
          simulated::Pixel16(frame, s.frameY + r * s.frameBinY, s.frameX + c * s.frameBinX);
  s.phase = Phase::Idle;
  s.imageReady = true;
  s.hasImage = true;
  ++s.frames;
}

bool SimArtemis::HasFunction(std::string_view name) {
  std::lock_guard lock(m_lock);
  return m_missing.find(std::string(name)) == m_missing.end();
}

int SimArtemis::ArtemisAPIVersion() {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::APIVersion)) return *f;
  return m_apiVersion;
}

int SimArtemis::ArtemisDLLVersion() {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::DLLVersion)) return *f;
  return m_dllVersion;
}

bool SimArtemis::ArtemisDeviceIsPresent(int device) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::DeviceIsPresent)) return false;
  return device >= 0 && device < kArtemisMaxDevices && m_slots[device].present;
}

bool SimArtemis::ArtemisDeviceIsCamera(int device) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::DeviceIsCamera)) return false;
  return device >= 0 && device < kArtemisMaxDevices && m_slots[device].present &&
         m_slots[device].device.isCamera;
}

bool SimArtemis::ArtemisDeviceName(int device, char* name) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::DeviceName)) return false;
  if (device < 0 || device >= kArtemisMaxDevices || !m_slots[device].present || !name) return false;
  CopyText(m_slots[device].device.name, name);
  return true;
}

bool SimArtemis::ArtemisDeviceSerial(int device, char* serial) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::DeviceSerial)) return false;
  if (device < 0 || device >= kArtemisMaxDevices || !m_slots[device].present || !serial)
    return false;
  CopyText(m_slots[device].device.serial, serial);
  return true;
}

ArtemisHandle SimArtemis::ArtemisConnect(int device) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::Connect)) return nullptr;
  if (device < 0 || device >= kArtemisMaxDevices) return nullptr;
  Slot& s = m_slots[device];
  // One connection per camera at a time.
  if (!s.present || !s.device.isCamera || s.connected) return nullptr;
  s.connected = true;
  s.binX = s.binY = 1;
  s.subX = s.subY = 0;
  s.subW = s.device.width;
  s.subH = s.device.height;
  s.preview = false;
  s.phase = Phase::Idle;
  s.frameIndex = 0;
  s.faulted = false;
  s.imageReady = false;
  s.hasImage = false;
  auto conn = std::make_unique<Connection>(Connection{device});
  Connection* key = conn.get();
  m_connections.emplace(key, std::move(conn));
  return key;
}

int SimArtemis::ArtemisProperties(ArtemisHandle h, ArtemisPropertiesRecord* props) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::Properties)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (!props) return ARTEMIS_INVALID_PARAMETER;
  *props = ArtemisPropertiesRecord{};
  props->Protocol = 1;
  props->nPixelsX = s->device.width;
  props->nPixelsY = s->device.height;
  props->PixelMicronsX = props->PixelMicronsY = 6.45f;
  std::strncpy(props->Description, s->device.name.c_str(), sizeof props->Description - 1);
  std::strncpy(props->Manufacturer, "Simulated", sizeof props->Manufacturer - 1);
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisColourProperties(ArtemisHandle h, int* colourType, int* nx, int* ny, int* px,
                                        int* py) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::ColourProperties)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (colourType) *colourType = s->device.colourType;
  for (int* p : {nx, ny, px, py})
    if (p) *p = 0;
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisGetMaxBin(ArtemisHandle h, int* x, int* y) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::GetMaxBin)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (x) *x = s->device.maxBinX;
  if (y) *y = s->device.maxBinY;
  return ARTEMIS_OK;
}

bool SimArtemis::ArtemisIsConnected(ArtemisHandle h) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::IsConnected)) return false;
  return Connected(h) != nullptr;
}

bool SimArtemis::ArtemisDisconnect(ArtemisHandle h) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::Disconnect)) return false;
  auto it = m_connections.find(static_cast<Connection*>(h));
  if (it == m_connections.end()) return false;
  Slot& s = m_slots[it->second->device];
  s.connected = false;
  s.phase = Phase::Idle;
  s.faulted = false;
  m_connections.erase(it);
  return true;
}

int SimArtemis::ArtemisBin(ArtemisHandle h, int x, int y) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::Bin)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (x < 1 || y < 1 || x > s->device.maxBinX || y > s->device.maxBinY)
    return ARTEMIS_INVALID_PARAMETER;
  s->binX = x;
  s->binY = y;
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisSubframe(ArtemisHandle h, int x, int y, int w, int hgt) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::Subframe)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (x < 0 || y < 0 || w < 1 || hgt < 1 || x + w > s->device.width || y + hgt > s->device.height)
    return ARTEMIS_INVALID_PARAMETER;
  s->subX = x;
  s->subY = y;
  s->subW = w;
  s->subH = hgt;
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisSetPreview(ArtemisHandle h, bool preview) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::SetPreview)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  s->preview = preview;
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisCameraState(ArtemisHandle h) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::CameraState)) return CAMERA_ERROR;
  Slot* s = Connected(h);
  if (!s) return CAMERA_ERROR;
  if (s->faulted) return CAMERA_ERROR;
  Advance(*s);
  if (platform::GetClock().SteadyNow() < s->busyUntil) return CAMERA_EXPOSING;
  switch (s->phase) {
    case Phase::Exposing:
      return CAMERA_EXPOSING;
    case Phase::Reading:
      return CAMERA_READING;
    default:
      return CAMERA_IDLE;
  }
}

int SimArtemis::ArtemisStartExposureMS(ArtemisHandle h, int ms) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::StartExposureMS)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (ms < 0) return ARTEMIS_INVALID_PARAMETER;
  Advance(*s);
  if (s->phase != Phase::Idle || platform::GetClock().SteadyNow() < s->busyUntil)
    return ARTEMIS_OPERATION_FAILED;
  auto now = platform::GetClock().SteadyNow();
  s->frameX = s->subX;
  s->frameY = s->subY;
  s->frameW = s->subW;
  s->frameH = s->subH;
  s->frameBinX = s->binX;
  s->frameBinY = s->binY;
  int pixels = (s->frameW / s->frameBinX) * (s->frameH / s->frameBinY);
  s->exposureMs = ms;
  s->exposureEnd = now + std::chrono::milliseconds(ms);
  s->readoutEnd = s->exposureEnd + std::chrono::milliseconds(ReadoutMs(pixels, s->preview));
  s->phase = Phase::Exposing;
  s->imageReady = false;
  if (s->frameIndex == s->faultAtFrame) s->faulted = true;
  ++s->frameIndex;
  ++s->started;
  return ARTEMIS_OK;
}

bool SimArtemis::ArtemisImageReady(ArtemisHandle h) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::ImageReady)) return false;
  Slot* s = Connected(h);
  if (!s || s->faulted) return false;
  Advance(*s);
  return s->imageReady;
}

int SimArtemis::ArtemisGetImageData(ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* bx,
                                    int* by) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::GetImageData)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (!s->hasImage) return ARTEMIS_OPERATION_FAILED;
  if (x) *x = s->frameX;
  if (y) *y = s->frameY;
  if (w) *w = s->frameW / s->frameBinX;
  if (hgt) *hgt = s->frameH / s->frameBinY;
  if (bx) *bx = s->frameBinX;
  if (by) *by = s->frameBinY;
  return ARTEMIS_OK;
}

const uint16_t* SimArtemis::ArtemisImageBuffer(ArtemisHandle h) {
  std::lock_guard lock(m_lock);
  if (Fault(ArtemisFn::ImageBuffer)) return nullptr;
  Slot* s = Connected(h);
  if (!s || !s->hasImage) return nullptr;
  return s->buffer.data();
}

int SimArtemis::ArtemisStopExposure(ArtemisHandle h) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::StopExposure)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  Advance(*s);
  if (s->phase != Phase::Idle) {
    s->phase = Phase::Idle;
    s->imageReady = false;
    ++s->stopped;
  }
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisSetCooling(ArtemisHandle h, int setpoint) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::SetCooling)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  s->cooling.SetTarget(setpoint / 100.0);
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisCoolerWarmUp(ArtemisHandle h) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::CoolerWarmUp)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  s->cooling.Off();
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisCoolingInfo(ArtemisHandle h, int* flags, int* level, int* minLevel,
                                   int* maxLevel, int* setpoint) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::CoolingInfo)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  // Flags: cooling present (1), controllable (2), on (4).
  if (flags) *flags = 1 | 2 | (s->cooling.IsOn() ? 4 : 0);
  double gap = s->cooling.Temperature() - s->cooling.Setpoint();
  if (level) *level = s->cooling.IsOn() ? std::clamp(static_cast<int>(gap * 20), 0, 255) : 0;
  if (minLevel) *minLevel = 0;
  if (maxLevel) *maxLevel = 255;
  if (setpoint) *setpoint = static_cast<int>(std::lround(s->cooling.Setpoint() * 100.0));
  return ARTEMIS_OK;
}

int SimArtemis::ArtemisTemperatureSensorInfo(ArtemisHandle h, int sensor, int* temperature) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(ArtemisFn::TemperatureSensorInfo)) return *f;
  Slot* s = Connected(h);
  if (!s) return ARTEMIS_NOT_CONNECTED;
  if (!temperature) return ARTEMIS_INVALID_PARAMETER;
  if (sensor == 0) {
    *temperature = 1;
    return ARTEMIS_OK;
  }
  if (sensor != 1) return ARTEMIS_INVALID_PARAMETER;
  *temperature = static_cast<int>(std::lround(s->cooling.Temperature() * 100.0));
  return ARTEMIS_OK;
}

}  // namespace atik
