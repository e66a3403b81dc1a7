/*
 * Plays the counter library from memory: a vector of unit records stands for the attached units,
 * and a handle is kFirstHandle plus the position in that vector. Each library call takes m_lock
 * and passes through Enter, which records it and applies a programmed failure before the unit
 * changes. Except for the opens, the calls then look their unit up with Find. A unit has to be
 * opened, set up and started, in that order, before reads give counts. The bench methods and
 * queries use the same lock, so a test can change or inspect the state while workers run.
 */
#include "photometry/counter/FakeTallyport.h"

namespace {

std::string Join(std::initializer_list<int64_t> args) {
  std::string text;
  for (int64_t a : args) {
    if (!text.empty()) text += ",";
    text += std::to_string(a);
  }
  return text;
}

}  // namespace

CFakeTallyport::CFakeTallyport(int units) {
  SetUnits(units);
}

void CFakeTallyport::SetUnits(int units) {
  std::lock_guard lock(m_lock);
  // Units that stay keep their state, added ones start closed, and handles of removed ones no
  // longer resolve. With zero or less no unit is left, so both opens fail.
  m_units.resize(units > 0 ? static_cast<size_t>(units) : 0);
}

void CFakeTallyport::Fail(TallyportFn fn, int times) {
  std::lock_guard lock(m_lock);
  // Replaces a count still pending for the function. A count not above zero is not used up by
  // Enter and lasts until Heal.
  m_failures[fn] = times;
}

void CFakeTallyport::Heal(TallyportFn fn) {
  std::lock_guard lock(m_lock);
  m_failures.erase(fn);
}

void CFakeTallyport::SetFirstCount(uint32_t first) {
  std::lock_guard lock(m_lock);
  m_firstCount = first;
}

void CFakeTallyport::SetIdentity(uint8_t identity) {
  std::lock_guard lock(m_lock);
  m_identity = identity;
}

void CFakeTallyport::OnRead(std::function<void(int)> hook) {
  std::lock_guard lock(m_lock);
  m_onRead = std::move(hook);
}

std::vector<std::string> CFakeTallyport::Calls() const {
  std::lock_guard lock(m_lock);
  return m_calls;
}

void CFakeTallyport::ClearCalls() {
  std::lock_guard lock(m_lock);
  m_calls.clear();
  m_callCounts.clear();
}

int CFakeTallyport::CallCount(TallyportFn fn) const {
  std::lock_guard lock(m_lock);
  auto it = m_callCounts.find(fn);
  return it == m_callCounts.end() ? 0 : it->second;
}

uint8_t CFakeTallyport::PortOf(int64_t handle) const {
  std::lock_guard lock(m_lock);
  const Unit* u = Find(handle);
  return u ? u->port : 0;
}

bool CFakeTallyport::IsCounting(int64_t handle) const {
  std::lock_guard lock(m_lock);
  const Unit* u = Find(handle);
  return u && u->counting;
}

bool CFakeTallyport::IsOpen(int64_t handle) const {
  std::lock_guard lock(m_lock);
  return Find(handle) != nullptr;
}

int CFakeTallyport::OpenUnitCount() const {
  std::lock_guard lock(m_lock);
  int n = 0;
  for (const Unit& u : m_units) n += u.open ? 1 : 0;
  return n;
}

// Recording comes first, so failed calls show up in Calls and CallCount too. After Fail(fn, 2) the
// first call takes the count to 1, the second takes it to 0 and erases the entry, and the third
// goes through.
bool CFakeTallyport::Enter(TallyportFn fn, const std::string& args) {
  m_calls.push_back(std::string(TallyportFunctionOf(fn).name) + "(" + args + ")");
  ++m_callCounts[fn];
  auto it = m_failures.find(fn);
  if (it == m_failures.end()) return false;
  if (it->second > 0 && --it->second == 0) m_failures.erase(it);
  return true;
}

CFakeTallyport::Unit* CFakeTallyport::Find(int64_t handle) {
  // With two units, 101 and 102 give positions 0 and 1, while 100 gives -1 and 103 gives 2, both
  // refused. A closed unit is also null to the callers.
  const int64_t i = handle - kFirstHandle;
  if (i < 0 || i >= static_cast<int64_t>(m_units.size())) return nullptr;
  Unit& u = m_units[static_cast<size_t>(i)];
  return u.open ? &u : nullptr;
}

const CFakeTallyport::Unit* CFakeTallyport::Find(int64_t handle) const {
  return const_cast<CFakeTallyport*>(this)->Find(handle);
}

int32_t CFakeTallyport::C8855Close(int64_t handle) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::Close, Join({handle}))) return 0;
  Unit* u = Find(handle);
  if (!u) return 0;
  *u = Unit{};
  return 1;
}

int32_t CFakeTallyport::C8855CountStart(int64_t handle, uint8_t startMode) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::CountStart, Join({handle, startMode}))) return 0;
  Unit* u = Find(handle);
  // The gate count is 0 until C8855Setup has run on the opened unit, so a start without a set-up
  // is refused.
  if (!u || u->gates == 0 || startMode > 1) return 0;
  u->counting = true;
  u->nextGate = 0;
  u->reads = 0;
  return 1;
}

int32_t CFakeTallyport::C8855CountStop(int64_t handle) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::CountStop, Join({handle}))) return 0;
  Unit* u = Find(handle);
  if (!u) return 0;
  u->counting = false;
  return 1;
}

int32_t CFakeTallyport::C8855MOpen(uint8_t count, std::array<int64_t, kTallyportSlots>& handles) {
  std::lock_guard lock(m_lock);
  // Filled before the failure check, so that a failing call leaves no old handles in the caller's
  // array.
  handles.fill(kNoCounterUnit);
  if (Enter(TallyportFn::MOpen, Join({count}))) return 0;
  if (count < 1 || count > kTallyportSlots) return 0;
  // Like the library: every unit open before is closed first.
  int opened = 0;
  // The count argument is checked for its range alone; how many units open depends on those
  // attached and on the slots.
  for (size_t i = 0; i < m_units.size() && opened < kTallyportSlots; ++i) {
    m_units[i] = Unit{};
    m_units[i].open = true;
    handles[static_cast<size_t>(opened++)] = kFirstHandle + static_cast<int64_t>(i);
  }
  return opened > 0 ? 1 : 0;
}

int64_t CFakeTallyport::C8855Open() {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::Open, "")) return kNoCounterUnit;
  if (m_units.empty()) return kNoCounterUnit;
  // Opening again wipes the first unit's set-up, port and counting state but returns the same
  // handle.
  m_units[0] = Unit{};
  m_units[0].open = true;
  return kFirstHandle;
}

int32_t CFakeTallyport::C8855ReadData(int64_t handle, uint32_t* counts, uint8_t* endFlag) {
  std::function<void(int)> hook;
  int read = 0;
  {
    // The hook is copied under the lock and called without it, so it may call back into the fake
    // without a deadlock. The read number is 0 for a handle that is not open.
    std::lock_guard lock(m_lock);
    Unit* u = Find(handle);
    read = u ? u->reads + 1 : 0;
    hook = m_onRead;
  }
  if (hook) hook(read);
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::ReadData, Join({handle}))) return 0;
  // Looked up again because the hook may have stopped, closed or removed the unit meanwhile.
  Unit* u = Find(handle);
  if (!u || !u->counting || !counts || !endFlag) return 0;
  ++u->reads;
  // The numbering runs on across blocks: from 1000 with three gates a block, the reads give 1000
  // to 1002, then 1003 to 1005. The buffer must hold a whole block.
  for (uint16_t i = 0; i < u->gates; ++i) counts[i] = m_firstCount + u->nextGate++;
  *endFlag = 0;
  return 1;
}

int32_t CFakeTallyport::C8855ReadId(int64_t handle, uint8_t* identity) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::ReadId, Join({handle}))) return 0;
  if (!Find(handle) || !identity) return 0;
  *identity = m_identity;
  return 1;
}

int32_t CFakeTallyport::C8855Reset(int64_t handle) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::Reset, Join({handle}))) return 0;
  Unit* u = Find(handle);
  if (!u) return 0;
  // Set-up and port survive a reset, so counting can start again without a new set-up.
  u->counting = false;
  return 1;
}

int32_t CFakeTallyport::C8855SetPmtPower(int64_t handle, uint8_t on) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::SetPmtPower, Join({handle, on}))) return 0;
  Unit* u = Find(handle);
  if (!u || on > 1) return 0;
  u->pmtPower = on;
  return 1;
}

int32_t CFakeTallyport::C8855Setup(int64_t handle, uint8_t gateIndex, uint8_t mode,
                                   uint16_t count) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::Setup, Join({handle, gateIndex, mode, count}))) return 0;
  Unit* u = Find(handle);
  if (!u || gateIndex < 2 || gateIndex > 18 || mode != 2 || count < 1 || count > 512) return 0;
  u->gateIndex = gateIndex;
  u->gates = count;
  // A new set-up ends a running count; reads fail until the next start.
  u->counting = false;
  return 1;
}

int32_t CFakeTallyport::C8855WritePort(int64_t handle, uint8_t value) {
  std::lock_guard lock(m_lock);
  if (Enter(TallyportFn::WritePort, Join({handle, value}))) return 0;
  Unit* u = Find(handle);
  if (!u) return 0;
  u->port = value;
  return 1;
}
