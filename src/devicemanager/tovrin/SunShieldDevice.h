#pragma once
// What the two Tovrin sun-shield models share: a device of the device
// manager on a serial port with its receive thread, opened with the port
// settings of its "serialSettings" collection, a virtual mode that touches
// no port, and the open, close and test sequences around the model's own
// identification.
//
// Locks: the port's receive thread runs ProcessChar and ProcessString under
// the reply lock (m_csReceive) and takes the command lock inside it; the
// device lock serialises OpenDevice and CloseDevice and is re-entrant.
// Callers send one command at a time.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "devicemanager/device/Device.h"
#include "hardware/serial/SerialDevice.h"
#include "hardware/serial/SerialPort.h"

namespace Device {

// A number read like std::stoi: leading white space, an optional sign and
// the digits of `base` up to the first other character; false when there
// is no digit or the value does not fit in 32 bits.
bool ParseStoi(std::string_view text, int base, int& value);

class SunShieldDevice : public CSerialPort, public CSerialDevice, public Device {
 public:
  ~SunShieldDevice() override;

  // Device operations shared by both models.
  bool Open() override;
  bool Close() override;
  // Virtual: the virtual open flag; otherwise whether the receive thread runs.
  bool IsOpen() override;
  // Open and Activate, then Deactivate and Close. A failure after a
  // successful Open closes the device again.
  bool Test() override;

  bool OpenDevice() override;
  bool CloseDevice() override;
  // Opens and closes the device once (virtual: true).
  bool TestConnection();
  // The same with these port settings instead of the stored ones, which are
  // put back afterwards.
  bool TestCOMSettings(const _COM_SETTINGS& settings) override;

  // How long a reply may take; tests shorten it.
  void SetReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
  std::chrono::milliseconds GetReplyTimeout() const { return m_replyTimeout; }

 protected:
  SunShieldDevice(const char* className, const char* typeId, const char* name, int dialogId,
                  std::shared_ptr<CLogFile> log);

  // After the port is open and its thread runs: true when the model's
  // controller answers as it should (it logs its own failures).
  virtual bool Identify() = 0;
  // The receive thread could not be started (the port is closed again).
  virtual void OnMonitoringFailed() {}

  // The port settings to open with: the given ones, or those of
  // "serialSettings"; false (logged) when the collection cannot give them.
  bool OpenDeviceWith(const _COM_SETTINGS* settings);
  // The reply fields, read under the reply lock.
  int ReplyValue() const;
  int ReplyFlag() const;

  const char* m_className;
  std::atomic<bool> m_bVirtualOpen{false};
  std::chrono::milliseconds m_replyTimeout{1000};
  std::recursive_mutex m_csDevice;
};

}  // namespace Device
