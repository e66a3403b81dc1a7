/*
 * Plays the device end of a serial line on a pseudo-terminal, with one thread per peer. Serve
 * reads what the program writes, and OnInput cuts it into commands, asks the responder and applies
 * the current fault. The reply's chunks then wait in m_outgoing, ordered by due time, until
 * FlushDue writes them. m_lock guards the state shared with callers, m_wake interrupts the
 * thread's poll when they change something, and m_changed wakes those who wait for a result.
 */
#include "sim/PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/Settings.h"

namespace sim {

std::string Reply::AllBytes() const {
  std::string all;
  for (const auto& c : chunks) all += c.bytes;
  return all;
}

// A framer returns the length of the first complete command including its terminator, or 0 to wait
// for more. With "\r" and "P?\rH!\r" pending it returns 3. An empty terminator makes whatever has
// arrived one command.
Framer TerminatorFramer(std::string terminator) {
  return [terminator = std::move(terminator)](std::string_view pending) -> size_t {
    if (terminator.empty()) return pending.size();
    size_t at = pending.find(terminator);
    return at == std::string_view::npos ? 0 : at + terminator.size();
  };
}

// A length of 0 never completes a command, which also keeps OnInput's loop from cutting empty ones
// for ever.
Framer LengthFramer(size_t length) {
  return [length](std::string_view pending) -> size_t {
    return length > 0 && pending.size() >= length ? length : 0;
  };
}

// The strip length of 1 belongs to the default "\r"; the two must change together, as the Frame
// methods do.
PtyPeer::PtyPeer() : m_framer(TerminatorFramer("\r")), m_strip(1) {
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_master < 0) throw std::runtime_error("posix_openpt failed");
  char name[128];
  if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
      ptsname_r(m_master, name, sizeof name) != 0) {
    close(m_master);
    throw std::runtime_error("cannot set up the pseudo-terminal");
  }
  m_slavePath = name;
  // The peer keeps the slave end open itself. Otherwise the master would report a hang-up whenever
  // the program closes its port, and the line settings could not be read from here.
  m_slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_slave < 0) {
    close(m_master);
    throw std::runtime_error("cannot open " + m_slavePath);
  }
  // A new slave echoes and edits lines; a serial line does neither.
  platform::MakeRaw(m_slave);
  // FlushDue writes while holding m_lock, so a full line must return EAGAIN instead of blocking
  // everyone who needs the lock.
  fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
  m_thread = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

PtyPeer::PtyPeer(int comNumber) : PtyPeer() {
  RegisterAs(comNumber);
}

// The thread is joined before the line is closed, so no descriptor disappears under its poll. The
// settings entry is deleted only if it still holds this peer's path; one that was since pointed
// elsewhere is left alone.
PtyPeer::~PtyPeer() {
  m_thread.request_stop();
  m_wake.Set();
  if (m_thread.joinable()) m_thread.join();
  CloseLine();
  if (m_comNumber > 0) {
    auto& settings = platform::Settings::Instance();
    auto key = platform::ComPortName(m_comNumber);
    if (settings.GetString(platform::kSerialPortsSection, key, "") == m_slavePath)
      settings.DeleteValue(platform::kSerialPortsSection, key);
  }
}

void PtyPeer::RegisterAs(int comNumber) {
  platform::Settings::Instance().WriteString(platform::kSerialPortsSection,
                                             platform::ComPortName(comNumber), m_slavePath);
  m_comNumber = comNumber;
}

void PtyPeer::FrameByTerminator(std::string terminator) {
  std::lock_guard lock(m_lock);
  m_strip = terminator.size();
  m_framer = TerminatorFramer(std::move(terminator));
}

void PtyPeer::FrameByLength(size_t length) {
  FrameWith(LengthFramer(length));
}

// Nothing is stripped here, so the responder and the record get every byte of the frame.
void PtyPeer::FrameWith(Framer framer) {
  std::lock_guard lock(m_lock);
  m_strip = 0;
  m_framer = std::move(framer);
}

void PtyPeer::SetResponder(Responder responder) {
  std::lock_guard lock(m_lock);
  m_responder = std::move(responder);
}

// A count of 0 turns the fault off, a negative one lasts until the next call. The generation
// number lets ApplyFault see that a command still in progress began under an earlier setting, so
// it does not use up the new count.
void PtyPeer::SetFault(Fault fault, int replies) {
  std::lock_guard lock(m_lock);
  m_fault = replies == 0 ? Fault::None : fault;
  m_faultReplies = replies;
  ++m_faultGeneration;
}

Fault PtyPeer::GetFault() const {
  std::lock_guard lock(m_lock);
  return m_fault;
}

void PtyPeer::SetLateDelay(platform::Duration delay) {
  std::lock_guard lock(m_lock);
  m_lateDelay = delay;
}

void PtyPeer::SetGarbage(std::string bytes) {
  std::lock_guard lock(m_lock);
  m_garbage = std::move(bytes);
}

void PtyPeer::SetPartialLength(size_t bytes) {
  std::lock_guard lock(m_lock);
  m_partialLength = bytes;
}

void PtyPeer::SetDamage(size_t offset, unsigned char bits) {
  std::lock_guard lock(m_lock);
  m_damageOffset = offset;
  m_damageBits = bits;
}

void PtyPeer::SetFaultCommands(std::string prefix) {
  std::lock_guard lock(m_lock);
  m_faultPrefix = std::move(prefix);
}

void PtyPeer::Send(std::string bytes) {
  SendAfter(platform::Duration::zero(), std::move(bytes));
}

// Bytes for a closed line are dropped. The wake-up makes the thread work out its poll time-out
// again, since the new bytes may be due before anything already queued.
void PtyPeer::SendAfter(platform::Duration delay, std::string bytes) {
  {
    std::lock_guard lock(m_lock);
    if (!m_connected) return;
    m_outgoing.emplace(platform::GetClock().SteadyNow() + delay, std::move(bytes));
  }
  m_wake.Set();
}

// Called from another thread, it returns only once the line is closed. The serving thread itself
// must not wait, because it is the one that does the closing.
void PtyPeer::Disconnect() {
  std::unique_lock lock(m_lock);
  if (!m_connected) return;
  m_disconnectRequested = true;
  if (std::this_thread::get_id() == m_thread.get_id()) return;  // the loop closes it next
  m_wake.Set();
  m_changed.wait(lock, [this] { return !m_connected; });
}

bool PtyPeer::IsConnected() const {
  std::lock_guard lock(m_lock);
  return m_connected;
}

std::vector<std::string> PtyPeer::Commands() const {
  std::lock_guard lock(m_lock);
  return m_commands;
}

std::string PtyPeer::ReceivedBytes() const {
  std::lock_guard lock(m_lock);
  return m_received;
}

std::string PtyPeer::SentBytes() const {
  std::lock_guard lock(m_lock);
  return m_sent;
}

void PtyPeer::ClearRecord() {
  std::lock_guard lock(m_lock);
  m_commands.clear();
  m_lastUnhandled = false;  // a command in the responder now is off the record
  m_received.clear();
  m_sent.clear();
}

// A command still inside the responder does not count: with three recorded and the third
// unanswered, two are reported. A caller can thus rely on the effects of the counted commands.
// False means the time ran out.
bool PtyPeer::WaitForCommands(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, timeout,
                            [&] { return m_commands.size() - (m_lastUnhandled ? 1 : 0) >= count; });
}

bool PtyPeer::WaitForSent(size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, timeout, [&] { return m_sent.size() >= bytes; });
}

bool PtyPeer::LineSettings(platform::SerialLineSettings& settings) const {
  std::lock_guard lock(m_lock);
  return m_slave >= 0 && platform::ReadLineSettings(m_slave, settings);
}

void PtyPeer::HearOnlyAt(int baud) {
  std::lock_guard lock(m_lock);
  m_onlyBaud = baud;
}

bool PtyPeer::HearsTheLine() const {
  std::lock_guard lock(m_lock);
  return HearsTheLineLocked();
}

// The caller holds m_lock. The baud rate is read through the peer's own slave descriptor, which
// shows what the program set, as both refer to the same terminal. A rate of 0 accepts any.
bool PtyPeer::HearsTheLineLocked() const {
  if (m_onlyBaud == 0) return true;
  platform::SerialLineSettings settings;
  return m_slave >= 0 && platform::ReadLineSettings(m_slave, settings) &&
         settings.baud == m_onlyBaud;
}

int PtyPeer::PendingForProgram() const {
  std::lock_guard lock(m_lock);
  return m_slave >= 0 ? platform::PendingInput(m_slave) : -1;
}

void PtyPeer::CloseLine() {
  std::lock_guard lock(m_lock);
  CloseLineLocked();
}

// The caller holds m_lock. The -1 in both descriptors is what the other methods test for, and
// replies not yet sent are lost with the line.
void PtyPeer::CloseLineLocked() {
  if (m_master >= 0) close(m_master);
  if (m_slave >= 0) close(m_slave);
  m_master = m_slave = -1;
  m_connected = false;
  m_outgoing.clear();
  m_changed.notify_all();
}

// The caller holds m_lock. It works from the settings captured when the command was recorded, not
// from the current ones. An empty reply passes through without using up a counted fault.
Reply PtyPeer::ApplyFault(Reply reply, const FaultDecision& decision, bool& disconnect) {
  if (reply.Empty() || decision.fault == Fault::None) return reply;
  const Fault fault = decision.fault;
  // A counted fault is used up by the replies it spoils, unless the test has
  // set another fault since this command arrived.
  if (decision.generation == m_faultGeneration && m_faultReplies > 0 && --m_faultReplies == 0)
    m_fault = Fault::None;
  const platform::Duration firstDelay = reply.chunks.front().delay;
  switch (fault) {
    case Fault::None:
      return reply;
    case Fault::Silent:
      return Reply::None();
    case Fault::Garbage:
      return Reply{}.After(firstDelay, decision.garbage);
    case Fault::Late:
      reply.chunks.front().delay += decision.lateDelay;
      return reply;
    // Half of the reply is sent unless a length is set: "!P:3\r" has 5 bytes, so "!P" goes out. A
    // reply longer than one byte always loses at least its last one; a single byte is sent whole.
    case Fault::Partial: {
      std::string all = reply.AllBytes();
      size_t n = decision.partialLength ? decision.partialLength : all.size() / 2;
      if (n == 0) n = 1;
      if (n >= all.size()) n = all.size() > 1 ? all.size() - 1 : all.size();
      return Reply{}.After(firstDelay, all.substr(0, n));
    }
    case Fault::Disconnect:
      disconnect = true;
      return Reply::None();
    case Fault::Damaged: {
      // The bytes keep their timing; only one of them changes on the way.
      size_t at = decision.damageOffset;
      // The offset counts across chunks. With chunks of 4 and 5 bytes, offset 6 becomes 2 in the
      // second chunk.
      for (auto& chunk : reply.chunks) {
        if (at < chunk.bytes.size()) {
          chunk.bytes[at] = static_cast<char>(chunk.bytes[at] ^ decision.damageBits);
          return reply;
        }
        at -= chunk.bytes.size();
      }
      // The offset lay beyond the reply, so the last byte of the last chunk that has any is
      // changed instead.
      for (auto it = reply.chunks.rbegin(); it != reply.chunks.rend(); ++it)
        if (!it->bytes.empty()) {
          it->bytes.back() = static_cast<char>(it->bytes.back() ^ decision.damageBits);
          break;
        }
      return reply;
    }
  }
  return reply;
}

// The caller holds m_lock. Each delay counts from the chunk before: delays of 10 ms and 20 ms fall
// due after 10 ms and 30 ms.
void PtyPeer::Schedule(Reply reply, platform::Duration extraDelay) {
  auto due = platform::GetClock().SteadyNow() + extraDelay;
  for (auto& chunk : reply.chunks) {
    due += chunk.delay;
    m_outgoing.emplace(due, std::move(chunk.bytes));
  }
}

void PtyPeer::OnInput(const char* data, size_t size) {
  std::unique_lock lock(m_lock);
  m_received.append(data, size);
  m_changed.notify_all();
  // At the wrong baud rate the bytes stay in the record of received bytes but never become a
  // command.
  if (!HearsTheLineLocked()) return;
  m_pending.append(data, size);
  // One read may bring several commands or only part of one. The loop takes the complete ones and
  // leaves the rest in m_pending for the next read.
  for (;;) {
    size_t length = m_framer ? m_framer(m_pending) : 0;
    if (length == 0 || length > m_pending.size()) break;
    std::string command = m_pending.substr(0, length >= m_strip ? length - m_strip : 0);
    m_pending.erase(0, length);
    // The fault that spoils this command's reply is the one set when the
    // command was recorded: a test that waits for the command and then
    // changes the fault changes it for the next command, not for this one.
    const bool spoiled = command.rfind(m_faultPrefix, 0) == 0;
    // An empty prefix matches every command, so without a filter the fault applies to all of them.
    const FaultDecision decision{spoiled ? m_fault : Fault::None,
                                 m_faultGeneration,
                                 m_lateDelay,
                                 m_garbage,
                                 m_partialLength,
                                 m_damageOffset,
                                 m_damageBits};
    m_commands.push_back(command);
    m_lastUnhandled = true;
    // The responder is copied and called with m_lock released, so it may call this peer's own
    // methods, and SetResponder may replace it meanwhile without pulling it away.
    Responder responder = m_responder;
    lock.unlock();
    Reply reply = responder ? responder(command) : Reply::None();
    lock.lock();
    bool disconnect = false;
    reply = ApplyFault(std::move(reply), decision, disconnect);
    m_lastUnhandled = false;
    m_changed.notify_all();
    if (disconnect) {
      m_disconnectRequested = true;
      break;
    }
    Schedule(std::move(reply), platform::Duration::zero());
  }
}

// The result is poll's time-out: -1 waits without limit, either because nothing is queued or
// because the line is full and POLLOUT will tell when it drains.
int PtyPeer::NextDueMs() {
  std::lock_guard lock(m_lock);
  if (m_outgoing.empty() || m_outputBlocked) return -1;
  auto& clock = platform::GetClock();
  auto wait = m_outgoing.begin()->first - clock.SteadyNow();
  if (wait <= platform::Duration::zero()) return 0;
  auto real = clock.ToReal(wait);
  // Rounded up to whole milliseconds: 1200000 ns gives 2. Rounding down would wake the thread too
  // early and let it spin on time-outs of 0.
  return static_cast<int>((real.count() + 999999) / 1000000);
}

// False means the write failed for good and the line should be closed. A full line is no failure:
// the bytes stay queued and m_outputBlocked asks for POLLOUT.
bool PtyPeer::FlushDue() {
  std::lock_guard lock(m_lock);
  m_outputBlocked = false;
  const auto now = platform::GetClock().SteadyNow();
  while (!m_outgoing.empty() && m_outgoing.begin()->first <= now && m_master >= 0) {
    std::string& bytes = m_outgoing.begin()->second;
    ssize_t n = bytes.empty() ? 0 : write(m_master, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        m_outputBlocked = true;
        return true;
      }
      return false;
    }
    m_sent.append(bytes, 0, static_cast<size_t>(n));
    m_changed.notify_all();
    // After a short write only the unsent rest stays at the front of the queue, so the order of
    // bytes is kept.
    if (static_cast<size_t>(n) < bytes.size()) {
      bytes.erase(0, static_cast<size_t>(n));
      m_outputBlocked = true;
      return true;
    }
    m_outgoing.erase(m_outgoing.begin());
  }
  return true;
}

void PtyPeer::Serve(std::stop_token stop) {
  char buffer[512];
  while (!stop.stop_requested()) {
    int master;
    bool blocked;
    {
      std::lock_guard lock(m_lock);
      // The line is closed here, between polls and on this thread, so that poll and read below
      // never work on a closed descriptor. Afterwards the thread goes on waiting on m_wake alone
      // until it is stopped.
      if (m_disconnectRequested && m_connected) CloseLineLocked();
      master = m_master;
      blocked = m_outputBlocked;
    }
    pollfd fds[2] = {{m_wake.Fd(), POLLIN, 0}, {master, POLLIN, 0}};
    if (blocked) fds[1].events |= POLLOUT;
    int rc = poll(fds, master >= 0 ? 2 : 1, NextDueMs());
    if (rc < 0 && errno != EINTR) break;
    // Reset before the work below, so a wake-up that comes during it is kept for the next poll.
    if (fds[0].revents & POLLIN) m_wake.ResetEvent();
    if (stop.stop_requested()) break;
    if (master >= 0 && (fds[1].revents & POLLIN)) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) OnInput(buffer, static_cast<size_t>(n));
    }
    // Runs after the input, so a reply without delay leaves in the same pass. On failure the
    // request makes the next pass close the line.
    if (!FlushDue()) {
      std::lock_guard lock(m_lock);
      m_disconnectRequested = true;
    }
  }
}

}  // namespace sim
