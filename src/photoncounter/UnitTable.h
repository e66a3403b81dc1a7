#pragma once

// Process-wide state of the library: the 16-slot unit table and what each
// slot remembers of its last set-up. Exposed here for the library's own
// tests; callers only see tallyport.h.

#include <cstdint>

namespace tallyport {

constexpr int kSlotCount = 16;
constexpr int64_t kNoUnit = -1;

constexpr uint16_t kVendorId = 0x0661;
constexpr uint16_t kProductId = 0x1300;
constexpr int kInterface = 0;
constexpr unsigned char kCommandEndpoint = 0x02;
constexpr unsigned char kDataEndpoint = 0x81;
constexpr unsigned kCommandTimeoutMs = 1000;
constexpr unsigned kCommandPauseMs = 5;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu;

enum : uint8_t { kModeNone = 0, kModeSingle = 1, kModeBlock = 2 };

struct SlotState {
  uint32_t readTimeoutMs = 0;  // 0 waits without limit
  uint32_t setupTimeoutMs = 0;
  uint8_t mode = kModeNone;
  bool chunked = false;  // block data travel in 32-byte transfers
  uint16_t gates = 0;
  uint16_t blockBytes = 0;
  uint16_t readsDone = 0;
};

// Snapshot of a slot, for tests; slot 0 to 15.
SlotState SlotStateOf(int slot);
int64_t SlotHandle(int slot);
unsigned OpenUnitCount();
// Forgets what the slots remember of earlier set-ups; only while no unit is
// open. For tests that need a slot that was never set up.
void ResetSlotStatesForTesting();

// Read time-out that a set-up computes: count x gate time x 2, at least 10 ms.
// 0 for a gate index outside 2 to 18.
uint32_t SetupTimeoutMs(uint8_t gateIndex, uint16_t count);

}  // namespace tallyport
