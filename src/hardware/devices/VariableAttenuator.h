#pragma once
// The calibration bench's variable attenuator. Only identification travels
// over the line ("@01 <01 VER", answered "<V%d>", both ended by a carriage
// return); initialisation and moves are kept in this object: they set its
// state after a short pause. Position 0 is fully open, the maximum fully
// closed.
//
// A move before Initialize or outside 0 to the maximum is refused, so that
// "fully closed" never turns into position 0. Each asynchronous move runs on
// a thread of its own with its own target and events, so a second move never
// takes over the events a caller of the first one waits on.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hardware/serial/SerialDevice.h"
#include "hardware/serial/SerialPort.h"

namespace platform {
class Event;
}

namespace attenuator {
inline constexpr const char* kVersionCommand = "@01 <01 VER";
inline constexpr int kMaxPosition = 54500;
// "<V%d>"; false for any other line.
bool ParseVersionReply(const std::string& line, int& version);
}  // namespace attenuator

class CVariableAttenuator : public CSerialPort, public CSerialDevice {
 public:
  using EventPtr = std::shared_ptr<platform::Event>;

  explicit CVariableAttenuator(std::shared_ptr<CLogFile> log = nullptr);
  ~CVariableAttenuator() override;

  bool OpenDevice() override;
  bool CloseDevice() override;
  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  void ProcessString() override;
  void ProcessChar(char c) override;

  // Opens the port with these settings for one identification and puts the
  // previous settings back; true only when the attenuator's version answer came.
  bool TestCOMSettings(const _COM_SETTINGS& settings) override;
  // Refused (false, nothing changed) while initialised.
  bool SetCOMSettings(const _COM_SETTINGS& settings);

  bool Initialize();
  bool UnInitialize();
  bool IsInitialized() const { return m_bInitialized; }
  bool IsBusy() const { return m_bBusy; }
  int GetMaxPosition() const { return m_nMaxPosition; }
  bool GetPosition(int& position) const;

  bool MoveTo(int target);
  bool MoveToMax();
  bool MoveToZero();
  // Returns at once; the move's thread sets done when the attenuator stands
  // at the target. A refused move returns false and sets error.
  bool MoveToAsync(int target, EventPtr done, EventPtr error, EventPtr abort);
  bool MoveToMaxAsync(EventPtr done, EventPtr error, EventPtr abort);
  bool MoveToZeroAsync(EventPtr done, EventPtr error, EventPtr abort);

  int GetVersion() const { return m_nVersion; }
  bool IsVersionRead() const { return m_bVersionRead; }

 private:
  bool IsValidTarget(int target) const;
  void DoMove(int target);

  std::atomic<bool> m_bInitialized{false};
  std::atomic<int> m_nMaxPosition{0};
  std::atomic<int> m_nPosition{0};
  std::atomic<bool> m_bBusy{false};
  std::atomic<int> m_nVersion{0};
  std::atomic<bool> m_bVersionRead{false};

  struct MoveThread {
    std::atomic<bool> finished{false};
    std::jthread thread;
  };
  std::mutex m_movesLock;
  std::list<MoveThread> m_moves;
};
