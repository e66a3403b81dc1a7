#pragma once
// The integrating-sphere rig of the calibration bench: a lamp on a
// programmable power supply, an ammeter on the lamp current and the
// sphere's spectral calibration table, which turns the current into
// spectral radiance.
//
// The power supply and the ammeter are simulated inside CIntegratingSphere:
// it keeps their state, logs what it would send, ramps the lamp current in
// fixed steps without delay and reads a fixed current. No instrument is
// addressed; the GPIB addresses are only stored. Callers compare the result
// codes for exact values.
//
// Thread-safe: the scheduler's mode thread, the calibration dialog's
// workers and the view's polling threads call it at the same time.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appbase/util/Types.h"

class CLogFile;
namespace platform {
class MessageTarget;
}

namespace sphere {
inline constexpr int kGpibNotInitialised = 256;
inline constexpr int kPowerSupplyReady = 512;
inline constexpr int kNoPowerSupply = 514;
inline constexpr int kBusy = 515;
inline constexpr int kNotReady = 516;
inline constexpr int kAmmeterReady = 768;
// The radiance of a wavelength outside the table, or without an ammeter.
inline constexpr double kNoRadiance = -9999.99;
inline constexpr double kMaxLampAmps = 0.833;
inline constexpr double kAmmeterReading = 1.23e-4;  // amperes
}  // namespace sphere

class IIntegratingSphere {
 public:
  virtual ~IIntegratingSphere() = default;

  virtual int InitGPIB() = 0;      // 1
  virtual int InitPS() = 0;        // 256 or 512
  virtual int InitAmmeter() = 0;   // 256 or 768
  virtual BOOL IsConnected() = 0;  // supply and ammeter both
  virtual BOOL IsLampOn() = 0;
  virtual BOOL IsReady() = 0;
  virtual void SetPowerSupplyAddress(int16_t address) = 0;
  virtual void SetAmmeterAddress(int16_t address) = 0;
  virtual int SetPowerSupply(double volts, double amps) = 0;    // 512
  virtual int GetPowerSupply(double& volts, double& amps) = 0;  // 514 or 512
  // Ramp and stabilize times are whole seconds; `window` is the caller's
  // window or null. 514, 515, 516 or 512.
  virtual int RampUp(int rampTime, int stabilizeTime, double volts, double amps,
                     platform::MessageTarget* window) = 0;
  virtual int RampDown(int rampTime, platform::MessageTarget* window) = 0;
  virtual double ReadAmmeter() = 0;
  virtual double CalculateRadiance(double amps, double wavelength) = 0;
  virtual double ReadRadiance(double wavelength) = 0;
  // Replaces the calibration table with the file's; a file that cannot be
  // read or is not a usable table is refused and the table stays as it was.
  virtual BOOL LoadCalibrationFile(const std::string& path) = 0;
  virtual int SetPSDisplay(BOOL on) = 0;       // 512
  virtual int SetAmmeterDisplay(BOOL on) = 0;  // 768
  virtual void SetAmmeterAvg(BOOL enable, int repeating, int samples) = 0;
};

struct SphereCalTable;

class CIntegratingSphere final : public IIntegratingSphere {
 public:
  explicit CIntegratingSphere(std::shared_ptr<CLogFile> log = nullptr);
  ~CIntegratingSphere() override;
  CIntegratingSphere(const CIntegratingSphere&) = delete;
  CIntegratingSphere& operator=(const CIntegratingSphere&) = delete;

  int InitGPIB() override;
  int InitPS() override;
  int InitAmmeter() override;
  BOOL IsConnected() override;
  BOOL IsLampOn() override;
  BOOL IsReady() override;
  void SetPowerSupplyAddress(int16_t address) override;
  void SetAmmeterAddress(int16_t address) override;
  int SetPowerSupply(double volts, double amps) override;
  int GetPowerSupply(double& volts, double& amps) override;
  int RampUp(int rampTime, int stabilizeTime, double volts, double amps,
             platform::MessageTarget* window) override;
  int RampDown(int rampTime, platform::MessageTarget* window) override;
  double ReadAmmeter() override;
  double CalculateRadiance(double amps, double wavelength) override;
  double ReadRadiance(double wavelength) override;
  BOOL LoadCalibrationFile(const std::string& path) override;
  int SetPSDisplay(BOOL on) override;
  int SetAmmeterDisplay(BOOL on) override;
  void SetAmmeterAvg(BOOL enable, int repeating, int samples) override;

  int16_t GetPowerSupplyAddress() const;
  int16_t GetAmmeterAddress() const;

  // Runs after each paced step of a ramp, outside the lock (the steps
  // follow each other without delay otherwise). Set before the rig is
  // shared; tests hold a ramp there.
  void SetStepWait(std::function<void()> wait) { m_stepWait = std::move(wait); }

 private:
  // Sets ramping and not ready when a ramp may start; else its result code.
  int BeginRamp();
  void EndRamp(bool lampOn);
  void StepWait() const {
    if (m_stepWait) m_stepWait();
  }
  // One of the flags below, read under the lock.
  bool Flag(const bool& flag) const;

  std::shared_ptr<CLogFile> m_pLog;
  mutable std::mutex m_lock;
  int m_nGpibBoard = -1;
  int16_t m_nAmmeterAddress = -1;
  int16_t m_nPowerSupplyAddress = -1;
  bool m_bAmmeterConnected = false;
  bool m_bPowerSupplyConnected = false;
  bool m_bGpibInitialised = false;
  bool m_bRamping = false;
  bool m_bReady = true;
  bool m_bLampOn = false;
  double m_dVolts = 0.0;
  double m_dAmps = 0.0;
  // Replaced whole under the lock, so a reader keeps a complete table even
  // while a new one is loaded.
  std::shared_ptr<const SphereCalTable> m_pTable;
  std::function<void()> m_stepWait;
};
