#pragma once
// A serial device of the program, opened on a pseudo-terminal of this
// process, whose replies come from the input instead of the line: as each
// command goes out (after the purge, with the exchange armed, on the port's
// own thread) the device is handed the next chunk of the input, byte by
// byte, exactly as the comm thread hands it received bytes. A reply is then
// complete or never comes, so a target sets every reply time-out to 0, and
// the program's clock runs fast for the waits that remain.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "sim/PtyPeer.h"

namespace fuzz {

// The COM number of the one line of the process; the settings store of
// the process lives in the private folder.
inline int LineCom() {
  constexpr int kCom = 77;
  static sim::PtyPeer& peer = []() -> sim::PtyPeer& {
    platform::Settings::SetInstancePath(PrivateFolder() / "settings.xml");
    // The clock first: the peer's thread reads it, so it must go after it.
    // A fast one: the waits that remain (the quiet wait before the next
    // command after a reply that did not come) pass at once.
    platform::SetClock(std::make_shared<platform::FastClock>(1e6));
    static sim::PtyPeer line(kCom);
    return line;
  }();
  peer.ClearRecord();  // what devices wrote is not kept from input to input
  return kCom;
}

// Chunks of the input are cut at this byte (the ASCII record separator).
inline constexpr char kChunkSeparator = '\x1e';

template <class Device>
class Scripted : public Device {
 public:
  template <class... Args>
  explicit Scripted(std::vector<std::string> chunks, Args&&... args)
      : Device(std::forward<Args>(args)...), m_chunks(std::move(chunks)) {}
  ~Scripted() override { this->UnInitPort(); }  // the comm thread goes before the chunks

  bool ChunksLeft() const { return m_next < m_chunks.size(); }

 protected:
  void OnBeforeWrite() override {
    Device::OnBeforeWrite();
    if (m_next >= m_chunks.size()) return;
    const std::string& chunk = m_chunks[m_next++];
    for (char c : chunk) this->ProcessChar(c);
  }

 private:
  std::vector<std::string> m_chunks;
  size_t m_next = 0;
};

}  // namespace fuzz
