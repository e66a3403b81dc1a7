#pragma once
// Simulated ZWO ASI cameras behind the ASI interface: cameras with their own
// sizes, bins, image formats and control capabilities (with or without a
// cooler and target temperature, gain with or without auto), value checks,
// region and start position checks, still exposures whose status runs on
// the program's clock, video capture that produces frames at the exposure
// rate (fetching too slowly drops frames, waiting too long times out), the
// error for a still exposure while video runs, frames in the four image
// formats, cooling that settles towards the target, and per-call fault
// injection. Frame pixels encode frame number and the sensor row and column
// of each binned pixel (see FramePixel). Thread-safe.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cameras/simulated/CallFaults.h"
#include "cameras/simulated/SimCooling.h"
#include "cameras/zwo/AsiApi.h"

namespace zwo {

struct SimAsiCamera {
  std::string name = "ASI Sim";
  int cameraId = -1;  // -1: the camera's index
  int maxWidth = 1280;
  int maxHeight = 960;
  bool colour = false;
  std::vector<int> bins{1, 2, 3, 4};
  std::vector<int> formats{ASI_IMG_RAW8, ASI_IMG_RAW16, ASI_IMG_Y8};
  std::vector<AsiControlCaps> controls;

  // A cooled mono camera: every control the driver uses, with target
  // temperature and cooler switch.
  static SimAsiCamera Cooled(const std::string& name, int width, int height);
  // Without ASI_TARGET_TEMP and ASI_COOLER_ON.
  static SimAsiCamera Uncooled(const std::string& name, int width, int height);
  static AsiControlCaps Caps(int type, long min, long max, long def, bool autoSupported,
                             bool writable);
  AsiControlCaps* Control(int type);
  void RemoveControl(int type);
};

class SimAsi final : public AsiApi {
 public:
  // A cooled mono camera and an uncooled colour camera.
  static std::shared_ptr<SimAsi> CreateDefault();

  SimAsi();
  ~SimAsi() override;

  // --- set-up and fault injection (tests)
  int AddCamera(SimAsiCamera camera);  // returns its camera ID
  void RemoveFunction(const std::string& name);
  void FailNthCall(AsiFn fn, int n, int code = ASI_ERROR_GENERAL_ERROR);
  void FailAlways(AsiFn fn, int code = ASI_ERROR_GENERAL_ERROR);
  // Still exposure `frame` (from 0, counted per open) ends with status 3.
  void FailExposureAtFrame(int id, int frame);
  // While stalled the video produces no frames (fetches time out).
  void StallVideo(int id, bool stalled);
  void SetLowestReachable(int id, double lowest);

  // --- observation (tests)
  int Calls(AsiFn fn);
  bool IsOpen(int id);
  bool IsVideoRunning(int id);
  int VideoFramesDelivered(int id);
  int ExposuresStarted(int id);
  int ExposuresStopped(int id);  // stopped while still working
  std::optional<long> ControlValue(int id, int type);
  int SetCalls(int id, int type);  // ASISetControlValue calls that reached the camera
  // Control type and value of every ASISetControlValue call that reached
  // the camera, in order.
  std::vector<std::pair<int, long>> SetHistory(int id);
  double SensorTemperature(int id);
  // Bytes of pixel (row, col) of frame `frame`, binned coordinates mapped to
  // the sensor: the value a frame of this format holds there.
  static std::vector<unsigned char> FramePixel(int format, int frame, int sensorRow, int sensorCol);
  static int BytesPerPixel(int format);

  // --- AsiApi
  bool HasFunction(std::string_view name) override;
  ASI_FUNCTIONS(CAMERA_FN_OVERRIDE)

 private:
  struct Value {
    long value = 0;
    int isAuto = 0;
  };
  struct Cam {
    SimAsiCamera config;
    int id = 0;
    bool open = false;
    bool initialised = false;
    int width = 0, height = 0, bin = 1, format = ASI_IMG_RAW8;
    int startX = 0, startY = 0;
    std::map<int, Value> values;
    std::map<int, int> setCalls;
    std::vector<std::pair<int, long>> setHistory;
    // Still exposure.
    int status = ASI_EXP_IDLE;
    platform::SteadyTime exposureEnd{};
    bool failThis = false;
    int failAtFrame = -1;
    int frameIndex = 0;  // frames started since open
    int started = 0, stopped = 0;
    // Video.
    bool video = false;
    bool stalled = false;
    platform::SteadyTime videoStart{};
    long delivered = 0;  // video frames handed out (index of the last + 1)
    int dropped = 0;
    int videoFrames = 0;
    int videoBase = 0;  // frame number of the first video frame
    simulated::SimCooling cooling;
  };

  Cam* Find(int id);
  Cam* Opened(int id, int* error);
  std::optional<int> Fault(AsiFn fn);
  const AsiControlCaps* CapsOf(const Cam& c, int type) const;
  void Advance(Cam& c);
  long FrameBytes(const Cam& c) const;
  void Fill(const Cam& c, int frame, unsigned char* out) const;
  platform::Duration ExposureDuration(const Cam& c) const;

  std::mutex m_lock;
  std::vector<std::unique_ptr<Cam>> m_cams;
  std::set<std::string> m_missing;
  simulated::CallFaults m_faults;
};

}  // namespace zwo
