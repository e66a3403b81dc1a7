#pragma once
// Simulated Atik cameras behind the Artemis interface: 16 device slots,
// connections, binning and sub-frame checked against the sensor, preview,
// an exposure that runs idle -> exposing -> reading out -> image ready on
// the program's clock, frames whose pixels encode frame number, row and
// column (simulated::Pixel16 of the sensor position of each binned pixel),
// cooling that settles towards the set-point, and per-call fault injection.
// Thread-safe: the driver reads temperatures while an exposure runs.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cameras/atik/ArtemisApi.h"
#include "cameras/simulated/CallFaults.h"
#include "cameras/simulated/SimCooling.h"

namespace atik {

struct SimArtemisDevice {
  bool isCamera = true;
  std::string name = "Atik Sim";
  std::string serial = "SIM00001";
  int width = 1392;
  int height = 1040;
  int colourType = ARTEMIS_COLOUR_NONE;
  int maxBinX = 4;
  int maxBinY = 4;
};

class SimArtemis final : public ArtemisApi {
 public:
  // One camera at index 0: what the program uses without real hardware.
  static std::shared_ptr<SimArtemis> CreateDefault();

  SimArtemis();
  ~SimArtemis() override;

  // --- set-up and fault injection (tests)
  void SetDevice(int index, SimArtemisDevice device);
  void RemoveDevice(int index);
  void SetVersions(int api, int dll);
  void RemoveFunction(const std::string& name);
  // The n-th call of `fn` from now fails: integer calls answer `code`,
  // truth values FALSE, handles and buffers null, ArtemisCameraState -1.
  void FailNthCall(ArtemisFn fn, int n, int code = ARTEMIS_OPERATION_FAILED);
  void FailAlways(ArtemisFn fn, int code = ARTEMIS_OPERATION_FAILED);
  // The camera reports state -1 from the start of exposure `frame` (from 0,
  // counted per connection) until it is disconnected.
  void SetFaultAtFrame(int device, int frame);
  // The cooler cannot bring the sensor below this temperature.
  void SetLowestReachable(int device, double lowest);
  // The camera reports itself busy (exposing) for `ms` of the program's
  // clock without an exposure of the driver's, as a camera still busy with
  // an earlier exposure; it refuses to start one until then.
  void SetBusyFor(int device, int ms);

  // --- observation (tests)
  int Calls(ArtemisFn fn);
  bool IsConnected(int device);
  int FramesTaken(int device);  // exposures that reached image ready
  int ExposuresStarted(int device);
  int ExposuresStopped(int device);
  double SensorTemperature(int device);
  bool IsCoolerOn(int device);
  int LastExposureMs(int device);
  // Read-out time of a frame, milliseconds, as the camera takes it.
  static int ReadoutMs(int pixels, bool preview);

  // --- ArtemisApi
  bool HasFunction(std::string_view name) override;
  ARTEMIS_ALL_FUNCTIONS(CAMERA_FN_OVERRIDE)

 private:
  enum class Phase { Idle, Exposing, Reading };
  struct Slot {
    bool present = false;
    SimArtemisDevice device;
    bool connected = false;
    int binX = 1, binY = 1;
    int subX = 0, subY = 0, subW = 0, subH = 0;
    bool preview = false;
    Phase phase = Phase::Idle;
    platform::SteadyTime exposureEnd{}, readoutEnd{};
    platform::SteadyTime busyUntil{};
    int exposureMs = 0;
    int frameIndex = 0;  // exposures started on this connection
    int faultAtFrame = -1;
    bool faulted = false;
    bool imageReady = false;
    int frames = 0, started = 0, stopped = 0;
    // The frame being taken and the last frame read out.
    int frameX = 0, frameY = 0, frameW = 0, frameH = 0, frameBinX = 1, frameBinY = 1;
    std::vector<uint16_t> buffer;
    bool hasImage = false;
    simulated::SimCooling cooling;
  };
  struct Connection {
    int device;
  };

  // Slot of a connected handle, or null. Caller holds m_lock.
  Slot* Connected(ArtemisHandle h);
  std::optional<int> Fault(ArtemisFn fn);
  void Advance(Slot& s);  // moves the exposure on by the clock
  void ReadOut(Slot& s);

  std::mutex m_lock;
  Slot m_slots[kArtemisMaxDevices];
  std::map<Connection*, std::unique_ptr<Connection>> m_connections;
  std::set<std::string> m_missing;
  int m_apiVersion = 20;
  int m_dllVersion = 20;
  simulated::CallFaults m_faults;
};

}  // namespace atik
