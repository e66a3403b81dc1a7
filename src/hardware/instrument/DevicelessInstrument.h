#pragma once
// An instrument with no device to open: it answers as a one-position
// instrument without a shutter controller does (shutter operations fail,
// filter and temperature operations succeed without touching a port). It
// stands in for an instrument kind whose driver is not part of this build,
// so the project's instrument settings still load and save unchanged.
#include "hardware/instrument/InstrumentBase.h"

class CDevicelessInstrument : public CInstrumentBase {
 public:
  using CInstrumentBase::CInstrumentBase;

  bool TestInstrumentCOMSettings(_COM_SETTINGS) override { return false; }
  bool TestTempControllerCOMSettings(_COM_SETTINGS) override { return false; }
  void SetInstrumentCOMSettings(_COM_SETTINGS) override {}
  void SetTempControllerCOMSettings(_COM_SETTINGS) override {}
  bool Reset(bool, bool, platform::Event*, platform::Event*) override { return true; }
  bool GetInstrumentReport(_INSTRUMENT_INFO&) override { return false; }
  bool SetInstrumentReport(_INSTRUMENT_INFO) override { return false; }
  bool GetShutterState(int*) override { return false; }
  bool SetShutterState(int) override { return false; }
  bool ChangeFilter(int) override { return true; }
  bool GetCurrentFilter(int* position) override {
    if (position) *position = 1;
    return true;
  }
  bool GetCurrentTemperature(double*) override { return true; }
  double GetLastTemperature() override { return -9999.0; }
  bool GetTemperatureSetpoint(double*) override { return true; }
  bool SetTemperatureSetpoint(double) override { return true; }
  bool GetLightSensorState(int*) override { return false; }
  bool Connect() override { return false; }
  bool ConfigureTemperatureControl() override { return true; }
  bool Disconnect() override { return false; }
};
