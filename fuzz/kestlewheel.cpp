// Replies to a connected Kestle wheel, as its commands wait for them: the
// acknowledgement codes, positions, the homing reply, temperatures and
// set-points, the board's syntax error and the controller's error lines.
// The board is a pseudo-terminal whose every command is answered by the
// next chunk of the input (the first two answering the identification of
// the connect); the first byte chooses the operations. The board's waits
// run on a clock 100 times faster than real time, so that replies that
// never come cost little.
#include <deque>
#include <memory>
#include <mutex>

#include "FuzzSupport.h"
#include "ScriptedDevice.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "platform/Clock.h"

namespace {

std::mutex g_lock;
std::deque<std::string> g_chunks;  // under g_lock

struct Board {
  Board() : peer(kCom) {
    peer.SetResponder([](const std::string&) {
      std::lock_guard lock(g_lock);
      if (g_chunks.empty()) return sim::Reply::None();
      std::string chunk = std::move(g_chunks.front());
      g_chunks.pop_front();
      return sim::Reply::Text(std::move(chunk));
    });
  }
  static constexpr int kCom = 78;
  sim::PtyPeer peer;
};

Board& TheBoard() {
  static Board& board = []() -> Board& {
    platform::Settings::SetInstancePath(fuzz::PrivateFolder() / "settings.xml");
    platform::SetClock(std::make_shared<platform::FastClock>(100.0));
    static Board b;
    return b;
  }();
  return board;
}

void Run(CKestleFilterwheel& wheel, int operation) {
  int value = 0;
  double celsius = 0.0;
  switch (operation) {
    case 0:
      wheel.ChangeFilter(3);
      break;
    case 1:
      wheel.GetCurrentFilter(&value);
      break;
    case 2:
      wheel.Reset(true, false, nullptr, nullptr);
      break;
    case 3:
      wheel.GetCurrentTemperature(&celsius);
      break;
    case 4:
      wheel.GetTemperatureSetpoint(&celsius);
      break;
    case 5:
      wheel.SetTemperatureSetpoint(-12.5);
      break;
    case 6:
      wheel.SetSpeedMode(2);
      break;
    case 7:
      wheel.GetLastTemperature();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Board& board = TheBoard();
  board.peer.ClearRecord();
  {
    std::lock_guard lock(g_lock);
    const auto chunks = fuzz::Chunks(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), fuzz::kChunkSeparator);
    g_chunks.assign(chunks.begin(), chunks.end());
  }
  {
    CKestleFilterwheel wheel(nullptr);
    _COM_SETTINGS port;
    InitCOMSettings(port);
    port.port = Board::kCom;
    wheel.SetInstrumentCOMSettings(port);
    if (wheel.ConnectQuiet(true)) {
      Run(wheel, data[0] & 7);
      Run(wheel, (data[0] >> 3) & 7);
      wheel.Disconnect();
    }
  }
  std::lock_guard lock(g_lock);
  g_chunks.clear();
  return 0;
}
