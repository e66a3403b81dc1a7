#pragma once
// The Athena 16 process controller: "#01" commands, replies ended by CR LF.
// It has one set-point and needs no restart after one is written.
#include <atomic>
#include <mutex>

#include "hardware/devices/TempControllerBase.h"

class CAthena16TempController : public CTempControllerBase {
 public:
  explicit CAthena16TempController(std::shared_ptr<CLogFile> log = nullptr);
  ~CAthena16TempController() override;

  bool GetCurrentTemperature(double* celsius) override;
  bool GetTemperatureSetpoint1(double* celsius) override;
  bool SetTemperatureSetpoint1(double celsius) override;
  bool GetTemperatureSetpoint2(double*) override { return false; }
  bool SetTemperatureSetpoint2(double) override { return false; }
  bool Reset() override { return true; }
  bool HasSecondSetpoint() override { return false; }

  void ProcessString() override;
  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  bool OpenDevice() override;
  bool CloseDevice() override;
  void ProcessChar(char c) override;

  // "#01R%02d" as a hexadecimal value; false when no reply came.
  bool ReadRegister(int reg, int* value);
  // "#01M%02d %04d", no reply; then a 200 ms pause.
  bool WriteRegister(int reg, int value);
  std::string GetVersion() const;

  // The controller answers within a second; tests may shorten the wait.
  void SetReplyTimeout(int ms) { m_nTimeout = ms; }

 private:
  bool Query(const char* command, double* number);

  std::atomic<int> m_nTimeout{1000};
  bool m_bRawRead = false;  // guarded by the command lock
  std::recursive_mutex m_csOperation;
};
