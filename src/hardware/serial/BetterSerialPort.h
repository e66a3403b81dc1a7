#pragma once
// The Kestle wheel's serial port: runs a line like CSerialPort but hands
// every received byte to a callback, without the port lock held, so the
// callback may take its user's own locks. Created with shared ownership by
// its user; writers are serialised by the user.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/serial/SerialPortBase.h"

class CBetterSerialPort : public CSerialPortBase {
 public:
  using RxCallback = std::function<void(char)>;

  explicit CBetterSerialPort(std::shared_ptr<CLogFile> log);
  ~CBetterSerialPort() override;

  virtual bool TestCOMSettings(const _COM_SETTINGS& settings);

  void SetRxCallback(RxCallback callback);

  // Writes the text and waits until it is on the wire. It must fit the write
  // buffer with a terminator (511 characters of 512); a longer text is
  // refused (logged). False when nothing was written.
  bool QueueWrite(const std::string& text);

 protected:
  void OnByteReceived(uint8_t byte) override;
  void OnWriteFinished(const std::string& bytes, size_t length, size_t written) override;

 private:
  std::mutex m_callbackLock;
  RxCallback m_rxCallback;
};
