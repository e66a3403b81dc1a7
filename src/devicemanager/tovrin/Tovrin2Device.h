#pragma once
// The second model of the Tovrin sun shield: a clamshell shutter with a
// controller of its own that speaks a line protocol. Commands are sent as
// "<text>\r" and replies end at CR:
//   "I?"  -> "<manufacturer>,<model>,<variant>,<serial number>"
//   "S?", "S0" (open), "S1" (close) -> "S:0" (open) or "S:1" (closed)
//   "D?"  -> a count line N, then N-1 lines "key : value"
//   "T?"  -> "name:value" items separated by ","
//   "OM?", "OE?", "OL?" -> "1" or "0"; "OM1"/"OM0" etc. -> "1" done, "0" refused
//   a line starting with "-" is an error.
// A reply the device does not recognise fails the command.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "devicemanager/tovrin/SunShieldDevice.h"

namespace Device {

inline constexpr const char* kTovrin2TypeId = "9d877108-30ce-4c08-8136-3ed6ae5ebba8";
inline constexpr const char* kTovrinManufacturer = "VELMAR ROROVAZARO LTD";
inline constexpr const char* kTovrinModel = "TOVRIN";

struct TOVRIN_IDENTIFICATION {
  std::string manufacturer;
  std::string model;
  std::string variant;  // only logged
  std::string serialNumber;
};

struct TOVRIN_TEMPERATURE {
  bool valid = false;  // the value was a number
  std::string name;
  double value = 0.0;
};

class Tovrin2Device : public SunShieldDevice {
 public:
  enum State { OPEN = 0, CLOSED = 1 };

  explicit Tovrin2Device(std::shared_ptr<CLogFile> log = nullptr);
  // An open device opens the shield and closes the port.
  ~Tovrin2Device() override;

  DevicePtr CreateInstance() override;
  bool Activate() override;
  bool Deactivate() override;  // opens the shield
  // Sends the three overrides; false when one was not confirmed.
  bool ApplySettings() override;
  bool OnOutOfRange() override;  // closes the shield
  bool OnInRange() override;     // opens it

  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  void ProcessString() override;
  void ProcessChar(char c) override;

  // True when the reply came; whether it split into four fields is
  // IsIdentificationParsed().
  bool GetIdentification(TOVRIN_IDENTIFICATION& identification);
  bool IsIdentificationParsed() const { return ReplyFlag() != 0; }
  bool SetTovrinState(int state);
  bool GetTovrinState(int& state);
  bool IsTovrinOpen();
  bool IsTovrinClosed();
  bool OpenTovrin();
  bool CloseTovrin();
  // The controller's diagnostics go to the log ("DIAG: key = value").
  bool GetDiagnostics();
  bool GetTemperatures(std::vector<TOVRIN_TEMPERATURE>& temperatures);
  bool SetManualTriggerOverride(bool on);
  bool SetExternalTriggerOverride(bool on);
  bool SetLedOverride(bool on);
  bool GetManualTriggerOverride();
  bool GetExternalTriggerOverride();
  bool GetLedOverride();
  void InitSettings();

  // The text with every byte outside printable ASCII, CR and LF written as
  // "[0x%02X]"; count -1 means the whole text.
  static std::string EscapeNonPrintable(const std::string& text, int count = -1);
  static bool HasNonPrintable(const std::string& text, int count = -1);

 protected:
  bool Identify() override;
  void OnMonitoringFailed() override;

 private:
  enum Override { MANUAL = 0, EXTERNAL = 1, LED = 2 };
  bool SetOverride(Override which, bool on);
  bool GetOverride(Override which);
  bool RequestDiagnostics();
  // False when the line is not four comma-separated fields.
  bool ParseIdentification(const std::string& line);
  void ParseDiagnosticsLine(const std::string& line);
  void ParseTemperatures(const std::string& line);

  std::atomic<int> m_nVirtualState{CLOSED};
  std::array<std::atomic<bool>, 3> m_bVirtualOverride{};
  // Filled on the receive thread, under the reply lock.
  TOVRIN_IDENTIFICATION m_identification;
  std::vector<TOVRIN_TEMPERATURE> m_temperatures;
  int m_nDiagnosticsCount = 0;
};

}  // namespace Device
