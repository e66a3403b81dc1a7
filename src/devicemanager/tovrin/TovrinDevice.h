#pragma once
// The first model of the Tovrin sun shield: a serial set-point controller
// with four outputs SP1 to SP4, each in manual or automatic mode and, in
// manual mode, active (shield closed) or inactive. The device drives the
// shield through SP1.
//
// Commands end with "*" and nothing is added; replies are lines ended by CR
// LF: "TA*" -> "TMR<decimal>", "TU*" -> "MMR<binary>" (mode bits, set =
// manual), "TX*" -> "SOR<binary>" (output bits, set = active); "VU<4 digits>*"
// and "VX<4 digits>*" write the bits, SP1 first, and are not answered; a
// refused command is answered "ERROR". Bit 3 of a bit set is SP1, bit 0 SP4.
#include <atomic>
#include <memory>

#include "devicemanager/tovrin/SunShieldDevice.h"

namespace Device {

inline constexpr const char* kTovrinTypeId = "d3c9cc8c-496d-45c1-a048-02ab72c28a77";
// The settings-store section and value of the pause between writing the
// bits and reading them back (milliseconds).
inline constexpr const char* kTovrinTimeoutsSection = "Tovrin Timeouts";
inline constexpr const char* kTimeBetweenCommandsKey = "time_between_commands";
inline constexpr int kSP1 = 3;  // the bit of SP1

class TovrinDevice : public SunShieldDevice {
 public:
  // The pause comes from the settings store (default 100 ms).
  explicit TovrinDevice(std::shared_ptr<CLogFile> log = nullptr);
  // An open device is left as Deactivate leaves it, and closed.
  ~TovrinDevice() override;

  DevicePtr CreateInstance() override;
  bool Activate() override;    // SP1 to manual
  bool Deactivate() override;  // SP1 inactive, then automatic
  bool ApplySettings() override { return true; }
  bool OnOutOfRange() override;  // SP1 active: the shield closes
  bool OnInRange() override;     // SP1 inactive: the shield opens

  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  void ProcessString() override;
  void ProcessChar(char c) override;

  // mode 1 manual, 0 automatic; state 1 active, 0 inactive. Each writes the
  // bits, waits the pause and reads them back.
  bool SetMode(int bit, int mode);
  int GetMode(int bit);  // 1, 0, or -1 on failure
  bool SetOutput(int bit, int state);
  int GetOutput(int bit);
  // The number of the reply to "TU*", "TX*" or "TA*"; -1 on failure.
  int GetModeBits();
  int GetOutputBits();
  int GetTMRValue();
  bool CloseTovrin();
  bool OpenTovrin();
  bool IsTovrinClosed();
  bool IsTovrinOpen();
  void InitSettings();

  int GetPauseBetweenCommands() const { return m_nPause; }

 protected:
  bool Identify() override;

 private:
  struct BitsKind;
  static const BitsKind kModeBits;
  static const BitsKind kOutputBits;
  bool SetBits(const BitsKind& kind, int bit, int value);
  int GetBit(const BitsKind& kind, int bit);
  int Query(const char* command);

  int m_nPause = 100;
  std::atomic<bool> m_bVirtualShieldOpen{false};
};

}  // namespace Device
