#pragma once
// A simulated Andor library with one or more cameras. Exposures, read-out
// and cooling run on platform::GetClock(), so tests on a fast clock see
// minutes pass in milliseconds. Images are computed, not stored: pixel
// (row, column) of the n-th image of an acquisition holds SimPixel(n, row,
// column), which lets a test check frame order, orientation and binning.
//
// Thread safe: one lock guards all state; WaitForImage waits without it.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cameras/andor/AndorSdk.h"
#include "cameras/simulated/SimPattern.h"
#include "platform/Clock.h"

namespace andor {

// What one simulated camera is.
struct SimCameraModel {
  int width = 1024;   // GetDetector x
  int height = 1024;  // GetDetector y
  uint32_t pixelModes = kPixelMode16Bit;
  uint32_t setFunctions = 0;
  std::vector<int> channelBitDepths{16};  // one entry per AD channel
  int amplifiers = 1;  // 1: conventional only; 2: electron multiplying and conventional
  // Horizontal shift speeds in MHz per [channel][amplifier].
  std::vector<std::vector<std::vector<float>>> hsSpeeds{{{3.0f, 1.0f, 0.1f}}};
  std::vector<float> vsSpeeds{38.55f, 76.95f};  // microseconds per row
  int fastestRecommendedVs = 0;
  int vsAmplitudes = 5;
  std::vector<float> preAmpGains{1.0f, 2.0f, 4.0f};
  // (channel, amplifier, speed, gain) combinations that are not available.
  std::set<std::tuple<int, int, int, int>> unavailableGains;
  int tempMin = -100;
  int tempMax = 20;
  double ambient = 20.0;
  double coolingRatePerMinute = 20.0;  // degrees per minute, both ways
  // Lowest temperature the cooler reaches; above the set-point it leaves the
  // camera on a plateau that never stabilises.
  double coolingFloor = -1000.0;
  // Seconds the temperature must stay within 0.5 degrees of the set-point
  // before the camera reports it stabilised; until then it is reached but
  // not stabilised.
  double stabiliseSeconds = 10.0;
  // Once stabilised, the reading wanders by `driftDegrees` for
  // `driftSeconds` after every `driftEverySeconds` (0: never), and the
  // camera reports the drift meanwhile.
  double driftEverySeconds = 0.0;
  double driftSeconds = 5.0;
  double driftDegrees = 0.4;
  bool emGain = false;
  int emGainLow = 1;
  int emGainHigh = 1000;
  int ringSize = 16;           // images the camera holds for fetching
  double readoutBaseMs = 1.0;  // plus the pixels at the horizontal speed

  // An iKon-like camera: conventional amplifier, two AD channels, a gap in
  // the pre-amplifier gains of the slow channel.
  static SimCameraModel Ikon(int width, int height);
  // An iXon-like camera: electron multiplying and conventional amplifiers,
  // EM gain and the baseline-offset capability.
  static SimCameraModel Ixon(int width, int height);
};

// Pixel value of image `frame` (from 0 within its acquisition) at a row and
// column of the read-out image: frame in the top 4 bits, row in the next 6,
// column in the low 6 (each taken modulo its range).
inline uint16_t SimPixel(int frame, int row, int column) {
  return simulated::Pixel16(frame, row, column);
}

// State of one simulated camera, for tests to look at.
struct SimCameraState {
  bool initialized = false;
  int acquisitionMode = kAcquireSingleScan;
  int readMode = kReadModeImage;
  int triggerMode = kTriggerInternal;
  int accumulations = 1;
  int kinetics = 1;
  int hbin = 1, vbin = 1, hstart = 1, hend = 0, vstart = 1, vend = 0;
  int preAmpGain = 0;
  float exposureSeconds = 0.01f;
  int baselineClamp = 1;
  int baselineOffset = 0;
  int shutterMode = kShutterAuto;
  int externalShutterMode = kShutterAuto;
  int shutterClosingMs = 0, shutterOpeningMs = 0;
  int adChannel = 0;
  int amplifier = 0;
  int hsSpeed = 0;
  int vsSpeed = 0;
  int fanMode = 0;
  int coolerMode = 0;
  int emGainMode = 0;
  int emGain = 0;
  int frameTransfer = 0;
  int gainQueryAmplifier = 0;
  bool coolerOn = false;
  int setpoint = 20;
  double temperature = 20.0;
};

// The functions of the library's ring that the drivers do not call, in the
// rows of ANDOR_FUNCTIONS. GetImages16: images `first` to `last` (numbered
// from 1) into `buffer` of `size` pixels, and the range copied;
// DRV_GENERAL_ERRORS when the range has been overwritten or not taken yet.
// The images count as fetched. GetSizeOfCircularBuffer: the images the ring
// holds; GetTotalNumberImagesAcquired: the images taken by the running or
// last acquisition.
// clang-format off
#define SIM_ANDOR_RING_FUNCTIONS(X) \
  X(GetImages16, GetImages16, GetImages16, int, (int32_t first, int32_t last, uint16_t* buffer, uint32_t size, int32_t* validFirst, int32_t* validLast), (first, last, buffer, size, validFirst, validLast), DRV_GENERAL_ERRORS) \
  X(GetSizeOfCircularBuffer, GetSizeOfCircularBuffer, GetSizeOfCircularBuffer, int, (int32_t* images), (images), DRV_GENERAL_ERRORS) \
  X(GetTotalNumberImagesAcquired, GetTotalNumberImagesAcquired, GetTotalNumberImagesAcquired, int, (int32_t* images), (images), DRV_GENERAL_ERRORS)
// clang-format on
#define SIM_ANDOR_MEMBER(id, method, symbol, R, params, args, missing) R method params;

class SimAndorSdk final : public AndorSdk {
 public:
  // Two cameras: "Cam0" an iKon of 1024 x 512 pixels, "Cam1" an iXon of
  // 512 x 512 pixels, both drifting for 5 s after every 120 s stabilised.
  SimAndorSdk();
  explicit SimAndorSdk(std::vector<SimCameraModel> cameras);
  ~SimAndorSdk() override;

  // ---- Test controls ----
  // The next `times` calls of the named function (-1: every call) answer
  // `code` without effect, after `skip` calls that behave normally.
  void FailCall(const std::string& function, int code, int times = 1, int skip = 0);
  // From now on the named function answers `code` in runs of `run` calls,
  // each run followed by one call that behaves normally.
  void FailCallInRuns(const std::string& function, int code, int run);
  void ClearFaults();
  // Every call made so far, as "Name(arg,arg)" in order.
  std::vector<std::string> Calls();
  std::vector<std::string> CallsNamed(const std::string& function);
  void ClearCalls();
  SimCameraState State(int index);
  // Puts the sensor of a camera at a temperature at once.
  void SetSensorTemperature(int index, double celsius);
  void SetEMCCDGainNow(int index, int gain);
  int CurrentCameraIndex();
  // Images taken so far by the running or last acquisition of a camera.
  int ImagesTaken(int index);

  // ---- The library's ring, beyond what the drivers call ----
  SIM_ANDOR_RING_FUNCTIONS(SIM_ANDOR_MEMBER)

  // ---- AndorSdk ----
  // The functions of the vendor's library it has: those the drivers call
  // and the ring's above.
  bool HasFunction(std::string_view name) override;
  ANDOR_ADAPTED_FUNCTIONS(CAMERA_FN_OVERRIDE)
  ANDOR_FUNCTIONS(CAMERA_FN_OVERRIDE)

 private:
  struct Camera {
    SimCameraModel model;
    SimCameraState state;
    platform::SteadyTime tempUpdated{};
    platform::SteadyTime nearSince{};
    bool nearSetpoint = false;
    // Stabilised once since the set-point or the cooler last changed: a
    // sensor that leaves the set-point after that has drifted.
    bool wasStabilised = false;
    // Acquisition.
    bool running = false;
    bool haveData = false;
    int mode = kAcquireSingleScan;
    int planned = 1;            // images of a single scan or series; run till abort: unlimited
    int width = 0, height = 0;  // read-out image of the acquisition
    platform::SteadyTime started{};
    platform::Duration period{};
    int taken = 0;          // images complete so far (updated lazily)
    int fetched = 0;        // images fetched oldest first
    int recentFetched = 0;  // newest image handed out by GetMostRecentImage16
    int waited = 0;         // images reported by WaitForImage
  };
  struct Fault {
    int code;
    int times;
    int skip;
    int run = 0;   // failures per run; 0: not in runs
    int left = 0;  // failures left in the current run
  };

  enum class Need { Nothing, Ready, Idle };
  // Under the lock: records the call, answers an injected fault, checks that
  // the current camera is initialised (Ready) and not acquiring (Idle), then
  // runs `body` with it (null for Nothing).
  template <typename Body>
  int Run(const std::string& call, Need need, Body&& body);
  // Records the call and answers an injected fault (0 when none).
  int Enter(const std::string& call);
  Camera* Current();  // the current camera, or null
  // The current camera when it is initialised; else the code to answer.
  int Ready(Camera*& cam);
  int ReadyIdle(Camera*& cam);  // also not acquiring
  void Update(Camera& cam);     // advances temperature and acquisition
  void UpdateTemperature(Camera& cam, platform::SteadyTime now);
  // GetTemperature's cooling state and the reading that goes with it.
  int TemperatureStatus(Camera& cam, platform::SteadyTime now, float& reading);
  void UpdateAcquisition(Camera& cam, platform::SteadyTime now);
  double ReadoutMs(const Camera& cam) const;
  void FillImage(const Camera& cam, int frame, uint16_t* out) const;
  int Pixels(const Camera& cam) const { return cam.width * cam.height; }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Camera> m_cameras;
  int m_current = 0;
  std::vector<std::string> m_calls;
  std::map<std::string, Fault> m_faults;
  uint64_t m_generation = 0;  // bumped by every start and abort
};

}  // namespace andor
