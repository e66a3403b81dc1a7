#include "cameras/picam/SimPicam.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "cameras/simulated/SimPattern.h"
#include "platform/Clock.h"

namespace picam {

namespace {

// A range constraint as the library hands one out: independent, an error
// when violated, nothing excluded.
PicamRangeConstraint Range(double minimum, double maximum, double increment) {
  PicamRangeConstraint r;
  r.minimum = minimum;
  r.maximum = maximum;
  r.increment = increment;
  return r;
}

int Fn(PicamFn fn) {
  return static_cast<int>(fn);
}

void CopyText(char* out, size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::strncpy(out, text.c_str(), size - 1);
}

bool IsIntegerType(int code) {
  int t = ParameterValueType(code);
  return t == PicamValueType_Integer || t == PicamValueType_Boolean ||
         t == PicamValueType_Enumeration;
}

// Parameters whose values the camera computes.
const std::set<int> kReadOnly{
    PicamParameter_SensorTemperatureReading,
    PicamParameter_SensorTemperatureStatus,
    PicamParameter_ReadoutTimeCalculation,
    PicamParameter_AdcBitDepth,
    PicamParameter_FrameSize,
    PicamParameter_FrameStride,
    PicamParameter_FramesPerReadout,
    PicamParameter_ReadoutStride,
    PicamParameter_ReadoutOrientation,
    PicamParameter_SensorActiveWidth,
    PicamParameter_SensorActiveHeight,
    PicamParameter_TimeStampResolution,
    PicamParameter_TimeStampBitDepth,
    PicamParameter_FrameTrackingBitDepth,
};

const std::map<int, int> kEnumeratedTypes{
    {PicamParameter_SensorTemperatureStatus, PicamEnumeratedType_SensorTemperatureStatus},
    {PicamParameter_ShutterTimingMode, PicamEnumeratedType_ShutterTimingMode},
    {PicamParameter_ReadoutControlMode, PicamEnumeratedType_ReadoutControlMode},
    {PicamParameter_OutputSignal, PicamEnumeratedType_OutputSignal},
    {PicamParameter_AdcAnalogGain, PicamEnumeratedType_AdcAnalogGain},
    {PicamParameter_AdcQuality, PicamEnumeratedType_AdcQuality},
    {PicamParameter_ReadoutOrientation, 23},
    {PicamParameter_TimeStamps, PicamEnumeratedType_TimeStampsMask},
};

const std::map<int, const char*> kParameterNames{
    {PicamParameter_SensorTemperatureSetPoint, "SensorTemperatureSetPoint"},
    {PicamParameter_SensorTemperatureReading, "SensorTemperatureReading"},
    {PicamParameter_SensorTemperatureStatus, "SensorTemperatureStatus"},
    {PicamParameter_ExposureTime, "ExposureTime"},
    {PicamParameter_ShutterTimingMode, "ShutterTimingMode"},
    {PicamParameter_ShutterClosingDelay, "ShutterClosingDelay"},
    {PicamParameter_ReadoutControlMode, "ReadoutControlMode"},
    {PicamParameter_ReadoutTimeCalculation, "ReadoutTimeCalculation"},
    {PicamParameter_OutputSignal, "OutputSignal"},
    {PicamParameter_AdcSpeed, "AdcSpeed"},
    {PicamParameter_AdcBitDepth, "AdcBitDepth"},
    {PicamParameter_AdcAnalogGain, "AdcAnalogGain"},
    {PicamParameter_AdcQuality, "AdcQuality"},
    {PicamParameter_Rois, "Rois"},
    {PicamParameter_ReadoutCount, "ReadoutCount"},
    {PicamParameter_FrameSize, "FrameSize"},
    {PicamParameter_FrameStride, "FrameStride"},
    {PicamParameter_FramesPerReadout, "FramesPerReadout"},
    {PicamParameter_ReadoutStride, "ReadoutStride"},
    {PicamParameter_ShutterOpeningDelay, "ShutterOpeningDelay"},
    {PicamParameter_InvertOutputSignal, "InvertOutputSignal"},
    {PicamParameter_AdcEMGain, "AdcEMGain"},
    {PicamParameter_ReadoutOrientation, "ReadoutOrientation"},
    {PicamParameter_SensorActiveWidth, "SensorActiveWidth"},
    {PicamParameter_SensorActiveHeight, "SensorActiveHeight"},
    {PicamParameter_TimeStamps, "TimeStamps"},
    {PicamParameter_TimeStampResolution, "TimeStampResolution"},
    {PicamParameter_TimeStampBitDepth, "TimeStampBitDepth"},
    {PicamParameter_TrackFrames, "TrackFrames"},
    {PicamParameter_FrameTrackingBitDepth, "FrameTrackingBitDepth"},
    {PicamParameter_CorrectPixelBias, "CorrectPixelBias"},
};

}  // namespace

template <class T>
struct SimPicam::OwnedVector final : SimPicam::Owned {
  explicit OwnedVector(std::vector<T> v) : items(std::move(v)) {}
  std::vector<T> items;
};

struct SimPicam::Cam {
  SimPicamCamera config;
  PicamCameraID id;
  bool open = false;
  char device = 0;  // its address is the device handle
  void* userState = nullptr;
  std::map<int, double> pending;
  std::map<int, double> committed;
  PicamRoi pendingRoi;
  PicamRoi committedRoi;
  std::set<int> existing;
  std::vector<std::pair<int, double>> writes;
  simulated::SimCooling cooling;
  // Acquisition.
  PicamAcquisitionUpdatedCallback callback = nullptr;
  uint8_t* buffer = nullptr;
  int64_t bufferBytes = 0;
  bool running = false;
  bool stopRequested = false;
  int generation = 0;
  std::thread thread;
  int starts = 0;
  int stops = 0;
  int delivered = 0;
  int frameCounter = 0;  // readouts since open: the pattern's frame number

  explicit Cam(const SimPicamCamera& c) : config(c), cooling(c.ambient, c.coolingSeconds) {}

  const SimPicamQuality& Quality() const {
    int value = static_cast<int>(std::lround(pending.at(PicamParameter_AdcQuality)));
    for (const auto& q : config.qualities)
      if (q.value == value) return q;
    return config.qualities.front();
  }
  const SimPicamSpeed& Speed() const {
    const SimPicamQuality& q = Quality();
    double mhz = pending.at(PicamParameter_AdcSpeed);
    for (const auto& s : q.speeds)
      if (std::fabs(s.mhz - mhz) < 1e-9) return s;
    return q.speeds.front();
  }
  bool Committed() const {
    return pending == committed && std::memcmp(&pendingRoi, &committedRoi, sizeof pendingRoi) == 0;
  }
  int FrameSize(const PicamRoi& r) const {
    if (r.x_binning < 1 || r.y_binning < 1) return 0;
    return (r.width / r.x_binning) * (r.height / r.y_binning) * 2;
  }
  int MetadataBytes(const std::map<int, double>& v) const {
    int bytes = 0;
    if (v.at(PicamParameter_TimeStamps) != 0 && config.timeStampBitDepth == 64) bytes += 16;
    if (v.at(PicamParameter_TrackFrames) != 0 && config.trackingBitDepth == 64) bytes += 8;
    return bytes;
  }
  int FrameStride(const PicamRoi& r, const std::map<int, double>& v) const {
    return FrameSize(r) + MetadataBytes(v);
  }
  int ReadoutStride(const PicamRoi& r, const std::map<int, double>& v) const {
    return FrameStride(r, v) * config.framesPerReadout + config.readoutPadding;
  }
  double ReadoutTimeMs() const {
    const PicamRoi& r = pendingRoi;
    double pixels = static_cast<double>(FrameSize(r)) / 2.0;
    return pixels / (Speed().mhz * 1000.0);
  }
  int Status(bool faulted, int forced) {
    if (faulted) return PicamSensorTemperatureStatus_Faulted;
    if (forced) return forced;
    double t = cooling.Temperature();
    return std::fabs(t - committed.at(PicamParameter_SensorTemperatureSetPoint)) <= config.lockBand
               ? PicamSensorTemperatureStatus_Locked
               : PicamSensorTemperatureStatus_Unlocked;
  }
};

SimPicamCamera SimPicam::EmCamera() {
  SimPicamCamera cam;
  cam.model = 1002;
  cam.modelText = "Sim ProEM 64";
  cam.serial = "SIM0002";
  cam.sensor = "Sim EMCCD 64x64";
  cam.height = 64;
  cam.qualities = {{1, {{5.0, 16, {1, 2}}}, false, 0},
                   {4, {{10.0, 16, {1, 2, 3}}, {5.0, 16, {1, 2, 3}}}, true, 1}};
  cam.readoutModes = {1, 2, 3};
  return cam;
}

SimPicamCamera SimPicam::PlainCamera() {
  SimPicamCamera cam;
  cam.hasAdcQuality = false;
  cam.hasReadoutControlMode = false;
  cam.hasOpeningDelay = false;
  cam.hasInvertOutput = false;
  cam.hasPixelBias = false;
  return cam;
}

std::shared_ptr<SimPicam> SimPicam::CreateDefault() {
  auto sim = std::make_shared<SimPicam>();
  sim->AddCamera(SimPicamCamera{});
  sim->AddCamera(EmCamera());
  return sim;
}

SimPicam::SimPicam() {
  const std::pair<int, const char*> errors[] = {
      {PicamError_None, "None"},
      {PicamError_UnexpectedError, "Unexpected Error"},
      {PicamError_LibraryNotInitialized, "Library Not Initialized"},
      {PicamError_InvalidPointer, "Invalid Pointer"},
      {PicamError_InvalidHandle, "Invalid Handle"},
      {PicamError_ParameterDoesNotExist, "Parameter Does Not Exist"},
      {PicamError_ParameterValueIsReadOnly, "Parameter Value Is Read Only"},
      {PicamError_InvalidParameterValue, "Invalid Parameter Value"},
      {PicamError_InvalidCameraID, "Invalid Camera ID"},
      {PicamError_CameraAlreadyOpened, "Camera Already Opened"},
      {PicamError_AcquisitionInProgress, "Acquisition In Progress"},
      {PicamError_AcquisitionNotInProgress, "Acquisition Not In Progress"},
      {PicamError_ParametersNotCommitted, "Parameters Not Committed"},
      {PicamError_InvalidAcquisitionBuffer, "Invalid Acquisition Buffer"},
      {PicamError_EnumerationValueNotDefined, "Enumeration Value Not Defined"},
      {PicamError_LibraryNotLoaded, "Library Not Loaded"},
      {PicamError_DeviceCommunicationFailed, "Device Communication Failed"},
  };
  for (auto [v, t] : errors) AddText(PicamEnumeratedType_Error, v, t);
  for (auto& [code, name] : kParameterNames) AddText(PicamEnumeratedType_Parameter, code, name);
  const std::pair<int, const char*> gains[] = {{1, "Low"}, {2, "Medium"}, {3, "High"}};
  for (auto [v, t] : gains) AddText(PicamEnumeratedType_AdcAnalogGain, v, t);
  const std::pair<int, const char*> qualities[] = {
      {1, "Low Noise"}, {2, "High Capacity"}, {3, "High Speed"}, {4, "Electron Multiplied"}};
  for (auto [v, t] : qualities) AddText(PicamEnumeratedType_AdcQuality, v, t);
  const std::pair<int, const char*> outputs[] = {
      {1, "Not Reading Out"}, {2, "Shutter Open"}, {3, "Busy"},
      {4, "Always Low"},      {5, "Always High"},  {6, "Acquiring"}};
  for (auto [v, t] : outputs) AddText(PicamEnumeratedType_OutputSignal, v, t);
  const std::pair<int, const char*> readout[] = {
      {1, "Full Frame"}, {2, "Frame Transfer"}, {3, "Kinetics"}};
  for (auto [v, t] : readout) AddText(PicamEnumeratedType_ReadoutControlMode, v, t);
  const std::pair<int, const char*> status[] = {{1, "Unlocked"}, {2, "Locked"}, {3, "Faulted"}};
  for (auto [v, t] : status) AddText(PicamEnumeratedType_SensorTemperatureStatus, v, t);
  const std::pair<int, const char*> shutter[] = {
      {1, "Normal"}, {2, "Always Closed"}, {3, "Always Open"}, {4, "Open Before Trigger"}};
  for (auto [v, t] : shutter) AddText(PicamEnumeratedType_ShutterTimingMode, v, t);
  const std::pair<int, const char*> types[] = {{1, "Error"},
                                               {2, "Model"},
                                               {6, "Parameter"},
                                               {7, "AdcAnalogGain"},
                                               {8, "AdcQuality"},
                                               {11, "OutputSignal"},
                                               {13, "ReadoutControlMode"},
                                               {14, "SensorTemperatureStatus"},
                                               {16, "ShutterTimingMode"},
                                               {20, "TimeStampsMask"},
                                               {29, "EnumeratedType"}};
  for (auto [v, t] : types) AddText(PicamEnumeratedType_EnumeratedType, v, t);
}

SimPicam::~SimPicam() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_lock);
    for (auto& c : m_cams) {
      c->stopRequested = true;
      c->callback = nullptr;
      if (c->thread.joinable()) threads.push_back(std::move(c->thread));
    }
    m_holding = false;
    m_holdFn.reset();
  }
  m_cv.notify_all();
  for (auto& t : threads) t.join();
}

void SimPicam::AddText(int type, int value, const std::string& text) {
  m_texts[{type, value}] = text;
}

void SimPicam::AddCamera(SimPicamCamera camera) {
  std::lock_guard lock(m_lock);
  auto cam = std::make_unique<Cam>(camera);
  const SimPicamCamera& k = cam->config;
  cam->id.model = k.model;
  cam->id.computer_interface = k.computerInterface;
  CopyText(cam->id.sensor_name, sizeof cam->id.sensor_name, k.sensor);
  CopyText(cam->id.serial_number, sizeof cam->id.serial_number, k.serial);
  if (!k.modelText.empty()) AddText(PicamEnumeratedType_Model, k.model, k.modelText);
  for (auto& [code, name] : kParameterNames) cam->existing.insert(code);
  auto drop = [&](bool keep, int code) {
    if (!keep) cam->existing.erase(code);
  };
  drop(k.hasAdcQuality, PicamParameter_AdcQuality);
  drop(k.hasReadoutControlMode, PicamParameter_ReadoutControlMode);
  drop(k.hasOpeningDelay, PicamParameter_ShutterOpeningDelay);
  drop(k.hasClosingDelay, PicamParameter_ShutterClosingDelay);
  drop(k.hasInvertOutput, PicamParameter_InvertOutputSignal);
  drop(k.hasPixelBias, PicamParameter_CorrectPixelBias);
  bool anyEm = std::any_of(k.qualities.begin(), k.qualities.end(),
                           [](const SimPicamQuality& q) { return q.emGain; });
  drop(anyEm, PicamParameter_AdcEMGain);
  // Values of a new camera: its defaults.
  auto& v = cam->pending;
  const SimPicamQuality& q = k.qualities.front();
  v[PicamParameter_SensorTemperatureSetPoint] = k.defaultSetpoint;
  v[PicamParameter_ExposureTime] = 10.0;
  v[PicamParameter_ShutterTimingMode] = k.defaultShutterMode;
  v[PicamParameter_ShutterClosingDelay] = 0.0;
  v[PicamParameter_ShutterOpeningDelay] = 0.0;
  v[PicamParameter_ReadoutControlMode] = k.readoutModes.empty() ? 1 : k.readoutModes.front();
  v[PicamParameter_OutputSignal] = k.defaultOutputSignal;
  v[PicamParameter_AdcQuality] = q.value;
  v[PicamParameter_AdcSpeed] = q.speeds.front().mhz;
  v[PicamParameter_AdcAnalogGain] =
      q.speeds.front().analogGains.empty() ? 1 : q.speeds.front().analogGains.front();
  v[PicamParameter_ReadoutCount] = 1;
  v[PicamParameter_InvertOutputSignal] = 0;
  v[PicamParameter_AdcEMGain] = k.emDefault;
  v[PicamParameter_TimeStamps] = 0;
  v[PicamParameter_TrackFrames] = 0;
  v[PicamParameter_CorrectPixelBias] = k.pixelBiasDefault ? 1 : 0;
  cam->pendingRoi = PicamRoi{0, k.width, 1, 0, k.height, 1};
  cam->committed = cam->pending;
  cam->committedRoi = cam->pendingRoi;
  m_cams.push_back(std::move(cam));
}

void SimPicam::RemoveFunction(const std::string& name) {
  std::lock_guard lock(m_lock);
  m_missing.insert(name);
}

void SimPicam::FailNthCall(PicamFn fn, int n, int code) {
  std::lock_guard lock(m_lock);
  m_faults.FailNth(Fn(fn), n, code);
}

void SimPicam::FailAlways(PicamFn fn, int code) {
  std::lock_guard lock(m_lock);
  m_faults.FailAlways(Fn(fn), code);
}

void SimPicam::ClearFaults() {
  std::lock_guard lock(m_lock);
  m_faults.Clear();
}

void SimPicam::HoldNextCall(PicamFn fn) {
  std::lock_guard lock(m_lock);
  m_holdFn = fn;
  m_holding = false;
}

bool SimPicam::WaitUntilHeld(int ms) {
  std::unique_lock lock(m_lock);
  return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_holding; });
}

void SimPicam::ReleaseHeld() {
  {
    std::lock_guard lock(m_lock);
    m_holdFn.reset();
    m_holding = false;
  }
  m_cv.notify_all();
}

void SimPicam::RemoveEnumerationString(int type, int value) {
  std::lock_guard lock(m_lock);
  m_texts.erase({type, value});
}

void SimPicam::FailNextUpdates(int count, int mask, int afterReadouts) {
  std::lock_guard lock(m_lock);
  m_failUpdates = count;
  m_failAfter = afterReadouts;
  m_failMask = mask;
}

void SimPicam::SetReadoutsPerCallback(int count) {
  std::lock_guard lock(m_lock);
  m_perCallback = std::max(count, 1);
}

void SimPicam::StallAcquisition(bool stalled) {
  {
    std::lock_guard lock(m_lock);
    m_stalled = stalled;
  }
  m_cv.notify_all();
}

void SimPicam::SetTemperatureFaulted(bool faulted) {
  std::lock_guard lock(m_lock);
  m_tempFaulted = faulted;
}

void SimPicam::SetReadingAtMaximum(bool on) {
  std::lock_guard lock(m_lock);
  m_readingMax = on;
}

void SimPicam::ForceTemperatureStatus(int status) {
  std::lock_guard lock(m_lock);
  m_forcedStatus = status;
}

int SimPicam::Calls(PicamFn fn) {
  std::lock_guard lock(m_lock);
  return m_faults.Calls(Fn(fn));
}

SimPicam::Cam* SimPicam::FindBySerial(const std::string& serial) {
  for (auto& c : m_cams)
    if (c->config.serial == serial) return c.get();
  return nullptr;
}

bool SimPicam::IsOpen(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c && c->open;
}

bool SimPicam::IsRunning(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c && c->running;
}

bool SimPicam::IsCallbackRegistered(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c && c->callback;
}

int SimPicam::Starts(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c ? c->starts : 0;
}

int SimPicam::Stops(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c ? c->stops : 0;
}

int SimPicam::ReadoutsDelivered(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c ? c->delivered : 0;
}

std::optional<double> SimPicam::CommittedValue(const std::string& serial, int parameter) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  if (!c) return std::nullopt;
  auto it = c->committed.find(parameter);
  if (it == c->committed.end()) return std::nullopt;
  return it->second;
}

std::optional<PicamRoi> SimPicam::CommittedRoi(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  if (!c) return std::nullopt;
  return c->committedRoi;
}

std::vector<std::pair<int, double>> SimPicam::WriteHistory(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c ? c->writes : std::vector<std::pair<int, double>>{};
}

int SimPicam::Outstanding() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(m_owned.size());
}

bool SimPicam::IsInitialized() {
  std::lock_guard lock(m_lock);
  return m_initialized > 0;
}

double SimPicam::SensorTemperature(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c ? c->cooling.Temperature() : 0.0;
}

int64_t SimPicam::BufferBytes(const std::string& serial) {
  std::lock_guard lock(m_lock);
  Cam* c = FindBySerial(serial);
  return c ? c->bufferBytes : 0;
}

SimPicam::Cam* SimPicam::FindCamera(PicamHandle handle) {
  if (!handle) return nullptr;
  for (auto& c : m_cams)
    if (c->open && (handle == c.get() || handle == &c->device)) return c.get();
  return nullptr;
}

std::optional<int> SimPicam::Enter(PicamFn fn, std::unique_lock<std::mutex>& lock) {
  if (m_holdFn && *m_holdFn == fn) {
    m_holding = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return !m_holdFn; });
  }
  if (auto f = m_faults.OnCall(Fn(fn))) return *f;
  if (fn != PicamFn::InitializeLibrary && fn != PicamFn::GetVersion &&
      fn != PicamFn::GetEnumerationString && fn != PicamFn::DestroyString && m_initialized == 0)
    return PicamError_LibraryNotInitialized;
  return std::nullopt;
}

template <class T>
const T* SimPicam::Hand(std::vector<T> items) {
  if (items.empty()) items.emplace_back();  // an address to hand out
  auto owned = std::make_unique<OwnedVector<T>>(std::move(items));
  const T* p = owned->items.data();
  m_owned[p] = std::move(owned);
  return p;
}

int SimPicam::Destroy(const void* p) {
  if (!p) return PicamError_None;
  return m_owned.erase(p) ? PicamError_None : PicamError_InvalidPointer;
}

bool SimPicam::HasFunction(std::string_view name) {
  std::lock_guard lock(m_lock);
  return m_missing.find(std::string(name)) == m_missing.end();
}

#define SIM_ENTER(fn)            \
  std::unique_lock lock(m_lock); \
  if (auto f = Enter(PicamFn::fn, lock)) return *f;

#define SIM_CAMERA(handle)     \
  Cam* c = FindCamera(handle); \
  if (!c) return PicamError_InvalidHandle;

int SimPicam::Picam_InitializeLibrary() {
  SIM_ENTER(InitializeLibrary)
  // Each user of the library initialises it once and ends its use once.
  ++m_initialized;
  return PicamError_None;
}

int SimPicam::Picam_UninitializeLibrary() {
  SIM_ENTER(UninitializeLibrary)
  if (m_initialized == 0) return PicamError_LibraryNotInitialized;
  if (--m_initialized == 0)
    for (auto& c : m_cams) {
      if (c->open) StopRun(*c, lock);
      c->open = false;
    }
  return PicamError_None;
}

int SimPicam::Picam_GetVersion(int* major, int* minor, int* distribution, int* released) {
  SIM_ENTER(GetVersion)
  if (!major || !minor || !distribution || !released) return PicamError_InvalidPointer;
  *major = 5;
  *minor = 12;
  *distribution = 3;
  *released = 2301;
  return PicamError_None;
}

int SimPicam::Picam_GetAvailableCameraIDs(const PicamCameraID** ids, int* count) {
  SIM_ENTER(GetAvailableCameraIDs)
  if (!ids || !count) return PicamError_InvalidPointer;
  std::vector<PicamCameraID> list;
  for (auto& c : m_cams) list.push_back(c->id);
  *count = static_cast<int>(list.size());
  *ids = list.empty() ? nullptr : Hand(std::move(list));
  return PicamError_None;
}

int SimPicam::Picam_DestroyCameraIDs(const PicamCameraID* ids) {
  SIM_ENTER(DestroyCameraIDs)
  return Destroy(ids);
}

int SimPicam::Picam_OpenCamera(const PicamCameraID* id, PicamHandle* camera) {
  SIM_ENTER(OpenCamera)
  if (!id || !camera) return PicamError_InvalidPointer;
  for (auto& c : m_cams) {
    if (c->id.model != id->model || c->id.computer_interface != id->computer_interface ||
        std::strcmp(c->id.serial_number, id->serial_number) != 0 ||
        std::strcmp(c->id.sensor_name, id->sensor_name) != 0)
      continue;
    if (c->open) return PicamError_CameraAlreadyOpened;
    c->open = true;
    c->userState = nullptr;
    c->callback = nullptr;
    c->frameCounter = 0;
    c->cooling.SetTarget(c->committed.at(PicamParameter_SensorTemperatureSetPoint));
    *camera = c.get();
    return PicamError_None;
  }
  return PicamError_InvalidCameraID;
}

int SimPicam::Picam_CloseCamera(PicamHandle camera) {
  SIM_ENTER(CloseCamera)
  Cam* c = FindCamera(camera);
  if (!c || camera != c) return PicamError_InvalidHandle;
  StopRun(*c, lock);
  c->open = false;
  c->callback = nullptr;
  c->buffer = nullptr;
  c->bufferBytes = 0;
  // Values written and not committed never reached the camera.
  c->pending = c->committed;
  c->pendingRoi = c->committedRoi;
  return PicamError_None;
}

int SimPicam::Picam_GetCameraDevice(PicamHandle camera, PicamHandle* device) {
  SIM_ENTER(GetCameraDevice)
  SIM_CAMERA(camera)
  if (!device) return PicamError_InvalidPointer;
  *device = &c->device;
  return PicamError_None;
}

int SimPicam::Picam_SetUserState(PicamHandle device, void* state) {
  SIM_ENTER(SetUserState)
  SIM_CAMERA(device)
  c->userState = state;
  return PicamError_None;
}

int SimPicam::Picam_GetUserState(PicamHandle device, void** state) {
  SIM_ENTER(GetUserState)
  SIM_CAMERA(device)
  if (!state) return PicamError_InvalidPointer;
  *state = c->userState;
  return PicamError_None;
}

int SimPicam::Picam_GetFirmwareDetails(const PicamCameraID* id, const PicamFirmwareDetail** details,
                                       int* count) {
  SIM_ENTER(GetFirmwareDetails)
  if (!id || !details || !count) return PicamError_InvalidPointer;
  for (auto& c : m_cams) {
    if (std::strcmp(c->id.serial_number, id->serial_number) != 0) continue;
    std::vector<PicamFirmwareDetail> list;
    for (auto& [name, text] : c->config.firmware) {
      PicamFirmwareDetail d;
      CopyText(d.name, sizeof d.name, name);
      CopyText(d.detail, sizeof d.detail, text);
      list.push_back(d);
    }
    *count = static_cast<int>(list.size());
    *details = Hand(std::move(list));
    return PicamError_None;
  }
  return PicamError_InvalidCameraID;
}

int SimPicam::Picam_DestroyFirmwareDetails(const PicamFirmwareDetail* details) {
  SIM_ENTER(DestroyFirmwareDetails)
  return Destroy(details);
}

int SimPicam::Picam_DoesParameterExist(PicamHandle camera, int parameter, bool* exists) {
  SIM_ENTER(DoesParameterExist)
  SIM_CAMERA(camera)
  if (!exists) return PicamError_InvalidPointer;
  *exists = c->existing.count(parameter) > 0;
  return PicamError_None;
}

#define SIM_PARAMETER(camera, parameter) \
  SIM_CAMERA(camera)                     \
  if (!c->existing.count(parameter)) return PicamError_ParameterDoesNotExist;

int SimPicam::Picam_IsParameterRelevant(PicamHandle camera, int parameter, bool* relevant) {
  SIM_ENTER(IsParameterRelevant)
  SIM_PARAMETER(camera, parameter)
  if (!relevant) return PicamError_InvalidPointer;
  *relevant = parameter != PicamParameter_AdcEMGain || c->Quality().emGain;
  return PicamError_None;
}

int SimPicam::Picam_GetParameterValueAccess(PicamHandle camera, int parameter, int* access) {
  SIM_ENTER(GetParameterValueAccess)
  SIM_PARAMETER(camera, parameter)
  if (!access) return PicamError_InvalidPointer;
  *access = kReadOnly.count(parameter) ? PicamValueAccess_ReadOnly : PicamValueAccess_ReadWrite;
  return PicamError_None;
}

int SimPicam::Picam_GetParameterValueType(PicamHandle camera, int parameter, int* type) {
  SIM_ENTER(GetParameterValueType)
  SIM_PARAMETER(camera, parameter)
  if (!type) return PicamError_InvalidPointer;
  *type = ParameterValueType(parameter);
  return PicamError_None;
}

int SimPicam::Picam_GetParameterEnumeratedType(PicamHandle camera, int parameter, int* type) {
  SIM_ENTER(GetParameterEnumeratedType)
  SIM_PARAMETER(camera, parameter)
  if (!type) return PicamError_InvalidPointer;
  auto it = kEnumeratedTypes.find(parameter);
  if (it == kEnumeratedTypes.end()) return PicamError_InvalidPointer;
  *type = it->second;
  return PicamError_None;
}

int SimPicam::Picam_GetParameterIntegerValue(PicamHandle camera, int parameter, int* value) {
  SIM_ENTER(GetParameterIntegerValue)
  SIM_PARAMETER(camera, parameter)
  if (!value || !IsIntegerType(parameter)) return PicamError_InvalidPointer;
  const SimPicamCamera& k = c->config;
  switch (parameter) {
    case PicamParameter_SensorTemperatureStatus:
      *value = c->Status(m_tempFaulted, m_forcedStatus);
      return PicamError_None;
    case PicamParameter_AdcBitDepth:
      *value = c->Speed().bitDepth;
      return PicamError_None;
    case PicamParameter_FrameSize:
      *value = c->FrameSize(c->pendingRoi);
      return PicamError_None;
    case PicamParameter_FrameStride:
      *value = c->FrameStride(c->pendingRoi, c->pending);
      return PicamError_None;
    case PicamParameter_FramesPerReadout:
      *value = k.framesPerReadout;
      return PicamError_None;
    case PicamParameter_ReadoutStride:
      *value = c->ReadoutStride(c->pendingRoi, c->pending);
      return PicamError_None;
    case PicamParameter_ReadoutOrientation:
      *value = c->Quality().orientation;
      return PicamError_None;
    case PicamParameter_SensorActiveWidth:
      *value = k.width;
      return PicamError_None;
    case PicamParameter_SensorActiveHeight:
      *value = k.height;
      return PicamError_None;
    case PicamParameter_TimeStampBitDepth:
      *value = k.timeStampBitDepth;
      return PicamError_None;
    case PicamParameter_FrameTrackingBitDepth:
      *value = k.trackingBitDepth;
      return PicamError_None;
    default:
      break;
  }
  auto it = c->pending.find(parameter);
  if (it == c->pending.end()) return PicamError_InvalidPointer;
  *value = static_cast<int>(std::lround(it->second));
  return PicamError_None;
}

int SimPicam::Picam_GetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                                   double* value) {
  SIM_ENTER(GetParameterFloatingPointValue)
  SIM_PARAMETER(camera, parameter)
  if (!value || ParameterValueType(parameter) != PicamValueType_FloatingPoint)
    return PicamError_InvalidPointer;
  switch (parameter) {
    case PicamParameter_SensorTemperatureReading:
      *value = m_readingMax ? DBL_MAX : c->cooling.Temperature();
      return PicamError_None;
    case PicamParameter_SensorTemperatureSetPoint:
      *value = m_readingMax ? DBL_MAX : c->pending.at(parameter);
      return PicamError_None;
    case PicamParameter_ReadoutTimeCalculation:
      *value = c->ReadoutTimeMs();
      return PicamError_None;
    default:
      break;
  }
  auto it = c->pending.find(parameter);
  if (it == c->pending.end()) return PicamError_InvalidPointer;
  *value = it->second;
  return PicamError_None;
}

int SimPicam::Picam_GetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                                  int64_t* value) {
  SIM_ENTER(GetParameterLargeIntegerValue)
  SIM_PARAMETER(camera, parameter)
  if (!value || ParameterValueType(parameter) != PicamValueType_LargeInteger)
    return PicamError_InvalidPointer;
  if (parameter == PicamParameter_TimeStampResolution) {
    *value = c->config.timeStampResolution;
    return PicamError_None;
  }
  *value = static_cast<int64_t>(c->pending.at(parameter));
  return PicamError_None;
}

int SimPicam::Picam_GetParameterIntegerDefaultValue(PicamHandle camera, int parameter, int* value) {
  SIM_ENTER(GetParameterIntegerDefaultValue)
  SIM_PARAMETER(camera, parameter)
  if (!value || !IsIntegerType(parameter)) return PicamError_InvalidPointer;
  const SimPicamCamera& k = c->config;
  switch (parameter) {
    case PicamParameter_ShutterTimingMode:
      *value = k.defaultShutterMode;
      break;
    case PicamParameter_OutputSignal:
      *value = k.defaultOutputSignal;
      break;
    case PicamParameter_CorrectPixelBias:
      *value = k.pixelBiasDefault ? 1 : 0;
      break;
    case PicamParameter_AdcEMGain:
      *value = k.emDefault;
      break;
    default:
      return PicamError_InvalidPointer;
  }
  return PicamError_None;
}

int SimPicam::Picam_GetParameterFloatingPointDefaultValue(PicamHandle camera, int parameter,
                                                          double* value) {
  SIM_ENTER(GetParameterFloatingPointDefaultValue)
  SIM_PARAMETER(camera, parameter)
  if (!value || ParameterValueType(parameter) != PicamValueType_FloatingPoint)
    return PicamError_InvalidPointer;
  if (parameter == PicamParameter_SensorTemperatureSetPoint)
    *value = c->config.defaultSetpoint;
  else if (parameter == PicamParameter_AdcSpeed)
    *value = c->Quality().speeds.front().mhz;
  else
    *value = 0.0;
  return PicamError_None;
}

int SimPicam::Picam_GetParameterRangeConstraint(PicamHandle camera, int parameter, int category,
                                                const PicamRangeConstraint** constraint) {
  SIM_ENTER(GetParameterRangeConstraint)
  SIM_PARAMETER(camera, parameter)
  if (!constraint) return PicamError_InvalidPointer;
  const SimPicamCamera& k = c->config;
  PicamRangeConstraint r;
  switch (parameter) {
    case PicamParameter_SensorTemperatureSetPoint:
      r = k.setpoint;
      break;
    case PicamParameter_ShutterOpeningDelay:
      r = k.openingDelay;
      break;
    case PicamParameter_ShutterClosingDelay:
      r = k.closingDelay;
      break;
    case PicamParameter_AdcEMGain:
      r = k.emRecommended;
      if (category == PicamConstraintCategory_Capable) r.maximum = k.emCapableMax;
      break;
    case PicamParameter_ExposureTime:
      r = Range(0.0, 1.0e9, 0.0);
      break;
    case PicamParameter_ReadoutCount:
      r = Range(0.0, 2147483647.0, 1.0);
      break;
    default:
      return PicamError_InvalidPointer;
  }
  *constraint = Hand(std::vector<PicamRangeConstraint>{r});
  return PicamError_None;
}

int SimPicam::Picam_DestroyRangeConstraints(const PicamRangeConstraint* constraint) {
  SIM_ENTER(DestroyRangeConstraints)
  return Destroy(constraint);
}

int SimPicam::Picam_GetParameterCollectionConstraint(PicamHandle camera, int parameter, int,
                                                     const PicamCollectionConstraint** constraint) {
  SIM_ENTER(GetParameterCollectionConstraint)
  SIM_PARAMETER(camera, parameter)
  if (!constraint) return PicamError_InvalidPointer;
  const SimPicamCamera& k = c->config;
  std::vector<double> values;
  auto ints = [&](const std::vector<int>& v) { values.assign(v.begin(), v.end()); };
  switch (parameter) {
    case PicamParameter_ShutterTimingMode:
      ints(k.shutterModes);
      break;
    case PicamParameter_ReadoutControlMode:
      ints(k.readoutModes);
      break;
    case PicamParameter_OutputSignal:
      ints(k.outputSignals);
      break;
    case PicamParameter_AdcQuality:
      for (const auto& q : k.qualities) values.push_back(q.value);
      break;
    case PicamParameter_AdcSpeed:
      for (const auto& s : c->Quality().speeds) values.push_back(s.mhz);
      break;
    case PicamParameter_AdcBitDepth:
      values.push_back(c->Speed().bitDepth);
      break;
    case PicamParameter_AdcAnalogGain:
      ints(c->Speed().analogGains);
      break;
    case PicamParameter_TimeStamps:
      values = {0, 1, 2, 3};
      break;
    case PicamParameter_TimeStampResolution:
      values = {static_cast<double>(k.timeStampResolution)};
      break;
    case PicamParameter_TimeStampBitDepth:
      values = {static_cast<double>(k.timeStampBitDepth)};
      break;
    case PicamParameter_FrameTrackingBitDepth:
      values = {static_cast<double>(k.trackingBitDepth)};
      break;
    case PicamParameter_InvertOutputSignal:
    case PicamParameter_TrackFrames:
    case PicamParameter_CorrectPixelBias:
      values = {0, 1};
      break;
    default:
      return PicamError_InvalidPointer;
  }
  struct Collection final : Owned {
    PicamCollectionConstraint constraint;
    std::vector<double> values;
  };
  auto owned = std::make_unique<Collection>();
  owned->values = std::move(values);
  owned->constraint.values_array = owned->values.data();
  owned->constraint.values_count = static_cast<int>(owned->values.size());
  const PicamCollectionConstraint* out = &owned->constraint;
  m_owned[out] = std::move(owned);
  *constraint = out;
  return PicamError_None;
}

int SimPicam::Picam_DestroyCollectionConstraints(const PicamCollectionConstraint* constraint) {
  SIM_ENTER(DestroyCollectionConstraints)
  return Destroy(constraint);
}

int SimPicam::Picam_GetParameterRoisConstraint(PicamHandle camera, int parameter, int,
                                               const PicamRoisConstraint** constraint) {
  SIM_ENTER(GetParameterRoisConstraint)
  SIM_PARAMETER(camera, parameter)
  if (!constraint || parameter != PicamParameter_Rois) return PicamError_InvalidPointer;
  const SimPicamCamera& k = c->config;
  struct Rois final : Owned {
    PicamRoisConstraint constraint;
    std::vector<int> x, y;
  };
  auto rois = std::make_unique<Rois>();
  rois->x = k.xBinning;
  rois->y = k.yBinning;
  PicamRoisConstraint& r = rois->constraint;
  r.x_constraint = Range(0.0, static_cast<double>(k.width - 1), static_cast<double>(k.xIncrement));
  r.y_constraint = Range(0.0, static_cast<double>(k.height - 1), static_cast<double>(k.yIncrement));
  r.width_constraint =
      Range(1.0, static_cast<double>(k.width), static_cast<double>(k.widthIncrement));
  r.height_constraint =
      Range(1.0, static_cast<double>(k.height), static_cast<double>(k.heightIncrement));
  r.x_binning_limits_array = rois->x.empty() ? nullptr : rois->x.data();
  r.x_binning_limits_count = static_cast<int>(rois->x.size());
  r.y_binning_limits_array = rois->y.empty() ? nullptr : rois->y.data();
  r.y_binning_limits_count = static_cast<int>(rois->y.size());
  *constraint = &r;
  m_owned[&r] = std::move(rois);
  return PicamError_None;
}

int SimPicam::Picam_DestroyRoisConstraints(const PicamRoisConstraint* constraint) {
  SIM_ENTER(DestroyRoisConstraints)
  return Destroy(constraint);
}

#define SIM_WRITABLE(camera, parameter)                                       \
  SIM_PARAMETER(camera, parameter)                                            \
  if (kReadOnly.count(parameter)) return PicamError_ParameterValueIsReadOnly; \
  if (c->running) return PicamError_AcquisitionInProgress;

int SimPicam::Picam_SetParameterIntegerValue(PicamHandle camera, int parameter, int value) {
  SIM_ENTER(SetParameterIntegerValue)
  SIM_WRITABLE(camera, parameter)
  if (!IsIntegerType(parameter)) return PicamError_InvalidPointer;
  // No enumeration has negative values.
  if (ParameterValueType(parameter) == PicamValueType_Enumeration && value < 0)
    return PicamError_InvalidParameterValue;
  c->pending[parameter] = value;
  c->writes.emplace_back(parameter, value);
  return PicamError_None;
}

int SimPicam::Picam_SetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                                   double value) {
  SIM_ENTER(SetParameterFloatingPointValue)
  SIM_WRITABLE(camera, parameter)
  if (ParameterValueType(parameter) != PicamValueType_FloatingPoint)
    return PicamError_InvalidPointer;
  // No camera reads out at a speed of 0 or less.
  if (parameter == PicamParameter_AdcSpeed && value <= 0) return PicamError_InvalidParameterValue;
  c->pending[parameter] = value;
  c->writes.emplace_back(parameter, value);
  return PicamError_None;
}

int SimPicam::Picam_SetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                                  int64_t value) {
  SIM_ENTER(SetParameterLargeIntegerValue)
  SIM_WRITABLE(camera, parameter)
  if (ParameterValueType(parameter) != PicamValueType_LargeInteger)
    return PicamError_InvalidPointer;
  c->pending[parameter] = static_cast<double>(value);
  c->writes.emplace_back(parameter, static_cast<double>(value));
  return PicamError_None;
}

int SimPicam::Picam_SetParameterRoisValue(PicamHandle camera, int parameter,
                                          const PicamRois* rois) {
  SIM_ENTER(SetParameterRoisValue)
  SIM_WRITABLE(camera, parameter)
  if (parameter != PicamParameter_Rois || !rois || rois->roi_count != 1 || !rois->roi_array)
    return PicamError_InvalidPointer;
  c->pendingRoi = rois->roi_array[0];
  c->writes.emplace_back(parameter, 0.0);
  return PicamError_None;
}

int SimPicam::Picam_CommitParameters(PicamHandle camera, const int** rejected, int* count) {
  SIM_ENTER(CommitParameters)
  SIM_CAMERA(camera)
  if (!rejected || !count) return PicamError_InvalidPointer;
  if (c->running) return PicamError_AcquisitionInProgress;
  const SimPicamCamera& k = c->config;
  std::vector<int> bad;
  auto inRange = [](double v, const PicamRangeConstraint& r) {
    return v >= r.minimum - 1e-9 && v <= r.maximum + 1e-9;
  };
  auto inList = [](double v, const std::vector<double>& list) {
    return std::any_of(list.begin(), list.end(), [v](double x) { return std::fabs(x - v) < 1e-9; });
  };
  auto ints = [](const std::vector<int>& v) { return std::vector<double>(v.begin(), v.end()); };
  const SimPicamQuality& q = c->Quality();
  std::vector<double> speeds;
  for (const auto& s : q.speeds) speeds.push_back(s.mhz);
  bool speedOk = inList(c->pending.at(PicamParameter_AdcSpeed), speeds);
  for (auto& [code, v] : c->pending) {
    if (c->committed.at(code) == v) continue;
    bool ok = true;
    switch (code) {
      case PicamParameter_SensorTemperatureSetPoint:
        ok = inRange(v, k.setpoint);
        break;
      case PicamParameter_ShutterOpeningDelay:
        ok = inRange(v, k.openingDelay);
        break;
      case PicamParameter_ShutterClosingDelay:
        ok = inRange(v, k.closingDelay);
        break;
      case PicamParameter_ShutterTimingMode:
        ok = inList(v, ints(k.shutterModes));
        break;
      case PicamParameter_ReadoutControlMode:
        ok = inList(v, ints(k.readoutModes));
        break;
      case PicamParameter_OutputSignal:
        ok = inList(v, ints(k.outputSignals));
        break;
      case PicamParameter_AdcSpeed:
        ok = speedOk;
        break;
      case PicamParameter_AdcQuality: {
        std::vector<double> values;
        for (const auto& quality : k.qualities) values.push_back(quality.value);
        ok = inList(v, values);
        break;
      }
      case PicamParameter_AdcAnalogGain:
        ok = inList(v, ints(c->Speed().analogGains));
        break;
      case PicamParameter_AdcEMGain:
        ok = inRange(v, Range(k.emRecommended.minimum, k.emCapableMax, 1.0));
        break;
      case PicamParameter_ExposureTime:
      case PicamParameter_ReadoutCount:
        ok = v >= 0;
        break;
      case PicamParameter_TimeStamps:
        ok = v >= 0 && v <= 3;
        break;
      default:
        ok = v == 0 || v == 1 || !IsIntegerType(code);
        break;
    }
    if (!ok) bad.push_back(code);
  }
  // A quality change leaves the speed of the old quality behind.
  if (!speedOk && std::find(bad.begin(), bad.end(), PicamParameter_AdcSpeed) == bad.end())
    bad.push_back(PicamParameter_AdcSpeed);
  const PicamRoi& r = c->pendingRoi;
  if (std::memcmp(&r, &c->committedRoi, sizeof r) != 0) {
    auto has = [](const std::vector<int>& list, int b) {
      return list.empty() ? b == 1 : std::find(list.begin(), list.end(), b) != list.end();
    };
    bool ok = r.x >= 0 && r.y >= 0 && r.width >= 1 && r.height >= 1 && r.x + r.width <= k.width &&
              r.y + r.height <= k.height && has(k.xBinning, r.x_binning) &&
              has(k.yBinning, r.y_binning);
    if (!ok)
      bad.push_back(PicamParameter_Rois);
    else
      c->committedRoi = r;
  }
  for (auto& [code, v] : c->pending) {
    if (std::find(bad.begin(), bad.end(), code) != bad.end()) continue;
    if (code == PicamParameter_SensorTemperatureSetPoint && c->committed.at(code) != v)
      c->cooling.SetTarget(v);
    c->committed[code] = v;
  }
  *count = static_cast<int>(bad.size());
  *rejected = bad.empty() ? nullptr : Hand(std::move(bad));
  return PicamError_None;
}

int SimPicam::Picam_DestroyParameters(const int* parameters) {
  SIM_ENTER(DestroyParameters)
  return Destroy(parameters);
}

int SimPicam::Picam_GetEnumerationString(int type, int value, const char** text) {
  SIM_ENTER(GetEnumerationString)
  if (!text) return PicamError_InvalidPointer;
  auto it = m_texts.find({type, value});
  if (it == m_texts.end()) return PicamError_EnumerationValueNotDefined;
  std::vector<char> chars(it->second.begin(), it->second.end());
  chars.push_back('\0');
  *text = Hand(std::move(chars));
  return PicamError_None;
}

int SimPicam::Picam_DestroyString(const char* text) {
  SIM_ENTER(DestroyString)
  return Destroy(text);
}

int SimPicam::Picam_RegisterForAcquisitionUpdated(PicamHandle device,
                                                  PicamAcquisitionUpdatedCallback callback) {
  SIM_ENTER(RegisterForAcquisitionUpdated)
  SIM_CAMERA(device)
  if (!callback || device != &c->device) return PicamError_InvalidPointer;
  // One registration at a time, as the camera keeps it.
  if (c->callback) return PicamError_InvalidPointer;
  c->callback = callback;
  return PicamError_None;
}

int SimPicam::Picam_UnregisterForAcquisitionUpdated(PicamHandle device,
                                                    PicamAcquisitionUpdatedCallback callback) {
  SIM_ENTER(UnregisterForAcquisitionUpdated)
  SIM_CAMERA(device)
  if (c->callback != callback) return PicamError_InvalidPointer;
  c->callback = nullptr;
  return PicamError_None;
}

int SimPicam::Picam_SetAcquisitionBuffer(PicamHandle device, void* memory, int64_t bytes) {
  SIM_ENTER(SetAcquisitionBuffer)
  SIM_CAMERA(device)
  if (device != &c->device || (memory == nullptr) != (bytes == 0) || bytes < 0)
    return PicamError_InvalidPointer;
  if (c->running) return PicamError_AcquisitionInProgress;
  c->buffer = static_cast<uint8_t*>(memory);
  c->bufferBytes = bytes;
  return PicamError_None;
}

int SimPicam::Picam_StartAcquisition(PicamHandle camera) {
  SIM_ENTER(StartAcquisition)
  Cam* c = FindCamera(camera);
  if (!c || camera != c) return PicamError_InvalidHandle;
  if (c->running) return PicamError_AcquisitionInProgress;
  if (!c->Committed()) return PicamError_ParametersNotCommitted;
  if (!c->buffer || c->bufferBytes < c->ReadoutStride(c->committedRoi, c->committed))
    return PicamError_InvalidAcquisitionBuffer;
  // The thread of the previous run has ended (running is false); collect it.
  std::thread old = std::move(c->thread);
  if (old.joinable()) {
    lock.unlock();
    old.join();
    lock.lock();
  }
  c->running = true;
  c->stopRequested = false;
  ++c->starts;
  const int generation = ++c->generation;
  c->thread = std::thread(&SimPicam::Run, this, c, generation);
  return PicamError_None;
}

int SimPicam::Picam_StopAcquisition(PicamHandle camera) {
  SIM_ENTER(StopAcquisition)
  Cam* c = FindCamera(camera);
  if (!c || camera != c) return PicamError_InvalidHandle;
  if (c->running && !c->stopRequested) ++c->stops;
  c->stopRequested = true;
  m_cv.notify_all();
  return PicamError_None;
}

int SimPicam::Picam_IsAcquisitionRunning(PicamHandle camera, bool* running) {
  SIM_ENTER(IsAcquisitionRunning)
  Cam* c = FindCamera(camera);
  if (!c || camera != c) return PicamError_InvalidHandle;
  if (!running) return PicamError_InvalidPointer;
  *running = c->running;
  return PicamError_None;
}

void SimPicam::StopRun(Cam& c, std::unique_lock<std::mutex>& lock) {
  c.stopRequested = true;
  m_cv.notify_all();
  std::thread t = std::move(c.thread);
  if (t.joinable()) {
    lock.unlock();
    t.join();
    lock.lock();
  }
  c.running = false;
}

void SimPicam::Run(Cam* c, int generation) {
  auto& clock = platform::GetClock();
  std::unique_lock lock(m_lock);
  const auto start = clock.SteadyNow();
  const int64_t total = static_cast<int64_t>(c->committed.at(PicamParameter_ReadoutCount));
  const PicamRoi roi = c->committedRoi;
  const int frameSize = c->FrameSize(roi);
  const int frameStride = c->FrameStride(roi, c->committed);
  const int readoutStride = c->ReadoutStride(roi, c->committed);
  const int fpr = c->config.framesPerReadout;
  const bool stamps = c->MetadataBytes(c->committed) >= 16;
  const bool tracking =
      c->committed.at(PicamParameter_TrackFrames) != 0 && c->config.trackingBitDepth == 64;
  const double resolution = static_cast<double>(c->config.timeStampResolution);
  const double exposureMs = c->committed.at(PicamParameter_ExposureTime);
  const double stepMs = exposureMs + c->ReadoutTimeMs();
  const int64_t capacity = c->bufferBytes / readoutStride;
  uint8_t* const buffer = c->buffer;
  auto step = std::chrono::duration_cast<platform::Duration>(
      std::chrono::duration<double, std::milli>(std::max(stepMs, 0.001)));
  int64_t made = 0;  // readouts of this run
  auto nextAt = start + step;

  auto call = [&](const PicamAvailableData* available, bool running, int errors) {
    PicamAcquisitionUpdatedCallback fn = c->callback;
    PicamHandle device = &c->device;
    if (!fn) return;
    PicamAcquisitionStatus status{running, errors, 0.0};
    lock.unlock();
    fn(device, available, &status);
    lock.lock();
  };

  for (;;) {
    // Wait for the next readout, on the program's clock.
    while (!c->stopRequested) {
      auto now = clock.SteadyNow();
      if (!m_stalled && now >= nextAt) break;
      auto wait = m_stalled ? std::chrono::milliseconds(5) : nextAt - now;
      m_cv.wait_for(lock, clock.ToReal(std::chrono::duration_cast<platform::Duration>(wait)));
    }
    if (c->stopRequested) break;
    if (m_failUpdates > 0 && made >= m_failAfter) {
      --m_failUpdates;
      m_failAfter = 0;
      nextAt += step;
      // An error ends the run, as a lost readout stops the camera.
      call(nullptr, false, m_failMask);
      if (c->generation == generation) c->running = false;
      return;
    }
    // One batch of readouts, contiguous in the buffer.
    const int64_t slot = made % capacity;
    int64_t batch = std::min<int64_t>(m_perCallback, capacity - slot);
    if (total > 0) batch = std::min(batch, total - made);
    uint8_t* first = buffer + slot * readoutStride;
    for (int64_t b = 0; b < batch; ++b) {
      uint8_t* readout = first + b * readoutStride;
      std::memset(readout, 0, static_cast<size_t>(readoutStride));
      const double endS = std::chrono::duration<double>(clock.SteadyNow() - start).count();
      const double startS = std::max(0.0, endS - exposureMs / 1000.0);
      for (int f = 0; f < fpr; ++f) {
        uint8_t* frame = readout + static_cast<size_t>(f) * frameStride;
        const int number = c->frameCounter * fpr + f;
        auto* px = reinterpret_cast<uint16_t*>(frame);
        const int w = roi.width / roi.x_binning;
        const int h = roi.height / roi.y_binning;
        for (int r = 0; r < h; ++r)
          for (int col = 0; col < w; ++col)
            px[static_cast<size_t>(r) * w + col] =
                simulated::Pixel16(number, roi.y + r * roi.y_binning, roi.x + col * roi.x_binning);
        uint8_t* meta = frame + frameSize;
        if (stamps) {
          int64_t started = static_cast<int64_t>(startS * resolution);
          int64_t ended = static_cast<int64_t>(endS * resolution);
          std::memcpy(meta, &started, 8);
          std::memcpy(meta + 8, &ended, 8);
          meta += 16;
        }
        if (tracking) {
          int64_t counter = made + b + 1;
          std::memcpy(meta, &counter, 8);
        }
      }
      ++c->frameCounter;
    }
    made += batch;
    c->delivered += static_cast<int>(batch);
    nextAt += step * batch;
    PicamAvailableData available{first, batch};
    const bool more = total == 0 || made < total;
    call(&available, more, 0);
    if (c->generation != generation) return;
    if (!more) break;
  }
  if (c->stopRequested) call(nullptr, false, 0);
  if (c->generation == generation) c->running = false;
}

#undef SIM_WRITABLE
#undef SIM_PARAMETER
#undef SIM_CAMERA
#undef SIM_ENTER

}  // namespace picam
