#pragma once
// Simulated PICam cameras behind the PICam interface. Each camera holds a
// parameter store with existence, relevance, access, value and enumerated
// types, defaults and recommended and capable constraints; written values
// reach the camera (its cooler, its output line, an acquisition) only at
// the commit, which rejects and lists values outside their constraints; a
// value not committed when the camera is closed is lost, and an
// acquisition refuses to start while any is pending. Dependent read-only
// values (bit depth, readout time,
// frame size, strides, the speeds of a quality and the gains of a speed)
// follow the written values at once. An acquisition fills the buffer handed
// to it readout after readout (circularly), each frame followed by its
// exposure time stamps and frame counter, and calls the registered callback
// on a thread of its own with the readouts and the status; error masks,
// several readouts per call and stalls can be injected. Cooling settles on
// the program's clock; the status, a faulted sensor and failed or
// maximum-double readings can be forced. Every call can be made to fail,
// and one call can be held until released. Frame pixels encode readout
// number, sensor row and column (simulated::Pixel16). Objects the library
// hands out are counted until destroyed. Thread-safe.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cameras/picam/PicamApi.h"
#include "cameras/simulated/CallFaults.h"
#include "cameras/simulated/SimCooling.h"

namespace picam {

struct SimPicamSpeed {
  double mhz = 1.0;
  int bitDepth = 16;
  std::vector<int> analogGains{1, 2, 3};
};

struct SimPicamQuality {
  int value = 1;
  std::vector<SimPicamSpeed> speeds{{1.0, 16, {1, 2, 3}}};
  bool emGain = false;  // the EM gain is relevant at this quality
  int orientation = 0;  // readout orientation bits
};

struct SimPicamCamera {
  int model = 1001;
  std::string modelText = "Sim PIXIS 64";  // empty: the model has no text
  int computerInterface = 1;
  std::string serial = "SIM0001";
  std::string sensor = "Sim CCD 64x48";
  std::vector<std::pair<std::string, std::string>> firmware{{"Firmware", "1.2.3"}, {"FPGA", "A7"}};
  int width = 64;
  int height = 48;
  bool hasAdcQuality = true;  // without it, the first quality serves as value 0
  std::vector<SimPicamQuality> qualities{
      {1, {{0.1, 16, {1, 2, 3}}, {2.0, 16, {1, 2, 3}}}, false, 0},
      {2, {{1.0, 16, {2, 3}}}, false, 0}};
  bool hasReadoutControlMode = true;
  std::vector<int> readoutModes{1, 2};
  std::vector<int> shutterModes{1, 2, 3};
  int defaultShutterMode = 1;
  bool hasOpeningDelay = true;
  bool hasClosingDelay = true;
  PicamRangeConstraint openingDelay{.minimum = 0.0, .maximum = 100.0, .increment = 5.0};
  PicamRangeConstraint closingDelay{.minimum = 0.0, .maximum = 100.0, .increment = 5.0};
  std::vector<int> outputSignals{1, 2, 4, 5};
  int defaultOutputSignal = 2;
  bool hasInvertOutput = true;
  bool hasPixelBias = true;
  bool pixelBiasDefault = true;
  PicamRangeConstraint setpoint{.minimum = -80.0, .maximum = 20.0, .increment = 0.5};
  double defaultSetpoint = -60.0;
  int xIncrement = 1, yIncrement = 1, widthIncrement = 1, heightIncrement = 1;
  std::vector<int> xBinning{1, 2, 4};
  std::vector<int> yBinning{1, 2, 4};
  PicamRangeConstraint emRecommended{.minimum = 1.0, .maximum = 100.0, .increment = 1.0};
  double emCapableMax = 1000.0;
  int emDefault = 10;
  int framesPerReadout = 1;
  int readoutPadding = 0;  // bytes after the frames of a readout
  int timeStampBitDepth = 64;
  int trackingBitDepth = 64;
  int64_t timeStampResolution = 1000000;
  double ambient = 20.0;
  double coolingSeconds = 60.0;
  double lockBand = 0.5;  // locked within this many degrees of the setpoint
};

class SimPicam final : public PicamApi {
 public:
  // One camera with two qualities (Low Noise: 100 kHz and 2 MHz; High
  // Capacity: 1 MHz) and an EM camera.
  static std::shared_ptr<SimPicam> CreateDefault();
  // The EM camera of the default set: an Electron Multiplied quality.
  static SimPicamCamera EmCamera();
  // A camera without the optional parameters: no ADC quality, readout
  // control mode, opening delay, output inversion or pixel bias correction.
  static SimPicamCamera PlainCamera();

  SimPicam();
  ~SimPicam() override;

  // --- set-up and fault injection (tests)
  void AddCamera(SimPicamCamera camera);
  void RemoveFunction(const std::string& name);
  void FailNthCall(PicamFn fn, int n, int code = PicamError_UnexpectedError);
  void FailAlways(PicamFn fn, int code = PicamError_UnexpectedError);
  void ClearFaults();
  // The next call of `fn` waits inside the library until ReleaseHeld.
  void HoldNextCall(PicamFn fn);
  // Waits (real time, at most `ms`) until a held call is waiting.
  bool WaitUntilHeld(int ms);
  void ReleaseHeld();
  void RemoveEnumerationString(int type, int value);
  // The next `count` acquisition updates report `mask` instead of a readout;
  // each such update ends its acquisition.
  // With `afterReadouts`, the first of them comes once that many readouts
  // of the running acquisition have been delivered.
  void FailNextUpdates(int count, int mask = 1, int afterReadouts = 0);
  // Readouts delivered per callback (at most this many, never wrapping).
  void SetReadoutsPerCallback(int count);
  // While stalled no readouts are produced.
  void StallAcquisition(bool stalled);
  void SetTemperatureFaulted(bool faulted);
  // Readings answer the maximum double value.
  void SetReadingAtMaximum(bool on);
  // Forces the status (0: computed from the temperature).
  void ForceTemperatureStatus(int status);

  // --- observation (tests)
  int Calls(PicamFn fn);
  bool IsOpen(const std::string& serial);
  bool IsRunning(const std::string& serial);
  bool IsCallbackRegistered(const std::string& serial);
  int Starts(const std::string& serial);
  int Stops(const std::string& serial);
  int ReadoutsDelivered(const std::string& serial);
  // Committed value of a parameter (the readout count as a double too).
  std::optional<double> CommittedValue(const std::string& serial, int parameter);
  std::optional<PicamRoi> CommittedRoi(const std::string& serial);
  // Codes and values of every write that reached the camera, in order.
  std::vector<std::pair<int, double>> WriteHistory(const std::string& serial);
  // Objects handed out and not destroyed.
  int Outstanding();
  bool IsInitialized();
  double SensorTemperature(const std::string& serial);
  // Bytes of the acquisition buffer last handed over.
  int64_t BufferBytes(const std::string& serial);

  // --- PicamApi
  bool HasFunction(std::string_view name) override;
  PICAM_EVERY_FUNCTION(CAMERA_FN_OVERRIDE)

 private:
  struct Cam;
  struct Owned {
    virtual ~Owned() = default;
  };
  template <class T>
  struct OwnedVector;

  Cam* FindCamera(PicamHandle handle);  // camera or device handle of an open camera
  Cam* FindBySerial(const std::string& serial);
  std::optional<int> Enter(PicamFn fn, std::unique_lock<std::mutex>& lock);
  template <class T>
  const T* Hand(std::vector<T> items);
  int Destroy(const void* p);
  void StopRun(Cam& c, std::unique_lock<std::mutex>& lock);
  void Run(Cam* c, int generation);
  void AddText(int type, int value, const std::string& text);

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::unique_ptr<Cam>> m_cams;
  std::set<std::string> m_missing;
  simulated::CallFaults m_faults;
  std::map<std::pair<int, int>, std::string> m_texts;
  std::map<const void*, std::unique_ptr<Owned>> m_owned;
  int m_initialized = 0;  // initialisations not yet ended
  std::optional<PicamFn> m_holdFn;
  bool m_holding = false;
  int m_failUpdates = 0;
  int m_failAfter = 0;
  int m_failMask = 0;
  int m_perCallback = 1;
  bool m_stalled = false;
  bool m_tempFaulted = false;
  bool m_readingMax = false;
  int m_forcedStatus = 0;
};

}  // namespace picam
