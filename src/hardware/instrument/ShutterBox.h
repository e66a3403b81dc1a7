#pragma once
// The single-position instrument: no filter wheel and no temperature
// controller, only a shutter controller of one of three generations, chosen
// by the shutter-controller version of the settings record. It is also the
// instrument of a new, unconfigured project.
#include <memory>

#include "hardware/devices/ShutterControllers.h"
#include "hardware/instrument/InstrumentBase.h"

class CShutterBox : public CInstrumentBase {
 public:
  explicit CShutterBox(std::shared_ptr<CLogFile> log = nullptr,
                       DeviceProfile profile = DeviceProfile::Corvane());
  ~CShutterBox() override;

  bool TestInstrumentCOMSettings(_COM_SETTINGS settings) override;
  bool TestTempControllerCOMSettings(_COM_SETTINGS settings) override;
  void SetInstrumentCOMSettings(_COM_SETTINGS settings) override;
  void SetTempControllerCOMSettings(_COM_SETTINGS settings) override;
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

  // Copies of the serial traffic of all three controllers go to the window.
  void SetSerialMonitorWindow(platform::MessageTarget* window);

  // The controller the settings select (type not "unknown" and a version of
  // 1 to 3), or null.
  CShutterBoxDevice* ActiveController();

 private:
  CShutterBoxDevice m_shutterBox26;
  CShutterBoxDeviceLegacy m_shutterBoxLegacy;
  CShutterController3 m_shutterController3;
};
