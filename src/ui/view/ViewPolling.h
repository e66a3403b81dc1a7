#pragma once
// The view's polling threads: the camera and filter-wheel temperatures
// always, and in calibration mode the lamp's power supply, the ammeter and
// the variable attenuator. The UI thread's timers only trigger a poll; the
// device reads run here and the readings are posted to the view. Plain C++.
//
// Each poll takes its own reference to the instrument and its camera for
// the length of the poll, so replacing either on the UI thread never frees
// what a poll is reading. The ammeter poll reads the wavelength that the UI
// thread published, never the project's filter list.
#include <atomic>
#include <memory>
#include <mutex>

#include "appbase/util/SystemTime.h"
#include "appbase/util/Types.h"
#include "platform/MessageTarget.h"
#include "ui/display/TriggerThread.h"

class CInstrumentBase;
class IIntegratingSphere;

struct TEMPERATURE_READING {
  BOOL Valid = FALSE;
  BOOL Cached = FALSE;  // the camera is busy: the last values read before
  BOOL Locked = FALSE;  // the temperature has reached its setpoint
  double Temperature = 0;
  double Setpoint = 0;
};
struct POWER_SUPPLY_READING {
  double Volts = 0;
  double Amps = 0;
};
struct AMMETER_READING {
  double Current = 0;
  double Radiance = 0;
};
struct ATTENUATOR_READING {
  int Position = 0;
};

// What the polls and the timers read. Thread-safe.
class IViewDevices {
 public:
  virtual ~IViewDevices() = default;
  virtual std::shared_ptr<CInstrumentBase> Instrument() = 0;
  // The calibration bench's rig, null when the program has none. A poll
  // holds it for the length of the poll.
  virtual std::shared_ptr<IIntegratingSphere> Sphere() = 0;
  virtual bool AttenuatorInitialized() = 0;
  virtual bool AttenuatorBusy() = 0;
  virtual bool AttenuatorPosition(int& position) = 0;
};

class CViewPoller {
 public:
  // Starts the temperature threads, and the calibration threads when
  // calibration mode is on.
  CViewPoller(IViewDevices& devices, platform::MessageTarget& view, bool calibrationMode);
  // Stops every thread and waits for a poll in progress.
  ~CViewPoller();
  CViewPoller(const CViewPoller&) = delete;
  CViewPoller& operator=(const CViewPoller&) = delete;

  // Starts the calibration threads, or stops them and waits.
  void SetCalibrationMode(bool on);
  bool CalibrationThreadsRunning() const { return m_ammeter != nullptr; }

  // The timers' ticks (UI thread). Each signals its poll when the devices
  // are there; the two temperature ticks answer false when they did not,
  // and the caller then marks its gauge invalid.
  void OnPowerSupplyTick();
  void OnAmmeterTick();
  void OnAttenuatorTick();
  bool OnWheelTick();
  bool OnCameraTick();

  // The wavelength (nm) the ammeter poll uses: the project's first filter,
  // or 630 without filters. Set by the UI thread whenever the list changes.
  void PublishWavelength(double nm) { m_wavelength = nm; }
  double PublishedWavelength() const { return m_wavelength; }

  // One poll each, on the calling thread (the threads run these).
  void PollCamera();
  void PollWheel();
  void PollAmmeter();
  void PollPowerSupply();
  void PollAttenuator();

 private:
  void Post(unsigned id, std::unique_ptr<platform::MessagePayload> payload);

  IViewDevices& m_devices;
  platform::MessageTarget& m_view;
  std::atomic<double> m_wavelength{630.0};
  // Set with the calibration threads; the polls read it, not the settings.
  std::atomic<bool> m_calibration{false};
  std::unique_ptr<display::TriggerThread> m_camera;
  std::unique_ptr<display::TriggerThread> m_wheel;
  std::unique_ptr<display::TriggerThread> m_ammeter;
  std::unique_ptr<display::TriggerThread> m_powerSupply;
  std::unique_ptr<display::TriggerThread> m_attenuator;
};

// The wheel's lock rule: the difference must be below 0.5 degrees.
inline bool IsWheelLocked(double temperature, double setpoint) {
  const double d = temperature - setpoint;
  return (d < 0 ? -d : d) < 0.5;
}

// One gauge's debug log line at most every five minutes, the first five
// minutes after construction. Times come from the program's clock.
class TemperatureLogThrottle {
 public:
  TemperatureLogThrottle() : m_last(GetUtcSystemTime()) {}
  // True (and the time remembered) when the line is due now.
  bool Due();
  static constexpr int kPeriodMs = 300000;

 private:
  SYSTEMTIME m_last;
};
