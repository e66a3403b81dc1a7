#include "cameras/zwo/SimAsi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cameras/simulated/SimPattern.h"

namespace zwo {

namespace {

int Fn(AsiFn fn) {
  return static_cast<int>(fn);
}

const char* ControlText(int type) {
  switch (type) {
    case ASI_GAIN:
      return "Gain";
    case ASI_EXPOSURE:
      return "Exposure";
    case ASI_WB_R:
      return "WB_R";
    case ASI_WB_B:
      return "WB_B";
    case ASI_BRIGHTNESS:
      return "Offset";
    case ASI_BANDWIDTHOVERLOAD:
      return "BandWidth";
    case ASI_TEMPERATURE:
      return "Temperature";
    case ASI_FLIP:
      return "Flip";
    case ASI_AUTO_MAX_GAIN:
      return "AutoExpMaxGain";
    case ASI_AUTO_MAX_EXP:
      return "AutoExpMaxExpMS";
    case ASI_AUTO_MAX_BRIGHTNESS:
      return "AutoExpTargetBrightness";
    case ASI_HIGH_SPEED_MODE:
      return "HighSpeedMode";
    case ASI_TARGET_TEMP:
      return "TargetTemp";
    case ASI_COOLER_ON:
      return "CoolerOn";
    default:
      return "Control";
  }
}

}  // namespace

AsiControlCaps SimAsiCamera::Caps(int type, long min, long max, long def, bool autoSupported,
                                  bool writable) {
  AsiControlCaps c;
  std::strncpy(c.Name, ControlText(type), sizeof c.Name - 1);
  std::strncpy(c.Description, ControlText(type), sizeof c.Description - 1);
  c.MinValue = min;
  c.MaxValue = max;
  c.DefaultValue = def;
  c.IsAutoSupported = autoSupported ? 1 : 0;
  c.IsWritable = writable ? 1 : 0;
  c.ControlType = type;
  return c;
}

SimAsiCamera SimAsiCamera::Cooled(const std::string& name, int width, int height) {
  SimAsiCamera cam;
  cam.name = name;
  cam.maxWidth = width;
  cam.maxHeight = height;
  cam.controls = {
      Caps(ASI_GAIN, 0, 600, 200, true, true),
      Caps(ASI_EXPOSURE, 32, 2000000000, 10000, true, true),
      Caps(ASI_WB_R, 1, 99, 52, true, true),
      Caps(ASI_WB_B, 1, 99, 95, true, true),
      Caps(ASI_BRIGHTNESS, 0, 300, 50, false, true),
      Caps(ASI_BANDWIDTHOVERLOAD, 40, 100, 50, true, true),
      Caps(ASI_FLIP, 0, 3, 0, false, true),
      Caps(ASI_AUTO_MAX_GAIN, 0, 600, 300, false, true),
      Caps(ASI_AUTO_MAX_EXP, 1, 60000, 100, false, true),
      Caps(ASI_AUTO_MAX_BRIGHTNESS, 50, 160, 100, false, true),
      Caps(ASI_HIGH_SPEED_MODE, 0, 1, 0, false, true),
      Caps(ASI_TEMPERATURE, -500, 1000, 20, false, false),
      Caps(ASI_TARGET_TEMP, -40, 30, 0, false, true),
      Caps(ASI_COOLER_ON, 0, 1, 0, false, true),
  };
  return cam;
}

SimAsiCamera SimAsiCamera::Uncooled(const std::string& name, int width, int height) {
  SimAsiCamera cam = Cooled(name, width, height);
  cam.RemoveControl(ASI_TARGET_TEMP);
  cam.RemoveControl(ASI_COOLER_ON);
  return cam;
}

AsiControlCaps* SimAsiCamera::Control(int type) {
  for (auto& c : controls)
    if (c.ControlType == type) return &c;
  return nullptr;
}

void SimAsiCamera::RemoveControl(int type) {
  std::erase_if(controls, [type](const AsiControlCaps& c) { return c.ControlType == type; });
}

std::shared_ptr<SimAsi> SimAsi::CreateDefault() {
  auto sim = std::make_shared<SimAsi>();
  sim->AddCamera(SimAsiCamera::Cooled("ASI Sim 1600MM Cool", 1280, 960));
  SimAsiCamera colour = SimAsiCamera::Uncooled("ASI Sim 224MC", 1304, 976);
  colour.colour = true;
  colour.bins = {1, 2};
  colour.formats = {ASI_IMG_RAW8, ASI_IMG_RGB24, ASI_IMG_RAW16, ASI_IMG_Y8};
  sim->AddCamera(colour);
  return sim;
}

SimAsi::SimAsi() = default;
SimAsi::~SimAsi() = default;

int SimAsi::AddCamera(SimAsiCamera camera) {
  std::lock_guard lock(m_lock);
  auto cam = std::make_unique<Cam>();
  cam->id = camera.cameraId >= 0 ? camera.cameraId : static_cast<int>(m_cams.size());
  cam->config = std::move(camera);
  int id = cam->id;
  m_cams.push_back(std::move(cam));
  return id;
}

void SimAsi::RemoveFunction(const std::string& name) {
  std::lock_guard lock(m_lock);
  m_missing.insert(name);
}

void SimAsi::FailNthCall(AsiFn fn, int n, int code) {
  std::lock_guard lock(m_lock);
  m_faults.FailNth(Fn(fn), n, code);
}

void SimAsi::FailAlways(AsiFn fn, int code) {
  std::lock_guard lock(m_lock);
  m_faults.FailAlways(Fn(fn), code);
}

void SimAsi::FailExposureAtFrame(int id, int frame) {
  std::lock_guard lock(m_lock);
  if (Cam* c = Find(id)) c->failAtFrame = frame;
}

void SimAsi::StallVideo(int id, bool stalled) {
  std::lock_guard lock(m_lock);
  if (Cam* c = Find(id)) c->stalled = stalled;
}

void SimAsi::SetLowestReachable(int id, double lowest) {
  std::lock_guard lock(m_lock);
  if (Cam* c = Find(id)) c->cooling.SetLowestReachable(lowest);
}

int SimAsi::Calls(AsiFn fn) {
  std::lock_guard lock(m_lock);
  return m_faults.Calls(Fn(fn));
}

bool SimAsi::IsOpen(int id) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  return c && c->open;
}

bool SimAsi::IsVideoRunning(int id) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  return c && c->video;
}

int SimAsi::VideoFramesDelivered(int id) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  return c ? c->videoFrames : 0;
}

int SimAsi::ExposuresStarted(int id) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  return c ? c->started : 0;
}

int SimAsi::ExposuresStopped(int id) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  return c ? c->stopped : 0;
}

std::optional<long> SimAsi::ControlValue(int id, int type) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  if (!c) return std::nullopt;
  auto it = c->values.find(type);
  if (it == c->values.end()) return std::nullopt;
  return it->second.value;
}

int SimAsi::SetCalls(int id, int type) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  if (!c) return 0;
  auto it = c->setCalls.find(type);
  return it == c->setCalls.end() ? 0 : it->second;
}

std::vector<std::pair<int, long>> SimAsi::SetHistory(int id) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  return c ? c->setHistory : std::vector<std::pair<int, long>>{};
}

double SimAsi::SensorTemperature(int id) {
  std::lock_guard lock(m_lock);
  Cam* c = Find(id);
  return c ? c->cooling.Temperature() : 0.0;
}

int SimAsi::BytesPerPixel(int format) {
  switch (format) {
    case ASI_IMG_RGB24:
      return 3;
    case ASI_IMG_RAW16:
      return 2;
    default:
      return 1;
  }
}

std::vector<unsigned char> SimAsi::FramePixel(int format, int frame, int row, int col) {
  switch (format) {
    case ASI_IMG_RGB24:
      // Bytes in memory order blue, green, red.
      return {static_cast<unsigned char>(col & 0xFF), static_cast<unsigned char>(row & 0xFF),
              static_cast<unsigned char>(frame & 0xFF)};
    case ASI_IMG_RAW16: {
      uint16_t v = simulated::Pixel16(frame, row, col);
      return {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
    }
    default:
      return {simulated::Pixel8(frame, row, col)};
  }
}

SimAsi::Cam* SimAsi::Find(int id) {
  for (auto& c : m_cams)
    if (c->id == id) return c.get();
  return nullptr;
}

SimAsi::Cam* SimAsi::Opened(int id, int* error) {
  Cam* c = Find(id);
  if (!c) {
    *error = ASI_ERROR_INVALID_ID;
    return nullptr;
  }
  if (!c->open) {
    *error = ASI_ERROR_CAMERA_CLOSED;
    return nullptr;
  }
  *error = ASI_SUCCESS;
  return c;
}

std::optional<int> SimAsi::Fault(AsiFn fn) {
  return m_faults.OnCall(Fn(fn));
}

const AsiControlCaps* SimAsi::CapsOf(const Cam& c, int type) const {
  for (const auto& caps : c.config.controls)
    if (caps.ControlType == type) return &caps;
  return nullptr;
}

platform::Duration SimAsi::ExposureDuration(const Cam& c) const {
  auto it = c.values.find(ASI_EXPOSURE);
  long us = it == c.values.end() ? 0 : it->second.value;
  return std::chrono::microseconds(std::max(us, 0L));
}

long SimAsi::FrameBytes(const Cam& c) const {
  return static_cast<long>(c.width) * c.height * BytesPerPixel(c.format);
}

void SimAsi::Fill(const Cam& c, int frame, unsigned char* out) const {
  int bpp = BytesPerPixel(c.format);
  for (int r = 0; r < c.height; ++r) {
    for (int col = 0; col < c.width; ++col) {
      auto px = FramePixel(c.format, frame, (c.startY + r) * c.bin, (c.startX + col) * c.bin);
      std::memcpy(out + (static_cast<size_t>(r) * c.width + col) * bpp, px.data(), bpp);
    }
  }
}

void SimAsi::Advance(Cam& c) {
  if (c.status == ASI_EXP_WORKING && platform::GetClock().SteadyNow() >= c.exposureEnd)
    c.status = c.failThis ? ASI_EXP_FAILED : ASI_EXP_SUCCESS;
}

bool SimAsi::HasFunction(std::string_view name) {
  std::lock_guard lock(m_lock);
  return m_missing.find(std::string(name)) == m_missing.end();
}

int SimAsi::ASIGetNumOfConnectedCameras() {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetNumOfConnectedCameras)) return *f;
  return static_cast<int>(m_cams.size());
}

int SimAsi::ASIGetCameraProperty(AsiCameraInfo* info, int index) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetCameraProperty)) return *f;
  if (index < 0 || index >= static_cast<int>(m_cams.size()) || !info)
    return ASI_ERROR_INVALID_INDEX;
  const Cam& c = *m_cams[index];
  *info = AsiCameraInfo{};
  std::strncpy(info->Name, c.config.name.c_str(), sizeof info->Name - 1);
  info->CameraID = c.id;
  info->MaxWidth = c.config.maxWidth;
  info->MaxHeight = c.config.maxHeight;
  info->IsColorCam = c.config.colour ? 1 : 0;
  for (size_t i = 0; i < static_cast<size_t>(kAsiMaxBins); ++i)
    info->SupportedBins[i] = i < c.config.bins.size() ? c.config.bins[i] : 0;
  for (size_t i = 0; i < static_cast<size_t>(kAsiMaxFormats); ++i)
    info->SupportedVideoFormat[i] = i < c.config.formats.size() ? c.config.formats[i] : ASI_IMG_END;
  return ASI_SUCCESS;
}

int SimAsi::ASIOpenCamera(int id) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::OpenCamera)) return *f;
  Cam* c = Find(id);
  if (!c) return ASI_ERROR_INVALID_ID;
  if (!c->open) {
    c->open = true;
    c->initialised = false;
    c->frameIndex = 0;
  }
  return ASI_SUCCESS;
}

int SimAsi::ASIInitCamera(int id) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::InitCamera)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  c->initialised = true;
  c->width = c->config.maxWidth;
  c->height = c->config.maxHeight;
  c->bin = 1;
  c->format = c->config.formats.empty() ? ASI_IMG_RAW8 : c->config.formats.front();
  c->startX = c->startY = 0;
  c->status = ASI_EXP_IDLE;
  c->video = false;
  for (const auto& caps : c->config.controls)
    if (c->values.find(caps.ControlType) == c->values.end())
      c->values[caps.ControlType] = {caps.DefaultValue, 0};
  return ASI_SUCCESS;
}

int SimAsi::ASICloseCamera(int id) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::CloseCamera)) return *f;
  Cam* c = Find(id);
  if (!c) return ASI_ERROR_INVALID_ID;
  c->open = false;
  c->video = false;
  c->status = ASI_EXP_IDLE;
  return ASI_SUCCESS;
}

int SimAsi::ASIGetNumOfControls(int id, int* count) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetNumOfControls)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (count) *count = static_cast<int>(c->config.controls.size());
  return ASI_SUCCESS;
}

int SimAsi::ASIGetControlCaps(int id, int index, AsiControlCaps* caps) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetControlCaps)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (index < 0 || index >= static_cast<int>(c->config.controls.size()) || !caps)
    return ASI_ERROR_INVALID_CONTROL_TYPE;
  *caps = c->config.controls[index];
  return ASI_SUCCESS;
}

int SimAsi::ASIGetControlValue(int id, int type, long* value, int* isAuto) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetControlValue)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (!CapsOf(*c, type)) return ASI_ERROR_INVALID_CONTROL_TYPE;
  Value v = c->values[type];
  if (type == ASI_TEMPERATURE) v.value = std::lround(c->cooling.Temperature() * 10.0);
  if (value) *value = v.value;
  if (isAuto) *isAuto = v.isAuto;
  return ASI_SUCCESS;
}

int SimAsi::ASISetControlValue(int id, int type, long value, int isAuto) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::SetControlValue)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  const AsiControlCaps* caps = CapsOf(*c, type);
  if (!caps || !caps->IsWritable) return ASI_ERROR_INVALID_CONTROL_TYPE;
  if (isAuto && !caps->IsAutoSupported) return ASI_ERROR_INVALID_CONTROL_TYPE;
  ++c->setCalls[type];
  c->setHistory.emplace_back(type, value);
  // Like the camera, values outside the range are brought into it.
  long v = std::clamp(value, caps->MinValue, caps->MaxValue);
  c->values[type] = {v, isAuto ? 1 : 0};
  if (type == ASI_TARGET_TEMP && c->values[ASI_COOLER_ON].value) c->cooling.SetTarget(v);
  if (type == ASI_COOLER_ON) {
    if (v)
      c->cooling.SetTarget(c->values[ASI_TARGET_TEMP].value);
    else
      c->cooling.Off();
  }
  return ASI_SUCCESS;
}

int SimAsi::ASISetROIFormat(int id, int width, int height, int bin, int imageType) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::SetROIFormat)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (c->video || c->status == ASI_EXP_WORKING) return ASI_ERROR_INVALID_SEQUENCE;
  const auto& bins = c->config.bins;
  if (std::find(bins.begin(), bins.end(), bin) == bins.end()) return ASI_ERROR_INVALID_SIZE;
  if (width < 1 || height < 1 || static_cast<long>(width) * bin > c->config.maxWidth ||
      static_cast<long>(height) * bin > c->config.maxHeight)
    return ASI_ERROR_INVALID_SIZE;
  const auto& formats = c->config.formats;
  if (std::find(formats.begin(), formats.end(), imageType) == formats.end())
    return ASI_ERROR_INVALID_IMGTYPE;
  c->width = width;
  c->height = height;
  c->bin = bin;
  c->format = imageType;
  // A new size moves the start position back inside the sensor.
  c->startX = std::min(c->startX, c->config.maxWidth / bin - width);
  c->startY = std::min(c->startY, c->config.maxHeight / bin - height);
  return ASI_SUCCESS;
}

int SimAsi::ASISetStartPos(int id, int x, int y) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::SetStartPos)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (x < 0 || y < 0 || x + c->width > c->config.maxWidth / c->bin ||
      y + c->height > c->config.maxHeight / c->bin)
    return ASI_ERROR_OUTOF_BOUNDARY;
  c->startX = x;
  c->startY = y;
  return ASI_SUCCESS;
}

int SimAsi::ASIStartExposure(int id, int isDark) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::StartExposure)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (c->video) return ASI_ERROR_VIDEO_MODE_ACTIVE;
  Advance(*c);
  if (c->status == ASI_EXP_WORKING) return ASI_ERROR_EXPOSURE_IN_PROGRESS;
  c->exposureEnd = platform::GetClock().SteadyNow() + ExposureDuration(*c);
  c->failThis = c->frameIndex == c->failAtFrame;
  c->status = ASI_EXP_WORKING;
  ++c->frameIndex;
  ++c->started;
  return ASI_SUCCESS;
}

int SimAsi::ASIGetExpStatus(int id, int* status) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetExpStatus)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  Advance(*c);
  if (status) *status = c->status;
  return ASI_SUCCESS;
}

int SimAsi::ASIStopExposure(int id) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::StopExposure)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  Advance(*c);
  // A finished frame stays available; a running one is thrown away.
  if (c->status == ASI_EXP_WORKING) {
    c->status = ASI_EXP_IDLE;
    ++c->stopped;
  }
  return ASI_SUCCESS;
}

int SimAsi::ASIGetDataAfterExp(int id, unsigned char* buffer, long size) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetDataAfterExp)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  Advance(*c);
  if (c->status != ASI_EXP_SUCCESS) return ASI_ERROR_GENERAL_ERROR;
  if (!buffer || size < FrameBytes(*c)) return ASI_ERROR_BUFFER_TOO_SMALL;
  Fill(*c, c->frameIndex - 1, buffer);
  c->status = ASI_EXP_IDLE;
  return ASI_SUCCESS;
}

int SimAsi::ASIStartVideoCapture(int id) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::StartVideoCapture)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (c->status == ASI_EXP_WORKING) return ASI_ERROR_EXPOSURE_IN_PROGRESS;
  if (!c->video) {
    c->video = true;
    c->videoStart = platform::GetClock().SteadyNow();
    c->delivered = 0;
    c->dropped = 0;
    c->videoBase = c->frameIndex;
  }
  return ASI_SUCCESS;
}

int SimAsi::ASIStopVideoCapture(int id) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::StopVideoCapture)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (c->video) {
    c->video = false;
    c->frameIndex = c->videoBase + static_cast<int>(c->delivered);
  }
  return ASI_SUCCESS;
}

int SimAsi::ASIGetVideoData(int id, unsigned char* buffer, long size, int waitMs) {
  std::unique_lock lock(m_lock);
  if (auto f = Fault(AsiFn::GetVideoData)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (!c->video) return ASI_ERROR_INVALID_SEQUENCE;
  if (!buffer || size < FrameBytes(*c)) return ASI_ERROR_BUFFER_TOO_SMALL;
  auto& clock = platform::GetClock();
  const auto callStart = clock.SteadyNow();
  const bool limited = waitMs >= 0;
  const auto deadline = callStart + std::chrono::milliseconds(waitMs);
  // Frames come one per exposure time; at least one per millisecond.
  auto period = std::max<platform::Duration>(ExposureDuration(*c), std::chrono::milliseconds(1));
  for (;;) {
    auto now = clock.SteadyNow();
    if (!c->stalled) {
      long produced = static_cast<long>((now - c->videoStart) / period);
      if (produced > c->delivered) {
        c->dropped += static_cast<int>(produced - c->delivered - 1);
        c->delivered = produced;
        Fill(*c, c->videoBase + static_cast<int>(produced - 1), buffer);
        ++c->videoFrames;
        return ASI_SUCCESS;
      }
    }
    if (limited && now >= deadline) return ASI_ERROR_TIMEOUT;
    auto next = c->stalled ? now + std::chrono::milliseconds(5)
                           : c->videoStart + period * (c->delivered + 1);
    if (limited) next = std::min(next, deadline);
    lock.unlock();
    clock.Sleep(next - now);
    lock.lock();
    c = Find(id);
    if (!c || !c->open || !c->video) return ASI_ERROR_INVALID_SEQUENCE;
  }
}

int SimAsi::ASIGetDroppedFrames(int id, int* count) {
  std::lock_guard lock(m_lock);
  if (auto f = Fault(AsiFn::GetDroppedFrames)) return *f;
  int err;
  Cam* c = Opened(id, &err);
  if (!c) return err;
  if (count) *count = c->dropped;
  return ASI_SUCCESS;
}

}  // namespace zwo
