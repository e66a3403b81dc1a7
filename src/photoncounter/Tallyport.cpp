#include "tallyport.h"

#include <endian.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "SteadyClock.h"
#include "UnitTable.h"

namespace tallyport {

namespace {

// Gate times of the unit, by gate index 2 to 18, in seconds.
constexpr std::array<double, 17> kGateSeconds = {50e-6,  100e-6, 200e-6, 500e-6, 1e-3,   2e-3,
                                                 5e-3,   10e-3,  20e-3,  50e-3,  100e-3, 200e-3,
                                                 500e-3, 1.0,    2.0,    5.0,    10.0};
constexpr uint8_t kFirstGateIndex = 2;
constexpr uint8_t kLastGateIndex = 18;

constexpr int kChunkBytes = 32;
// A block is at most 512 counts, but a slot whose single-count set-up was
// stopped drains as a block of all its gates: up to 1024 counts.
constexpr int kMaxDrainBytes = 1024 * 4;
constexpr double kSingleDrainSeconds = 3.0;
constexpr double kBlockDrainSeconds = 5.0;

enum : uint8_t {
  kCmdSetup = 0x01,
  kCmdStart = 0x03,
  kCmdStop = 0x04,
  kCmdPmtPower = 0x05,
  kCmdPort = 0x06,
  kCmdReset = 0x07,
  kCmdIdentity = 0x08,
};

struct Library {
  std::array<int64_t, kSlotCount> units;
  std::array<SlotState, kSlotCount> state{};
  uint8_t openCount = 0;

  Library() { units.fill(kNoUnit); }
};

Library& Lib() {
  static Library library;
  return library;
}

libusb_device_handle* DeviceOf(int64_t handle) {
  return reinterpret_cast<libusb_device_handle*>(static_cast<intptr_t>(handle));
}

int64_t HandleOf(libusb_device_handle* device) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(device));
}

// Slot of a handle, or -1. The handle -1 never names a unit, although free
// slots hold it.
int SlotOf(int64_t handle) {
  if (handle == kNoUnit) return -1;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (Lib().units[slot] == handle) return slot;
  }
  return -1;
}

void CloseSlot(int slot) {
  Library& lib = Lib();
  libusb_device_handle* device = DeviceOf(lib.units[slot]);
  libusb_release_interface(device, kInterface);
  libusb_close(device);
  lib.units[slot] = kNoUnit;
  if (lib.openCount > 0) --lib.openCount;
}

// One bulk transfer that must move exactly `length` bytes; a short transfer
// is a failure, because the rest of the caller's buffer would keep old data.
int Transfer(libusb_device_handle* device, unsigned char endpoint, unsigned char* data, int length,
             unsigned timeoutMs) {
  int transferred = 0;
  int result = libusb_bulk_transfer(device, endpoint, data, length, &transferred, timeoutMs);
  if (result == LIBUSB_ERROR_PIPE) {
    libusb_clear_halt(device, endpoint);
  } else if (result == 0 && transferred != length) {
    result = LIBUSB_ERROR_IO;
  }
  return result;
}

int CommandStep(int64_t handle, const unsigned char* packet, int length) {
  if (SlotOf(handle) < 0) return -1;
  // libusb does not write an OUT buffer; the copy keeps the packet const.
  std::array<unsigned char, 8> out{};
  std::memcpy(out.data(), packet, length);
  const int result =
      Transfer(DeviceOf(handle), kCommandEndpoint, out.data(), length, kCommandTimeoutMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
  return result;
}

// `limitMs` (when not 0) shortens the slot's read time-out for this read.
int ReadStep(int64_t handle, unsigned char* data, int length, unsigned limitMs = 0) {
  const int slot = SlotOf(handle);
  if (slot < 0) return -1;
  unsigned timeoutMs = Lib().state[slot].readTimeoutMs;
  if (limitMs > 0 && (timeoutMs == 0 || limitMs < timeoutMs)) timeoutMs = limitMs;
  return Transfer(DeviceOf(handle), kDataEndpoint, data, length, timeoutMs);
}

int32_t SendPacket(int64_t handle, std::array<unsigned char, 8> packet, int length) {
  return CommandStep(handle, packet.data(), length) >= 0 ? 1 : 0;
}

uint32_t LittleEndianCount(const unsigned char* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return le32toh(value);
}

// Opens a matching device into `slot` and claims interface 0. Answers the
// libusb result of the open (negative) or of the claim, with the handle.
struct OpenResult {
  int openResult = 0;
  int claimResult = 0;
  int64_t handle = kNoUnit;
};

OpenResult OpenIntoSlot(libusb_device* device, int slot) {
  OpenResult result;
  libusb_device_handle* handle = nullptr;
  result.openResult = libusb_open(device, &handle);
  if (result.openResult < 0) return result;
  Lib().units[slot] = HandleOf(handle);
  result.claimResult = libusb_claim_interface(handle, kInterface);
  if (result.claimResult < 0) {
    libusb_close(handle);
    std::printf("libusb_claim_interface failed: %s\n", libusb_error_name(result.claimResult));
    std::fflush(stdout);
    Lib().units[slot] = kNoUnit;
    return result;
  }
  result.handle = HandleOf(handle);
  return result;
}

bool IsUnit(libusb_device* device, bool& descriptorFailed) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) < 0) {
    descriptorFailed = true;
    return false;
  }
  return descriptor.idVendor == kVendorId && descriptor.idProduct == kProductId;
}

// The device list of one open; freed whatever way the open ends.
class DeviceList {
 public:
  DeviceList() { count_ = libusb_get_device_list(nullptr, &devices_); }
  ~DeviceList() {
    if (devices_) libusb_free_device_list(devices_, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  bool Ok() const { return count_ >= 0 && devices_; }
  ssize_t Size() const { return count_; }
  libusb_device* operator[](ssize_t index) const { return devices_[index]; }

 private:
  libusb_device** devices_ = nullptr;
  ssize_t count_ = -1;
};

int32_t ReadBlock(int slot, int64_t handle, uint32_t* counts, uint8_t* endFlag) {
  const SlotState& state = Lib().state[slot];
  auto* bytes = reinterpret_cast<unsigned char*>(counts);
  int result = 0;
  if (state.chunked) {
    for (int offset = 0; offset + kChunkBytes <= state.blockBytes; offset += kChunkBytes) {
      result = ReadStep(handle, bytes + offset, kChunkBytes);
      if (result < 0) return 0;
    }
  } else {
    result = ReadStep(handle, bytes, state.blockBytes);
  }
  if (result < 0) return 0;
  for (int i = 0; i < state.gates; ++i) counts[i] = le32toh(counts[i]);
  *endFlag = counts[state.gates - 1] == kEndMarker ? 0xFF : 0;
  return result == 0 ? 1 : 0;
}

int32_t DrainSingle(int slot, int64_t handle) {
  const SlotState& state = Lib().state[slot];
  if (state.readsDone == state.gates) return 1;
  const double begin = SteadySeconds();
  std::array<unsigned char, 4> count{};
  do {
    if (ReadStep(handle, count.data(), static_cast<int>(count.size())) < 0) return 0;
    if (LittleEndianCount(count.data()) == kEndMarker) break;
  } while (SteadySeconds() - begin <= kSingleDrainSeconds);
  return 1;
}

int32_t DrainBlocks(int slot, int64_t handle) {
  const SlotState& state = Lib().state[slot];
  const int size = state.chunked ? kChunkBytes : state.blockBytes;
  std::array<unsigned char, kMaxDrainBytes> scratch{};
  bool dataCame = false;
  const double begin = SteadySeconds();
  double elapsed = 0.0;
  do {
    // No read outlasts the drain: the read time-out after a stop is twice a
    // block's counting time, 40 s at 10 s gates. At least 1 ms, since 0
    // would wait without limit.
    const double leftMs = (kBlockDrainSeconds - elapsed) * 1000.0;
    const auto limitMs = static_cast<unsigned>(std::max(1.0, std::ceil(leftMs)));
    const int result = ReadStep(handle, scratch.data(), size, limitMs);
    if (result == 0) {
      dataCame = true;
    } else if (result == LIBUSB_ERROR_TIMEOUT) {
      return dataCame ? 1 : 0;
    }
    elapsed = SteadySeconds() - begin;
  } while (elapsed <= kBlockDrainSeconds);
  return 1;
}

}  // namespace

SlotState SlotStateOf(int slot) {
  return Lib().state[slot];
}
int64_t SlotHandle(int slot) {
  return Lib().units[slot];
}
unsigned OpenUnitCount() {
  return Lib().openCount;
}

void ResetSlotStatesForTesting() {
  if (Lib().openCount == 0) Lib().state.fill(SlotState{});
}

uint32_t SetupTimeoutMs(uint8_t gateIndex, uint16_t count) {
  if (gateIndex < kFirstGateIndex || gateIndex > kLastGateIndex) return 0;
  const double gateSeconds = kGateSeconds[gateIndex - kFirstGateIndex];
  const double ms = std::floor(static_cast<double>(count) * gateSeconds * 2.0 * 1000.0);
  return ms < 10.0 ? 10u : static_cast<uint32_t>(ms);
}

}  // namespace tallyport

using namespace tallyport;

extern "C" {

int32_t C8855Close(int64_t handle) {
  Library& lib = Lib();
  if (lib.openCount == 0) return 0;
  if (handle == kNoUnit) {
    for (int64_t unit : lib.units) {
      if (unit == kNoUnit) return -1;
    }
    return 0;
  }
  const int slot = SlotOf(handle);
  if (slot < 0) return 0;
  CloseSlot(slot);
  return 1;
}

int32_t C8855CountStart(int64_t handle, uint8_t startMode) {
  const int slot = SlotOf(handle);
  if (slot < 0 || startMode > 1) return 0;
  SlotState& state = Lib().state[slot];
  state.readsDone = 0;
  if (startMode == 1) state.readTimeoutMs = 0;
  return SendPacket(handle, {kCmdStart, startMode}, 8);
}

int32_t C8855CountStop(int64_t handle) {
  const int slot = SlotOf(handle);
  if (slot < 0) return 0;
  if (CommandStep(handle, std::array<unsigned char, 1>{kCmdStop}.data(), 1) < 0) return 0;
  SlotState& state = Lib().state[slot];
  // A slot that was never set up has no block size and no time-out: a drain
  // would wait for ever on a transfer of nothing.
  if (state.gates == 0) return 1;
  state.readTimeoutMs = 2 * state.setupTimeoutMs;
  const int32_t drained =
      state.mode == kModeSingle ? DrainSingle(slot, handle) : DrainBlocks(slot, handle);
  if (!drained) return 0;
  state.mode = kModeNone;
  return 1;
}

int32_t C8855MOpen(uint8_t count, int64_t* handle1, int64_t* handle2, int64_t* handle3,
                   int64_t* handle4, int64_t* handle5, int64_t* handle6, int64_t* handle7,
                   int64_t* handle8, int64_t* handle9, int64_t* handle10, int64_t* handle11,
                   int64_t* handle12, int64_t* handle13, int64_t* handle14, int64_t* handle15,
                   int64_t* handle16) {
  if (count < 1 || count > kSlotCount) return 0;
  Library& lib = Lib();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (lib.units[slot] != kNoUnit) CloseSlot(slot);
  }
  lib.openCount = 0;

  if (libusb_init(nullptr) < 0) return 0;
  DeviceList list;
  if (!list.Ok()) return 0;
  for (ssize_t i = 0; i < list.Size() && lib.openCount < kSlotCount; ++i) {
    bool descriptorFailed = false;
    if (!IsUnit(list[i], descriptorFailed)) {
      if (descriptorFailed) return 0;
      continue;
    }
    const OpenResult opened = OpenIntoSlot(list[i], lib.openCount);
    if (opened.openResult < 0) return 0;
    if (opened.handle != kNoUnit) ++lib.openCount;
  }

  int64_t* const handles[kSlotCount] = {handle1,  handle2,  handle3,  handle4,  handle5,  handle6,
                                        handle7,  handle8,  handle9,  handle10, handle11, handle12,
                                        handle13, handle14, handle15, handle16};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // A caller that has fewer places passes null for the rest.
    if (handles[slot]) *handles[slot] = lib.units[slot];
  }
  return lib.openCount > 0 ? 1 : 0;
}

int64_t C8855Open(void) {
  Library& lib = Lib();
  // Only slot 0 is replaced; units that a multiple open put into the other
  // slots stay open and counted, so that they can still be closed.
  if (lib.units[0] != kNoUnit) CloseSlot(0);

  if (libusb_init(nullptr) < 0) return kNoUnit;
  DeviceList list;
  if (!list.Ok()) return kNoUnit;
  for (ssize_t i = 0; i < list.Size(); ++i) {
    bool descriptorFailed = false;
    if (!IsUnit(list[i], descriptorFailed)) {
      if (descriptorFailed) return kNoUnit;
      continue;
    }
    const OpenResult opened = OpenIntoSlot(list[i], 0);
    if (opened.handle == kNoUnit) return kNoUnit;
    ++lib.openCount;
    return opened.handle;
  }
  return kNoUnit;
}

int32_t C8855ReadData(int64_t handle, uint32_t* counts, uint8_t* endFlag) {
  const int slot = SlotOf(handle);
  if (slot < 0 || !counts || !endFlag) return 0;
  SlotState& state = Lib().state[slot];
  // Without a set-up there is no block size to read.
  if (state.gates == 0) return 0;
  if (state.mode == kModeSingle) {
    std::array<unsigned char, 4> count{};
    const int result = ReadStep(handle, count.data(), static_cast<int>(count.size()));
    ++state.readsDone;
    if (result < 0) return 0;
    *counts = LittleEndianCount(count.data());
    return 1;
  }
  return ReadBlock(slot, handle, counts, endFlag);
}

int32_t C8855ReadId(int64_t handle, uint8_t* identity) {
  const int slot = SlotOf(handle);
  if (slot < 0 || !identity) return 0;
  Lib().state[slot].readTimeoutMs = 1000;
  if (SendPacket(handle, {kCmdIdentity}, 8) == 0) return 0;
  std::array<unsigned char, 4> reply{};
  if (ReadStep(handle, reply.data(), static_cast<int>(reply.size())) < 0) return 0;
  *identity = static_cast<uint8_t>(reply[0] >> 4);
  return 1;
}

int32_t C8855Reset(int64_t handle) {
  if (SlotOf(handle) < 0) return 0;
  return SendPacket(handle, {kCmdReset}, 1);
}

int32_t C8855SetPmtPower(int64_t handle, uint8_t on) {
  if (SlotOf(handle) < 0 || on > 1) return 0;
  return SendPacket(handle, {kCmdPmtPower, on}, 8);
}

int32_t C8855Setup(int64_t handle, uint8_t gateIndex, uint8_t mode, uint16_t count) {
  const int slot = SlotOf(handle);
  if (slot < 0) return 0;
  if (gateIndex < kFirstGateIndex || gateIndex > kLastGateIndex) return 0;
  if (mode == kModeSingle) {
    if (count < 2 || count > 1024) return 0;
  } else if (mode == kModeBlock) {
    if (count < 1 || count > 512) return 0;
  } else {
    return 0;
  }

  SlotState& state = Lib().state[slot];
  state.chunked = count % 16 == 0;
  state.mode = mode;
  state.gates = count;
  state.blockBytes = static_cast<uint16_t>(count * 4);
  state.readTimeoutMs = SetupTimeoutMs(gateIndex, count);
  state.setupTimeoutMs = state.readTimeoutMs;

  std::array<unsigned char, 8> packet{kCmdSetup, gateIndex};
  if (mode == kModeSingle) {
    packet[2] = static_cast<unsigned char>(count & 0xFF);
    packet[3] = static_cast<unsigned char>(count >> 8);
  } else {
    const uint16_t perTransfer = state.chunked ? kChunkBytes : state.blockBytes;
    packet[2] = 1;
    packet[4] = static_cast<unsigned char>(perTransfer & 0xFF);
    packet[5] = static_cast<unsigned char>(perTransfer >> 8);
  }
  return SendPacket(handle, packet, 8);
}

int32_t C8855WritePort(int64_t handle, uint8_t value) {
  if (SlotOf(handle) < 0) return 0;
  return SendPacket(handle, {kCmdPort, value}, 8);
}

}  // extern "C"
