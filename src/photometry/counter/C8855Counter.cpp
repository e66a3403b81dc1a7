#include "photometry/counter/C8855Counter.h"

#include <algorithm>
#include <cctype>

#include "appbase/log/LogFile.h"
#include "appbase/util/SystemTime.h"

namespace {

struct GateTime {
  const char* text;
  int microseconds;
};

// Indexes 0 and 1 name no gate time.
constexpr GateTime kGateTimes[] = {
    {"", 0},          {"", 0},          {"50 us", 50},      {"100 us", 100},    {"200 us", 200},
    {"500 us", 500},  {"1 ms", 1000},   {"2 ms", 2000},     {"5 ms", 5000},     {"10 ms", 10000},
    {"20 ms", 20000}, {"50 ms", 50000}, {"100 ms", 100000}, {"200 ms", 200000}, {"500 ms", 500000},
    {"1 s", 1000000}, {"2 s", 2000000}, {"5 s", 5000000},   {"10 s", 10000000},
};
static_assert(std::size(kGateTimes) == CC8855Counter::kMaxGateIndex + 1);

bool ValidIndex(int index) {
  return index >= CC8855Counter::kMinGateIndex && index <= CC8855Counter::kMaxGateIndex;
}

bool EqualNoCase(const std::string& a, const char* b) {
  const std::string other(b);
  return a.size() == other.size() &&
         std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The test's gate: 500 ms, one gate per block.
constexpr uint8_t kTestGateIndex = 14;
constexpr int kTestReads = 10;

}  // namespace

CC8855Counter::CC8855Counter(std::shared_ptr<ITallyport> library, std::shared_ptr<CLogFile> log)
    : m_library(library ? std::move(library) : GetTallyport()), m_log(std::move(log)) {}

CC8855Counter::~CC8855Counter() {
  Close();
}

BOOL CC8855Counter::GateIndexFromMicroseconds(int microseconds, int& index) {
  for (int i = kMinGateIndex; i <= kMaxGateIndex; ++i) {
    if (kGateTimes[i].microseconds == microseconds) {
      index = i;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CC8855Counter::GateIndexFromText(const std::string& text, int& index) {
  for (int i = kMinGateIndex; i <= kMaxGateIndex; ++i) {
    if (EqualNoCase(text, kGateTimes[i].text)) {
      index = i;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CC8855Counter::GateTextFromIndex(int index, std::string& text) {
  if (!ValidIndex(index)) return FALSE;
  text = kGateTimes[index].text;
  return TRUE;
}

BOOL CC8855Counter::GateMicrosecondsFromIndex(int index, int& microseconds) {
  if (!ValidIndex(index)) return FALSE;
  microseconds = kGateTimes[index].microseconds;
  return TRUE;
}

std::string CC8855Counter::GateText(int index) {
  return ValidIndex(index) ? kGateTimes[index].text : "";
}

std::shared_ptr<CLogFile> CC8855Counter::Log() const {
  return m_log ? m_log : CLogFile::GetMainLog();
}

BOOL CC8855Counter::Open() {
  if (IsOpen()) return TRUE;
  std::lock_guard units(m_library->UnitLock());
  // The library's open closes every unit it finds open, also those that
  // another wrapper uses.
  if (m_library->HeldUnits() > 0) return FALSE;
  std::array<int64_t, kTallyportSlots> handles;
  handles.fill(kNoCounterUnit);
  m_library->C8855MOpen(kTallyportSlots, handles);
  auto first =
      std::find_if(handles.begin(), handles.end(), [](int64_t h) { return h != kNoCounterUnit; });
  if (first == handles.end()) return FALSE;
  m_handle = *first;
  ++m_library->HeldUnits();
  if (m_library->C8855Reset(*first)) m_counting = FALSE;
  return TRUE;
}

BOOL CC8855Counter::Close() {
  if (!IsOpen()) return TRUE;
  if (IsCounting()) CountStop();
  std::lock_guard units(m_library->UnitLock());
  const BOOL closed = m_library->C8855Close(m_handle.load()) == 1 ? TRUE : FALSE;
  m_handle = kNoCounterUnit;
  --m_library->HeldUnits();
  return closed;
}

BOOL CC8855Counter::Reset() {
  if (!IsOpen()) return FALSE;
  const BOOL ok = m_library->C8855Reset(m_handle.load()) ? TRUE : FALSE;
  if (ok) m_counting = FALSE;
  return ok;
}

BOOL CC8855Counter::Setup(int gateIndex, int gates) {
  if (!IsOpen()) return FALSE;
  // A negative number of gates would make a huge number of reads.
  if (!ValidIndex(gateIndex) || gates < 0) return FALSE;
  C8855_SETUP s;
  s.GateIndex = gateIndex;
  s.NumGates = gates;
  s.GatesPerRead = GatesPerRead(gateIndex);
  const unsigned n = static_cast<unsigned>(gates);
  s.NumReads = static_cast<int32_t>(n / s.GatesPerRead + (n % s.GatesPerRead ? 1 : 0));
  return ApplySetup(s);
}

BOOL CC8855Counter::SetupContinuous(int gateIndex) {
  if (!IsOpen() || !ValidIndex(gateIndex)) return FALSE;
  C8855_SETUP s;
  s.GateIndex = gateIndex;
  s.NumGates = -1;
  s.GatesPerRead = GatesPerRead(gateIndex);
  s.NumReads = -1;
  return ApplySetup(s);
}

uint16_t CC8855Counter::GatesPerRead(int gateIndex) {
  // A block of about a quarter second, at most 250 gates.
  const int perRead = static_cast<int>(250000.0 / kGateTimes[gateIndex].microseconds);
  return static_cast<uint16_t>(std::clamp(perRead, 1, 250));
}

BOOL CC8855Counter::ApplySetup(const C8855_SETUP& setup) {
  m_setup = setup;
  return m_library->C8855Setup(m_handle.load(), static_cast<uint8_t>(setup.GateIndex), kBlockMode,
                               setup.GatesPerRead)
             ? TRUE
             : FALSE;
}

BOOL CC8855Counter::CountStart(BYTE startMode) {
  if (!IsOpen()) return FALSE;
  if (IsCounting()) CountStop();
  const BOOL ok = m_library->C8855CountStart(m_handle.load(), startMode) ? TRUE : FALSE;
  m_counting = ok;
  return ok;
}

BOOL CC8855Counter::CountStop() {
  // A closed unit is not counting: there is nothing to stop.
  if (!IsOpen() || !IsCounting()) return TRUE;
  if (!m_library->C8855CountStop(m_handle.load())) return FALSE;
  m_counting = FALSE;
  return TRUE;
}

BOOL CC8855Counter::ReadData(uint32_t* buffer, BYTE* endFlag) {
  if (!IsOpen() || !IsCounting()) return FALSE;
  return m_library->C8855ReadData(m_handle.load(), buffer, endFlag) ? TRUE : FALSE;
}

BOOL CC8855Counter::ReadId(int& identity) {
  if (!IsOpen()) return FALSE;
  uint8_t id = 0;
  if (!m_library->C8855ReadId(m_handle.load(), &id)) return FALSE;
  identity = id;
  return TRUE;
}

BOOL CC8855Counter::SetPortBit(BYTE bit, BOOL on) {
  BYTE port = m_port.load();
  port = on ? static_cast<BYTE>(port | bit) : static_cast<BYTE>(port & ~bit);
  m_port = port;
  if (!IsOpen()) return FALSE;
  return m_library->C8855WritePort(m_handle.load(), port) ? TRUE : FALSE;
}

BOOL CC8855Counter::SetCoolerPower(BOOL on) {
  return SetPortBit(kCoolerBit, on);
}

BOOL CC8855Counter::SetPmtEnable(BOOL on) {
  return SetPortBit(kPmtBit, on);
}

BOOL CC8855Counter::SetPmtPower(BOOL on) {
  if (!IsOpen()) return FALSE;
  return m_library->C8855SetPmtPower(m_handle.load(), on ? 1 : 0) ? TRUE : FALSE;
}

BOOL CC8855Counter::WritePort(BYTE value) {
  if (!IsOpen()) return FALSE;
  return m_library->C8855WritePort(m_handle.load(), value) ? TRUE : FALSE;
}

int CC8855Counter::Test(BOOL reset) {
  auto log = Log();
  int64_t handle = m_handle.load();
  bool ownUnit = false;
  if (handle == kNoCounterUnit) {
    std::lock_guard units(m_library->UnitLock());
    if (m_library->HeldUnits() > 0) {
      if (log) log->LogError("CC8855Counter::Test() The photon counter is in use; test not run.");
      return 0;
    }
    handle = m_library->C8855Open();
    if (handle != kNoCounterUnit) {
      m_handle = handle;
      ++m_library->HeldUnits();
      ownUnit = true;
    }
  } else if (IsCounting()) {
    if (log) log->LogError("CC8855Counter::Test() The photon counter is counting; test not run.");
    return 0;
  }

  if (reset) m_library->C8855Reset(handle);
  m_library->C8855Setup(handle, kTestGateIndex, kBlockMode, 1);
  SYSTEMTIME now = GetUtcSystemTime();
  m_library->C8855CountStart(handle, 0);
  if (log) log->LogDebug("Start \t@ %s", SystemTimeToIsoString(now).c_str());
  uint32_t count = 0;
  uint8_t end = 0;
  for (int i = 1; i <= kTestReads; ++i) {
    m_library->C8855ReadData(handle, &count, &end);
    now = GetUtcSystemTime();
    if (log) {
      log->LogDebug("Read %d \t@ %s = %s (%d)", i, SystemTimeToIsoString(now).c_str(),
                    std::to_string(static_cast<int>(count)).c_str(), end);
    }
  }
  m_library->C8855CountStop(handle);
  now = GetUtcSystemTime();
  if (log) log->LogDebug("Stop \t@ %s", SystemTimeToIsoString(now).c_str());
  if (ownUnit) {
    std::lock_guard units(m_library->UnitLock());
    m_library->C8855Close(handle);
    m_handle = kNoCounterUnit;
    --m_library->HeldUnits();
  }
  return 0;
}
