#pragma once
// What a filter wheel asks of its temperature controller, whatever the model.
#include <atomic>
#include <memory>
#include <string>

#include "hardware/serial/SerialDevice.h"
#include "hardware/serial/SerialPort.h"

// Told the progress of a long write: a share in percent and what is done.
class CSetProgressInterface {
 public:
  virtual ~CSetProgressInterface() = default;
  virtual void SetProgress(double percent, const std::string& text) = 0;
};

class CTempControllerBase : public CSerialPort, public CSerialDevice {
 public:
  explicit CTempControllerBase(std::shared_ptr<CLogFile> log) : CSerialPort(std::move(log)) {
    AttachPort(*this);
  }

  // Opens and closes with these settings in place of the stored ones.
  bool TestCOMSettings(const _COM_SETTINGS& settings) override;
  virtual bool GetCurrentTemperature(double* celsius) = 0;
  virtual bool GetTemperatureSetpoint1(double* celsius) = 0;
  virtual bool SetTemperatureSetpoint1(double celsius) = 0;
  virtual bool GetTemperatureSetpoint2(double* celsius) = 0;
  virtual bool SetTemperatureSetpoint2(double celsius) = 0;
  // Restarts the controller with its new set-points.
  virtual bool Reset() = 0;
  // Opens and closes with the stored settings.
  virtual bool TestConnection();
  virtual bool HasSecondSetpoint() = 0;

  // The last temperature read; it survives closing.
  double GetLastTemperature() const { return m_dLastTemperature.load(); }

 protected:
  std::atomic<double> m_dLastTemperature{0.0};
};
