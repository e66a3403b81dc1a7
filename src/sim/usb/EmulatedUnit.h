#pragma once

// An emulated USB bus with C8855-01 photon counting units on it, for tests
// that drive the library through the real libusb code path and for the
// instrument simulator. umockdev
// presents the devices in sysfs and /dev/bus/usb; every usbdevfs ioctl that
// libusb issues on a unit (claim, release, submit, reap, discard, clear halt)
// comes to the unit's firmware model here, which answers the unit's command
// packets and streams counts.
//
// The program whose libusb talks to the units runs with libumockdev-preload
// loaded and UMOCKDEV_DIR naming the bus's folder: the tests are that
// program themselves, the instrument simulator serves Corvane.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace sim {

struct OutTransfer {
  std::vector<uint8_t> bytes;
};

struct InTransfer {
  int length = 0;
  bool answered = false;
  // Time from submission until libusb gave up on it (discarded), when it
  // was never answered.
  std::chrono::steady_clock::duration waited{};
};

struct UnitConfig {
  uint16_t vendor = 0x0661;
  uint16_t product = 0x1300;
  uint8_t identity = 5;  // upper nibble of the identity reply
  bool claimFails = false;
};

// The firmware model of one unit. All members are used from the test thread
// and from umockdev's worker thread, so they go through the lock.
class EmulatedUnit {
 public:
  explicit EmulatedUnit(UnitConfig config);
  ~EmulatedUnit();
  EmulatedUnit(const EmulatedUnit&) = delete;
  EmulatedUnit& operator=(const EmulatedUnit&) = delete;

  // --- what the unit sends
  // Counts streamed while counting: count i (from 0 since the start) is
  // firstCount + i; count number endAt (if >= 0) is the end marker, after
  // which the unit is silent.
  void StreamCounts(uint32_t firstCount, int endAt = -1);
  // Data the unit still sends after the stop command: this many 4-byte
  // counts, the last one the end marker when endMarker is set. -1: the unit
  // never stops sending.
  void SendAfterStop(int counts, bool endMarker);
  // Counts come at the pace of the set-up's gate time, from the start
  // command on, as on a real unit (off: every read is answered at once).
  void SetRealTime(bool realTime);
  // Counts look like a night sky around this mean (0: the counts of
  // StreamCounts).
  void SetSkyCounts(uint32_t mean);
  // Whether light reaches the tube (the instrument's shutter is open); with
  // none set it always does. Behind a closed shutter the tube counts only
  // its dark rate, a fiftieth of the sky's. Called while counting.
  void SetLightPath(std::function<bool()> open);
  // The unit answers no IN transfer at all (it lets every read time out).
  void SetSilent(bool silent);
  // IN transfers are answered only after this delay from their submission.
  void SetAnswerDelay(std::chrono::milliseconds delay);
  // Claims of interface 0 fail (busy) from now on.
  void SetClaimFails(bool fails);
  // The next transfer on this endpoint ends with a stall (pipe error).
  void StallNext(uint8_t endpoint);
  // The next transfer on this endpoint moves one byte fewer than asked.
  void ShortNext(uint8_t endpoint);
  // The unit has been pulled off the bus (EmulatedBus::Unplug).
  bool Unplugged() const;

  // --- what the unit saw
  std::vector<OutTransfer> Commands() const;
  std::vector<InTransfer> Reads() const;
  std::vector<uint8_t> ClearedHalts() const;
  int Claims() const;
  int Releases() const;
  bool Claimed() const;
  void ClearLog();

  const std::string& DevNode() const { return devNode_; }
  UnitConfig Config() const;

 private:
  friend class EmulatedBus;
  struct Urb;

  // Handler side, called by the bus with the lock held.
  bool HandleIoctl(void* client);
  void Submit(void* client);
  void Reap(void* client);
  void Discard(void* client);
  void ApplyCommand(const uint8_t* bytes, int length);
  bool ServeIn(Urb& urb);
  // As the kernel does for a device that goes: the transfers in flight end
  // with -ESHUTDOWN and can still be reaped; every other request, and a
  // reap with nothing left, fails with ENODEV.
  void Unplug();
  void PlugIn();
  void FillCounts(uint8_t* buffer, int length);
  uint32_t NextCount();
  std::chrono::milliseconds ReapWait() const;
  std::chrono::steady_clock::time_point CountsDue(int counts) const;

  UnitConfig config_;
  std::string devNode_;
  std::string sysPath_;
  mutable std::mutex mutex_;

  // Unit state
  bool counting_ = false;
  bool stopped_ = false;
  bool identityPending_ = false;
  bool silent_ = false;
  bool unplugged_ = false;
  std::chrono::milliseconds answerDelay_{0};
  uint32_t firstCount_ = 1000;
  int endAt_ = -1;
  uint32_t nextIndex_ = 0;
  int afterStopConfig_ = 0;
  int afterStop_ = 0;
  bool afterStopMarker_ = false;
  std::vector<uint8_t> stallNext_;
  std::vector<uint8_t> shortNext_;
  bool realTime_ = false;
  int gateIndex_ = 0;
  std::chrono::steady_clock::time_point countStart_{};
  uint32_t skyMean_ = 0;
  std::function<bool()> lightPath_;
  std::mt19937 rng_{20261227};

  // Transfers in flight, answered ones waiting to be reaped, discarded ones.
  std::vector<std::unique_ptr<Urb>> pending_;
  std::vector<std::unique_ptr<Urb>> done_;

  // Log
  std::vector<OutTransfer> commands_;
  std::vector<InTransfer> reads_;
  std::vector<uint8_t> clearedHalts_;
  int claims_ = 0;
  int releases_ = 0;
  bool claimed_ = false;
};

// The emulated bus. `listedCount`, for a program whose own libusb uses the
// bus, tells how many devices it lists: Add and RemoveAll then wait until it
// has seen the change (and the program must run with the preload). Without
// it the bus only serves other programs.
class EmulatedBus {
 public:
  explicit EmulatedBus(std::function<int()> listedCount = {});
  ~EmulatedBus();
  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // Adds a unit (or, with another vendor/product, a foreign device).
  std::shared_ptr<EmulatedUnit> Add(UnitConfig config = {});
  // Removes every device.
  void RemoveAll();
  // Removes the device node of a unit, so that opening it fails.
  void RemoveNode(const EmulatedUnit& unit);
  // Pulls a unit off the bus, as a cable pulled out: a program that has it
  // open gets ENODEV for every request from then on, and an open fails (see
  // EmulatedUnit::Unplug). For the bus's own program it also leaves the
  // device list and sysfs.
  void Unplug(EmulatedUnit& unit);
  // Plugs it back in, its firmware started afresh. For the bus's own program
  // it is a new device on a new address (as Add with its Config()); another
  // program hears of no device that comes or goes (umockdev's events need
  // its preload in the sending process), so there the unit comes back on
  // the address that program's libusb still lists. Answers the unit that is
  // in.
  std::shared_ptr<EmulatedUnit> Replug(EmulatedUnit& unit);

  std::vector<std::shared_ptr<EmulatedUnit>> Units() const;
  // The bus's folder: a client runs with UMOCKDEV_DIR set to it.
  std::string RootDir() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
