#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "EmulatedUnit.h"
#include "SteadyClock.h"
#include "UnitTable.h"
#include "tallyport.h"

namespace tallyport_test {

using Bytes = std::vector<uint8_t>;
using Handles = std::array<int64_t, 16>;

// Runs a library call that must return at once on a thread of its own and
// answers its result. A call still blocked in libusb after `limit` can be
// neither cancelled nor joined: the test fails with `what` and the program
// ends, so that the failure is this message and not the runner's time-out.
template <class Call>
auto ReturnsWithin(std::chrono::seconds limit, const char* what, Call call) {
  std::packaged_task<decltype(call())()> task(std::move(call));
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return within " << limit.count() << " s";
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  return result.get();
}

// Each test starts with an empty bus and no unit open in the library, and
// leaves it so.
class TallyportTest : public testing::Test {
 protected:
  void TearDown() override {
    CloseEverything();
    tallyport::SetClockForTesting(nullptr);
    EmulatedBus::Instance().RemoveAll();
  }

  static void CloseEverything() {
    for (int slot = 0; slot < tallyport::kSlotCount; ++slot) {
      const int64_t handle = tallyport::SlotHandle(slot);
      if (handle != tallyport::kNoUnit) C8855Close(handle);
    }
  }

  static std::shared_ptr<EmulatedUnit> AddUnit(UnitConfig config = {}) {
    return EmulatedBus::Instance().Add(config);
  }

  static Handles MOpen(uint8_t count, int64_t fill = 42, int32_t* result = nullptr) {
    Handles h;
    h.fill(fill);
    const int32_t r = C8855MOpen(count, &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &h[7],
                                 &h[8], &h[9], &h[10], &h[11], &h[12], &h[13], &h[14], &h[15]);
    if (result) *result = r;
    return h;
  }

  // An open unit, reset and cleared of what the open logged.
  int64_t OpenUnit(const std::shared_ptr<EmulatedUnit>& unit) {
    const int64_t handle = C8855Open();
    EXPECT_NE(handle, tallyport::kNoUnit);
    unit->ClearLog();
    return handle;
  }

  static Bytes Packet(std::initializer_list<uint8_t> head, size_t length = 8) {
    Bytes bytes(head);
    bytes.resize(length, 0);
    return bytes;
  }

  static std::vector<Bytes> CommandBytes(const EmulatedUnit& unit) {
    std::vector<Bytes> all;
    for (const OutTransfer& t : unit.Commands()) all.push_back(t.bytes);
    return all;
  }
};

}  // namespace tallyport_test
