#pragma once
// The far end of a serial line, for device simulators and tests.
//
// A PtyPeer opens a pseudo-terminal pair and plays the device on the master
// side; the program opens the slave like any serial port, through a COM
// number that RegisterAs() maps to the slave in the settings store (section
// "Serial Ports"). The peer cuts what the program sends into commands (by a
// terminator, a byte count or a framer of the simulator's own), records
// every command and every byte, and hands each command to the responder,
// whose Reply says what to send back and when. Fault switches make replies
// go wrong in the ways real devices do.
//
// A simulator is usually a class that owns a PtyPeer and sets a responder:
//
//   sim::PtyPeer peer(7);                       // COM7 -> /dev/pts/N
//   peer.FrameByTerminator("\r");               // commands end with CR
//   peer.SetResponder([](const std::string& command) {
//     if (command == "RP") return sim::Reply::Text("3\r");
//     return sim::Reply::None();
//   });
//   ... the device under test opens COM7 and sends "RP\r" ...
//   EXPECT_TRUE(peer.WaitForCommands(1));
//   EXPECT_EQ(peer.Commands()[0], "RP");
//
// Threads: the peer serves on a thread of its own. The responder runs on it,
// one command at a time and without the peer's lock held, so it may call
// Send(), SetFault() and the other operations of its peer. Every other
// operation may be called from any thread.
//
// Time: reply delays (After(), the late fault) run on the program's clock
// (platform::GetClock()), so a test with a fast clock sends a reply that is
// "five seconds late" within milliseconds. The Wait... operations wait in
// real time, since they wait for other threads to do work.
//
// The program's serial layer discards unread input when it opens a port,
// when its comm thread starts and before every write: answer only once the
// whole command has arrived, and expect bytes sent right after an open to be
// dropped unless the program has been talking already.
//
// A pty applies none of the line settings. It keeps the rate and the stop
// bits the program set, which LineSettings() shows, and always reports 8
// data bits without parity.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/SerialPort.h"

namespace sim {

// What the peer sends back for one command: chunks of bytes, each sent a
// delay (on the program's clock) after the one before it.
struct Reply {
  struct Chunk {
    platform::Duration delay{0};
    std::string bytes;
  };
  std::vector<Chunk> chunks;

  static Reply None() { return {}; }
  static Reply Text(std::string bytes) { return Reply{}.Then(std::move(bytes)); }
  // Appends bytes sent right after the previous chunk.
  Reply& Then(std::string bytes) { return After(platform::Duration::zero(), std::move(bytes)); }
  // Appends bytes sent `delay` after the previous chunk.
  Reply& After(platform::Duration delay, std::string bytes) {
    chunks.push_back({delay, std::move(bytes)});
    return *this;
  }
  bool Empty() const { return chunks.empty(); }
  std::string AllBytes() const;
};

// Called once per command, on the peer's thread.
using Responder = std::function<Reply(const std::string& command)>;

// Cuts commands off the front of what has arrived: the length of the first
// complete command in `pending` (its terminator included), 0 while it is not
// complete yet.
using Framer = std::function<size_t(std::string_view pending)>;

// Fault switches. They act on replies: a command whose responder returns no
// reply is recorded and otherwise left alone, and a fault set for n replies
// counts only commands that had one.
enum class Fault {
  None,        // replies go out as the responder says
  Silent,      // no reply at all
  Garbage,     // the garbage text (SetGarbage) goes out in place of the reply
  Late,        // the reply goes out the late delay (SetLateDelay) after it was due
  Partial,     // only the first bytes of the reply go out (SetPartialLength), then nothing
  Disconnect,  // the line goes dead instead of replying (as Disconnect())
  Damaged,     // the reply goes out with one byte damaged (SetDamage), as line noise leaves it
};

class PtyPeer {
 public:
  // Opens the pair and starts serving; throws std::runtime_error when the
  // system has no pseudo-terminal to give.
  PtyPeer();
  // Also registers the slave as COM `comNumber` (RegisterAs).
  explicit PtyPeer(int comNumber);
  // Stops serving, closes the line and removes the COM mapping it made.
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The slave's device path (/dev/pts/N).
  const std::string& SlavePath() const { return m_slavePath; }
  // Maps COM `comNumber` to the slave in the program's settings store
  // (platform::Settings::Instance(); tests point it at a private file with
  // testing_support::ScopedEnvironment first).
  void RegisterAs(int comNumber);
  // The registered COM number; 0 when none.
  int ComNumber() const { return m_comNumber; }

  // Framing (the default is a carriage return). Commands are recorded and
  // handed to the responder without their terminator; ReceivedBytes() keeps
  // everything.
  void FrameByTerminator(std::string terminator);
  void FrameByLength(size_t length);
  void FrameWith(Framer framer);

  void SetResponder(Responder responder);

  // Applies `fault` to the next `replies` replies (-1: until changed).
  void SetFault(Fault fault, int replies = -1);
  Fault GetFault() const;
  void SetLateDelay(platform::Duration delay);  // default 5 s
  void SetGarbage(std::string bytes);           // default "#?GARBAGE?#\r"
  void SetPartialLength(size_t bytes);          // default: half of the reply
  // The byte that the damaged fault spoils (counted from the reply's start;
  // past its end: the last byte) and the bits it flips (default 0x2E, which
  // turns "!P:1" into "\x0fP:1").
  void SetDamage(size_t offset, unsigned char bits = 0x2E);
  // Faults spoil only the replies to commands that begin with this text
  // (empty, the default: every reply).
  void SetFaultCommands(std::string prefix);

  // Sends bytes that no command asked for, at once or after a delay.
  void Send(std::string bytes);
  void SendAfter(platform::Duration delay, std::string bytes);

  // Closes the master at once: the program's reads and writes on the slave
  // fail as on an unplugged adapter, and the slave's path goes away.
  void Disconnect();
  bool IsConnected() const;

  // What the program sent: the commands, in order, and every byte.
  std::vector<std::string> Commands() const;
  std::string ReceivedBytes() const;
  // What the peer sent, in order.
  std::string SentBytes() const;
  void ClearRecord();

  // Wait (real time) until that many commands arrived and went through the
  // responder (so what it changed in the simulator is there to look at and
  // its reply is scheduled), or until that many bytes have been sent in all.
  bool WaitForCommands(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForSent(size_t bytes,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The rate and stop bits the program set (see above: no parity on a pty).
  bool LineSettings(platform::SerialLineSettings& settings) const;
  // The device hears only at this rate (0, the default: at any). What the
  // program sends at another rate is recorded as received but, like the
  // noise it would be on a real line, makes no command.
  void HearOnlyAt(int baud);
  // Whether the line is now at a rate the device hears.
  bool HearsTheLine() const;
  // Bytes sent to the program that it has not read yet; -1 when unknown.
  int PendingForProgram() const;

 private:
  void Serve(std::stop_token stop);
  void OnInput(const char* data, size_t size);
  void Schedule(Reply reply, platform::Duration extraDelay);
  bool FlushDue();  // false when the line is gone
  int NextDueMs();
  void CloseLine();
  void CloseLineLocked();
  bool HearsTheLineLocked() const;
  // The fault settings in force when a command was recorded.
  struct FaultDecision {
    Fault fault;
    unsigned generation;
    platform::Duration lateDelay;
    std::string garbage;
    size_t partialLength;
    size_t damageOffset;
    unsigned char damageBits;
  };
  Reply ApplyFault(Reply reply, const FaultDecision& decision, bool& disconnect);

  int m_master = -1;
  int m_slave = -1;  // held open so the line never hangs up between the program's opens
  std::string m_slavePath;
  int m_comNumber = 0;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  Framer m_framer;
  size_t m_strip = 0;  // terminator bytes cut off each command
  Responder m_responder;
  Fault m_fault = Fault::None;
  int m_faultReplies = -1;
  unsigned m_faultGeneration = 0;  // counts SetFault calls
  platform::Duration m_lateDelay = std::chrono::seconds(5);
  std::string m_garbage = "#?GARBAGE?#\r";
  size_t m_partialLength = 0;
  size_t m_damageOffset = 0;
  unsigned char m_damageBits = 0x2E;
  std::string m_faultPrefix;
  int m_onlyBaud = 0;
  bool m_connected = true;
  bool m_disconnectRequested = false;
  bool m_outputBlocked = false;  // the program's input is full; wait for room

  std::string m_pending;  // received bytes not yet framed (serving thread only)
  std::vector<std::string> m_commands;
  bool m_lastUnhandled = false;  // the last recorded command is still in the responder
  std::string m_received;
  std::string m_sent;
  std::multimap<platform::SteadyTime, std::string> m_outgoing;

  platform::Event m_wake;
  std::jthread m_thread;
};

// Framers for the usual cases.
Framer TerminatorFramer(std::string terminator);
Framer LengthFramer(size_t length);

}  // namespace sim
