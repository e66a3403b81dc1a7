#pragma once
// The protocol side of a serial device: turns received bytes into reply
// lines and lets a caller send a command and wait for the reply that belongs
// to it.
//
// A device class inherits from CSerialPort and then CSerialDevice, calls
// AttachPort(*this) in its constructor and CloseDevice() (or UnInitPort())
// in its destructor, before its members go. Its operations use the helpers
// below:
//   SendCommand  -> Exchange(class name, command, length, terminator, wait, time-out)
//   ProcessChar  -> AssembleLine(byte, line end), or its own framing
//   ProcessString: if (!IsReplyAwaited()) return; parse the line in
//                  m_strReceiveBuffer against m_strLastCommand, fill the
//                  reply fields, CompleteReply()
//   OpenDevice   -> OpenPort(class name), then the identity query
//   CloseDevice  -> ClosePort()
//
// Locks: the comm thread takes the port lock, then (in ProcessChar) the
// receive lock, then where needed the command lock. A sender never holds the
// command lock while it takes the receive lock, and holds neither while it
// writes or waits. ProcessChar and ProcessString must not take a device's
// operation lock: CloseDevice holds it while the comm thread is ended.
//
// A reply completes only the exchange it answers: Exchange resets both
// events and marks its exchange before writing, and the comm thread arms the
// exchange only once the input is purged and the command goes out, so a
// reply that arrives late, after a time-out, is ignored instead of being
// taken for the answer to the next command. A reply that ProcessString
// rejects as unreadable (RejectReply) has the command sent once more.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Event.h"

class CSerialPort;

class CSerialDevice {
 public:
  CSerialDevice() = default;
  virtual ~CSerialDevice();
  CSerialDevice(const CSerialDevice&) = delete;
  CSerialDevice& operator=(const CSerialDevice&) = delete;

  // One complete reply line is in the receive buffer (comm thread).
  virtual void ProcessString() = 0;
  // Sends a command (length -1: a zero-terminated text) and, when asked,
  // waits for its reply; false when the write or the reply failed.
  virtual bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                           int length = -1) = 0;
  virtual bool OpenDevice() = 0;
  virtual bool CloseDevice() = 0;
  // One received byte (comm thread, port lock held).
  virtual void ProcessChar(char c) = 0;

 protected:
  // Binds the device and its port part to each other.
  void AttachPort(CSerialPort& port);
  CSerialPort* Port() const { return m_pPort; }

  // The shared command-reply handshake; see the top of this file. With
  // `super debug` logging it logs "<class>::SendCommand() Sending command
  // "%s".". Without waiting the result is true once the bytes are written.
  bool Exchange(const char* className, const char* command, int length, std::string_view terminator,
                bool waitForReply, std::chrono::milliseconds timeout);
  // Appends the byte to the receive buffer; at `lineEnd` hands the line
  // (without the line end) to ProcessString and empties the buffer.
  void AssembleLine(char c, char lineEnd);
  // True while a written command waits for its reply.
  bool IsReplyAwaited() const;
  // The awaited reply is complete: the waiting caller returns true.
  void CompleteReply();
  // The awaited reply came but cannot be parsed (a byte damaged on the
  // line): logged, and Exchange sends the command once more. False on that
  // second attempt: the device then treats the line as it always does (in
  // the end as a time-out).
  bool RejectReply(const char* className);
  // "<class>::ProcessString() Received response "%s" for command "%s"."
  // at super debug.
  void LogReceivedLine(const char* className);
  // InitPortFromSettings and StartMonitoring; on failure logs
  // "<class>::OpenDevice() Failed to initialize the COM port." and leaves the
  // port closed.
  bool OpenPort(const char* className);
  // StopMonitoring and UnInitPort; true.
  bool ClosePort();

  platform::Event m_hAwaitingReply{platform::Event::Reset::Manual};
  platform::Event m_hReplyReceived{platform::Event::Reset::Manual};
  int32_t m_nReplyValue = 0;
  double m_dReplyNumber = 0.0;
  std::string m_strReplyText;
  int32_t m_nReplyFlag = 0;
  mutable std::recursive_mutex m_csReceive;  // receive buffer and reply fields
  mutable std::recursive_mutex m_csCommand;  // last command and the exchange marks

 private:
  friend class CSerialPort;
  // Comm thread, after the purge, as the command goes out.
  void OnWriteStarting();

  CSerialPort* m_pPort = nullptr;
  uint64_t m_nLastExchange = 0;
  uint64_t m_nPendingExchange = 0;  // the exchange that waits for a reply; 0 none
  uint64_t m_nArmedExchange = 0;    // the exchange whose command is on the wire
  bool m_bReplyRejected = false;    // its reply could not be parsed
  bool m_bLastAttempt = false;      // ... and no attempt is left for another
};
