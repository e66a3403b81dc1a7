#pragma once
// A multi-position instrument: a filter wheel turned by a SmartMotor, whose
// program also works the shutter and reads the light sensor, with an
// optional Omega or Athena controller for the filter compartment.
//
// All four devices live as long as the wheel; the settings record picks
// which ones each operation uses (the motor by the filter-wheel version of a
// "multi" instrument, the controller by the temperature-controller index),
// and only those are opened.
#include <memory>

#include "hardware/devices/Athena16TempController.h"
#include "hardware/devices/DeviceProfile.h"
#include "hardware/devices/OmegaTempController.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/instrument/InstrumentBase.h"

namespace platform {
class MessageTarget;
}

class CFilterWheel : public CInstrumentBase {
 public:
  explicit CFilterWheel(std::shared_ptr<CLogFile> log = nullptr,
                        DeviceProfile profile = DeviceProfile::Corvane());
  ~CFilterWheel() override;

  bool TestInstrumentCOMSettings(_COM_SETTINGS settings) override;
  bool TestTempControllerCOMSettings(_COM_SETTINGS settings) override;
  void SetInstrumentCOMSettings(_COM_SETTINGS settings) override;
  void SetTempControllerCOMSettings(_COM_SETTINGS settings) override;
  // wait: reset and home now (reading the report when the banner came);
  // async: on the motor's reset thread, which sets done or failed (the
  // events must outlive the wheel's motor thread, which the wheel joins).
  bool Reset(bool wait, bool async, platform::Event* done, platform::Event* failed) override;
  bool GetInstrumentReport(_INSTRUMENT_INFO& report) override;
  bool SetInstrumentReport(_INSTRUMENT_INFO report) override;
  bool GetShutterState(int* state) override;
  bool SetShutterState(int state) override;
  bool ChangeFilter(int position) override;
  bool GetCurrentFilter(int* position) override;
  bool GetCurrentTemperature(double* celsius) override;
  double GetLastTemperature() override;
  bool GetTemperatureSetpoint(double* celsius) override;
  bool SetTemperatureSetpoint(double celsius) override;
  bool GetLightSensorState(int* state) override;
  bool Connect() override;
  bool ConfigureTemperatureControl() override;
  bool Disconnect() override;

  // Every device's port, selected or not, copies its traffic to the window.
  void SetSerialMonitorWindow(platform::MessageTarget* window);

  // The devices, for the service tool and tests.
  CSmartMotor* GetActiveMotor();
  CTempControllerBase* GetActiveController();

 private:
  COmegaTempController m_omega;
  CAthena16TempController m_athena;
  CSmartMotor m_motor;
  CSmartMotorLegacy m_motorLegacy;
};
