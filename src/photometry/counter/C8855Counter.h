#pragma once
// The photon counting unit as the program uses it: one unit's handle, its
// counting state, the output-port byte (bit 0 photomultiplier cooler power,
// bit 1 high voltage) and the count set-up, over the photon-counter library.
// Also the table of gate times that acquisitions, calibration files and data
// files name.
//
// Not thread-safe: one thread at a time calls a wrapper (the photometer's
// workers one operation after another). The flags are atomic only so that a
// cooling wait may look at them meanwhile.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "appbase/util/Types.h"
#include "photometry/counter/TallyportApi.h"

class CLogFile;

struct C8855_SETUP {
  int32_t GateIndex = 0;      // 2 to 18
  int32_t NumGates = 0;       // -1 endless
  uint16_t GatesPerRead = 0;  // 1 to 250
  int32_t NumReads = 0;       // -1 endless
};

class CC8855Counter {
 public:
  static constexpr int kMinGateIndex = 2;
  static constexpr int kMaxGateIndex = 18;
  static constexpr BYTE kCoolerBit = 0x01;
  static constexpr BYTE kPmtBit = 0x02;
  static constexpr BYTE kBlockMode = 2;

  // Null library: the program's Tallyport. Null log: the application's.
  explicit CC8855Counter(std::shared_ptr<ITallyport> library = nullptr,
                         std::shared_ptr<CLogFile> log = nullptr);
  ~CC8855Counter();
  CC8855Counter(const CC8855Counter&) = delete;
  CC8855Counter& operator=(const CC8855Counter&) = delete;

  // The gate-time table; each answers FALSE, leaving its output alone, for a
  // key that is not in it.
  static BOOL GateIndexFromMicroseconds(int microseconds, int& index);
  static BOOL GateIndexFromText(const std::string& text, int& index);  // ignoring case
  static BOOL GateTextFromIndex(int index, std::string& text);
  static BOOL GateMicrosecondsFromIndex(int index, int& microseconds);
  // The text of an index, empty outside the table.
  static std::string GateText(int index);

  BOOL Open();
  BOOL Close();
  BOOL Reset();
  BOOL Setup(int gateIndex, int gates);
  BOOL SetupContinuous(int gateIndex);
  C8855_SETUP GetSetup() const { return m_setup; }
  BOOL CountStart(BYTE startMode = 0);
  BOOL CountStop();
  // Reads one block of GatesPerRead counts into the caller's buffer.
  BOOL ReadData(uint32_t* buffer, BYTE* endFlag);
  BOOL ReadId(int& identity);
  BOOL SetCoolerPower(BOOL on);
  BOOL SetPmtEnable(BOOL on);
  BOOL SetPmtPower(BOOL on);
  BOOL WritePort(BYTE value);

  BOOL IsOpen() const { return m_handle.load() != kNoCounterUnit; }
  BOOL IsCounting() const { return m_counting.load(); }
  BOOL IsCoolerOn() const { return (m_port.load() & kCoolerBit) != 0; }
  BOOL IsPmtEnabled() const { return (m_port.load() & kPmtBit) != 0; }
  BYTE GetPort() const { return m_port.load(); }
  int64_t GetHandle() const { return m_handle.load(); }

  // The counter test of the "Test" command: ten reads of one 500 ms gate,
  // each logged. It runs on this wrapper's unit: an open wrapper that is not
  // counting tests its unit and keeps it open; a closed one opens a unit for
  // the test and closes it again, but only while no other wrapper holds one.
  // Answers 0.
  int Test(BOOL reset);

 private:
  static uint16_t GatesPerRead(int gateIndex);
  BOOL ApplySetup(const C8855_SETUP& setup);
  BOOL SetPortBit(BYTE bit, BOOL on);
  std::shared_ptr<CLogFile> Log() const;

  std::shared_ptr<ITallyport> m_library;
  std::shared_ptr<CLogFile> m_log;
  std::atomic<int64_t> m_handle{kNoCounterUnit};
  std::atomic<BOOL> m_counting{FALSE};
  std::atomic<BYTE> m_port{0};
  C8855_SETUP m_setup;
};
