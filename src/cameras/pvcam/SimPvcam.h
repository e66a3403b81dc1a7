#pragma once
// Simulated PVCAM cameras behind the PVCAM interface. Each camera has a
// name, a chip, a sensor size and a table of readout ports, each with its
// speed table (pixel time, bit depth, gain range, gain names) and optional
// binnings; writing the port and the speed-table index selects what the
// pixel time, the bit depth and the gain range answer. Every parameter
// answers its availability, access, type, count, limits and current value,
// and a test may override the first three. Temperatures are hundredths of
// a degree, settling on the program's clock; 0x7FFF can be forced.
// PARAM_READOUT_TIME answers in the type its camera reports through
// ATTR_TYPE (unsigned 32-bit microseconds, as PVCAM 3 does, whatever its
// id says). Frame records are the library's own: pl_exp_get_oldest_frame_ex
// refuses one without the header's GUID, which pl_create_frame_info_struct
// sets; the records it hands the callback carry it too.
// Continuous acquisition writes frames into a ring of exactly the size
// announced, honouring the no-overwrite mode by waiting for the oldest
// frame to be unlocked; a sequence writes its frames one after another.
// Each frame calls the registered callback on the camera's own thread.
// Frame pixels encode frame number (from 0), sensor row and column
// (simulated::Pixel16). Every call can be made to fail, and frames can be
// withheld. Thread-safe.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cameras/pvcam/PvcamApi.h"
#include "cameras/simulated/CallFaults.h"
#include "cameras/simulated/SimCooling.h"

namespace pvcam {

// Error codes of the simulated library.
enum SimPvcamError : int16_t {
  kSimErrNone = 0,
  kSimErrNotInitialized = 2,
  kSimErrBadHandle = 3,
  kSimErrNoSuchCamera = 4,
  kSimErrCannotOpen = 5,
  kSimErrParamNotAvailable = 6,
  kSimErrReadOnly = 7,
  kSimErrBadValue = 8,
  kSimErrNotSetUp = 9,
  kSimErrNoFrame = 10,
  kSimErrBusy = 11,
  kSimErrBadFrameInfo = 12,
  kSimErrInjected = 99,
};

struct SimPvcamSpeed {
  uint16_t pixTimeNs = 100;
  int16_t bitDepth = 16;
  int16_t gainMin = 1, gainMax = 3, gainIncrement = 1;
  std::vector<std::string> gainNames;  // by gain from gainMin; "Gain %d" beyond
};

struct SimPvcamPort {
  int32_t value = 0;
  std::string text;
  std::vector<SimPvcamSpeed> speeds;
};

struct SimPvcamBinning {
  int32_t parallel = 1;
  int32_t serial = 1;
  std::string text;
};

struct SimPvcamCamera {
  std::string name = "PMSim0";
  std::string chip = "SimChip64";
  uint16_t width = 64;
  uint16_t height = 48;
  bool opens = true;
  uint16_t ddVersion = 0x0312;  // 3.1.2
  uint16_t firmware = 0x0105;   // 1.5
  bool frameCapableAvailable = true;
  bool frameCapable = true;
  bool smartStream = false;
  bool gainNames = true;  // PARAM_GAIN_NAME available
  std::vector<SimPvcamPort> ports{{0,
                                   "Normal",
                                   {{50, 16, 1, 3, 1, {"Low", "Medium", "High"}},
                                    {100, 16, 1, 3, 1, {"Low", "Medium", "High"}},
                                    {2000, 16, 1, 2, 1, {"Low", "High"}}}},
                                  {1, "Low Noise", {{100, 12, 1, 2, 1, {"1x", "2x"}}}}};
  std::vector<SimPvcamBinning> binnings{{1, 1, "1x1"}, {2, 2, "2x2"}, {4, 4, "4x4"}};
  int16_t setpointMin = -5000;  // hundredths
  int16_t setpointMax = 2000;
  int16_t setpoint = -2000;
  double ambient = 20.0;
  double coolingSeconds = 60.0;
  // The sensor cannot go below this (a cooler at its limit).
  double lowestReachable = -1000.0;
  // Added to the computed readout time (microseconds).
  double readoutOverheadUs = 0.0;
  // The type PARAM_READOUT_TIME answers in (TYPE_UNS32 or TYPE_FLT64), in
  // microseconds either way.
  uint16_t readoutTimeType = TYPE_UNS32;
};

class SimPvcam final : public PvcamApi {
 public:
  // Two cameras: "PMSim0" (64 x 48, ports "Normal" and "Low Noise") and
  // "PMSim1" (32 x 32, one port, no gain names or binnings).
  static std::shared_ptr<SimPvcam> CreateDefault();
  static SimPvcamCamera SmallCamera();

  SimPvcam();
  ~SimPvcam() override;

  // --- set-up and fault injection (tests)
  void AddCamera(SimPvcamCamera camera);
  void RemoveFunction(const std::string& name);
  void FailNthCall(PvcamFn fn, int n, int16_t code = kSimErrInjected);
  void FailAlways(PvcamFn fn, int16_t code = kSimErrInjected);
  // Reads of that attribute of that parameter fail (until ClearFaults).
  void FailParam(uint32_t param, int16_t attr);
  void ClearFaults();
  // The answers of ATTR_AVAIL, ATTR_ACCESS and ATTR_TYPE of a parameter.
  void OverrideParam(uint32_t param, std::optional<bool> available, std::optional<uint16_t> access,
                     std::optional<uint16_t> type);
  // Temperature reads answer 0x7FFF.
  void SetInvalidTemperature(bool on);
  // Each acquisition delivers at most `frames` frames (negative: no limit).
  void WithholdFramesAfter(int frames);

  // --- observation (tests)
  int Calls(PvcamFn fn);
  bool IsInitialized();
  bool IsOpen(const std::string& name);
  bool IsRunning(const std::string& name);
  bool IsCallbackRegistered(const std::string& name);
  // Bytes announced by the last start of a continuous acquisition.
  uint32_t AnnouncedBytes(const std::string& name);
  int16_t BufferMode(const std::string& name);
  // Frames written by the current or last acquisition.
  int FramesProduced(const std::string& name);
  // Every successful pl_set_param, in order.
  std::vector<std::pair<uint32_t, int64_t>> Writes(const std::string& name);
  int16_t SetpointHundredths(const std::string& name);
  double SensorTemperature(const std::string& name);
  // Frame records made by pl_create_frame_info_struct and not released.
  int FrameInfoRecords();

  // --- PvcamApi
  bool HasFunction(std::string_view name) override;
  PVCAM_FUNCTIONS(CAMERA_FN_OVERRIDE)

 private:
  struct Cam;
  struct Attr;
  struct Override {
    std::optional<bool> available;
    std::optional<uint16_t> access;
    std::optional<uint16_t> type;
  };

  rs_bool Fail(int16_t code);
  // Counts the call; false (with the error set) when it is to fail.
  bool Enter(PvcamFn fn);
  Cam* Find(int16_t hcam);
  Cam* FindByName(const std::string& name);
  bool Describe(Cam& c, uint32_t param, Attr& a);
  void StopRun(Cam& c, std::unique_lock<std::mutex>& lock);
  void Run(Cam* c, int generation);
  void WriteFrame(Cam& c, uint8_t* at, int number);

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::unique_ptr<Cam>> m_cams;
  std::vector<std::string> m_missing;
  simulated::CallFaults m_faults;
  std::vector<std::pair<uint32_t, int16_t>> m_paramFaults;
  std::map<uint32_t, Override> m_overrides;
  std::map<FRAME_INFO*, std::unique_ptr<FRAME_INFO>> m_frameRecords;
  bool m_initialized = false;
  bool m_invalidTemperature = false;
  int m_withholdAfter = -1;
  int16_t m_nextHandle = 1;
};

}  // namespace pvcam
