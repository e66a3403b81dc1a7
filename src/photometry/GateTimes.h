#pragma once
// The gate-time names by index, for code that only needs the text; the
// table itself is the counter's (CC8855Counter).
#include <string>

#include "photometry/counter/C8855Counter.h"

// The text of a gate-time index; empty outside the table.
inline std::string GateTimeText(int index) {
  return CC8855Counter::GateText(index);
}
