#pragma once
// An in-process stand-in for Tallyport, for tests of the wrapper and of its
// callers: any number of units, block-mode counting with counts that encode
// the gate number, calls recorded as text, and failures per function.
// Thread-safe: the photometer's workers and the test call it together.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "photometry/counter/TallyportApi.h"

class CFakeTallyport final : public ITallyport {
 public:
  // Handles are kFirstHandle, kFirstHandle + 1, ... for the attached units.
  static constexpr int64_t kFirstHandle = 101;

  explicit CFakeTallyport(int units = 1);

  // --- the bench
  void SetUnits(int units);
  // The next `times` calls of the function fail (0, or -1 / no unit for
  // the opens) without effect; a negative count makes every call fail.
  void Fail(TallyportFn fn, int times = 1);
  void Heal(TallyportFn fn);
  // Count of gate g since the start of counting: first + g.
  void SetFirstCount(uint32_t first);
  void SetIdentity(uint8_t identity);
  // Called before every C8855ReadData with the number of the read since
  // the start (from 1), outside the fake's lock.
  void OnRead(std::function<void(int read)> hook);

  // --- what the library saw
  // Every call as "Name(arg,arg,...)", handles as numbers.
  std::vector<std::string> Calls() const;
  void ClearCalls();
  int CallCount(TallyportFn fn) const;
  // The unit state behind a handle (0 when the handle is not open).
  uint8_t PortOf(int64_t handle) const;
  bool IsCounting(int64_t handle) const;
  bool IsOpen(int64_t handle) const;
  int OpenUnitCount() const;

  int32_t C8855Close(int64_t handle) override;
  int32_t C8855CountStart(int64_t handle, uint8_t startMode) override;
  int32_t C8855CountStop(int64_t handle) override;
  int32_t C8855MOpen(uint8_t count, std::array<int64_t, kTallyportSlots>& handles) override;
  int64_t C8855Open() override;
  int32_t C8855ReadData(int64_t handle, uint32_t* counts, uint8_t* endFlag) override;
  int32_t C8855ReadId(int64_t handle, uint8_t* identity) override;
  int32_t C8855Reset(int64_t handle) override;
  int32_t C8855SetPmtPower(int64_t handle, uint8_t on) override;
  int32_t C8855Setup(int64_t handle, uint8_t gateIndex, uint8_t mode, uint16_t count) override;
  int32_t C8855WritePort(int64_t handle, uint8_t value) override;

 private:
  struct Unit {
    bool open = false;
    bool counting = false;
    uint8_t gateIndex = 0;
    uint16_t gates = 0;  // per block
    uint8_t port = 0;
    uint8_t pmtPower = 0;
    uint32_t nextGate = 0;
    int reads = 0;
  };
  // Records the call; true when it is to fail. Under m_lock.
  bool Enter(TallyportFn fn, const std::string& args);
  Unit* Find(int64_t handle);
  const Unit* Find(int64_t handle) const;

  mutable std::mutex m_lock;
  std::vector<Unit> m_units;
  std::map<TallyportFn, int> m_failures;
  std::vector<std::string> m_calls;
  std::map<TallyportFn, int> m_callCounts;
  uint32_t m_firstCount = 1000;
  uint8_t m_identity = 5;
  std::function<void(int)> m_onRead;
};
