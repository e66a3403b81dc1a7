#pragma once
// The Omega CNi32 process controller. Commands are "*" and a letter with a
// register ("*X01" reads the temperature, "*R01"/"*W01" set-point 1, "*Z02"
// restarts); replies are the bare value and a carriage return. The class also
// reads and writes single configuration registers and whole register maps,
// which the service tool uses.
#include <atomic>
#include <mutex>

#include "hardware/devices/DeviceProfile.h"
#include "hardware/devices/OmegaProtocol.h"
#include "hardware/devices/TempControllerBase.h"
#include "platform/Event.h"

class COmegaTempController : public CTempControllerBase {
 public:
  explicit COmegaTempController(std::shared_ptr<CLogFile> log = nullptr,
                                DeviceProfile profile = DeviceProfile::Corvane());
  ~COmegaTempController() override;

  bool GetCurrentTemperature(double* celsius) override;
  bool GetTemperatureSetpoint1(double* celsius) override;
  bool SetTemperatureSetpoint1(double celsius) override;
  bool GetTemperatureSetpoint2(double* celsius) override;
  bool SetTemperatureSetpoint2(double celsius) override;
  bool Reset() override;
  bool HasSecondSetpoint() override { return true; }

  void ProcessString() override;
  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  bool OpenDevice() override;
  bool CloseDevice() override;
  void ProcessChar(char c) override;

  // The set-point word for the controller's present decimal-point setting.
  bool CalculateSetpointValue(double value, unsigned* word);
  // "*R%02X"; the value is -1 when no reply came.
  bool GetParameter(int reg, int* value);
  // "*W%02X" and the value in `digits` hexadecimal digits (1 to 6), then
  // read back until it holds.
  bool SetParameter(int reg, int value, int digits);
  // Writes a whole map in register order, with progress; false when
  // cancelled (`cancelled` says so), and, where the profile lets a failed
  // register fail the write, when any register could not be written or did
  // not take its value (logged with the list of those registers).
  bool SetParameter(const OmegaRegisterMap& map, CSetProgressInterface* progress,
                    platform::Event* cancel, bool* cancelled = nullptr);
  static void GetRtdHeatSettings(OmegaRegisterMap& map) { map = RtdHeatSettings(); }
  static void GetRtdHeatCoolSettings(OmegaRegisterMap& map) { map = RtdHeatCoolSettings(); }
  static void GetThermocoupleHeatSettings(OmegaRegisterMap& map) {
    map = ThermocoupleHeatSettings();
  }
  bool WriteRtdHeatSettings(CSetProgressInterface* progress, platform::Event* cancel);
  bool WriteRtdHeatCoolSettings(CSetProgressInterface* progress, platform::Event* cancel);
  bool WriteThermocoupleHeatSettings(CSetProgressInterface* progress, platform::Event* cancel);
  // "*R1F" on its own: false only when no reply came.
  bool CheckBusFormat();

  int GetTimeout() const { return m_nTimeout; }
  void SetTimeout(int ms) { m_nTimeout = ms; }

 private:
  // A query in raw-read mode: every reply is a hexadecimal number.
  bool RawRead(const char* command, int* value);
  bool SetSetpoint(int which, double celsius);
  bool GetSetpoint(const char* command, double* celsius);

  const DeviceProfile m_profile;
  std::atomic<int> m_nTimeout{1000};
  bool m_bRawRead = false;      // guarded by the command lock
  bool m_bReplyFailed = false;  // the completed reply did not parse; command lock
  std::recursive_mutex m_csOperation;
};
