#pragma once
// The gate-time names by index, for code that only needs the text; the
// table itself is the counter's (CC8855Counter).
#include <string>

#include "photometry/counter/C8855Counter.h"

// The text of a gate-time index; empty outside the table.
inline std::string GateTimeText(int index) {
  return CC8855Counter::GateText(index);
}

// The gate time of an index in microseconds; 0 outside 2 to 18.
inline unsigned GateMicrosecondsFromIndex(int index) {
  int us = 0;
  return CC8855Counter::GateMicrosecondsFromIndex(index, us) ? static_cast<unsigned>(us) : 0u;
}

// The index of a gate-time text, whatever its case; false when the text is
// not in the table (the index is then left as it was).
inline bool GateIndexFromText(const std::string& text, int& index) {
  return CC8855Counter::GateIndexFromText(text, index) != FALSE;
}

// The index of the gate time of exactly `microseconds`; false when none is
// (the index is then left as it was).
inline bool GateIndexFromMicroseconds(long long microseconds, int& index) {
  if (microseconds <= 0 || microseconds > 10000000) return false;
  return CC8855Counter::GateIndexFromMicroseconds(static_cast<int>(microseconds), index) != FALSE;
}
