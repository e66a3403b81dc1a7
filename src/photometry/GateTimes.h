#pragma once
// The photon counter's gate times as photometer acquisitions and calibration
// files name them, by gate-time index; indices 0 and 1 name none.
#include <array>

inline constexpr std::array<const char*, 19> kGateTimeTexts = {
    "",      "",      "50 us",  "100 us", "200 us", "500 us", "1 ms", "2 ms", "5 ms", "10 ms",
    "20 ms", "50 ms", "100 ms", "200 ms", "500 ms", "1 s",    "2 s",  "5 s",  "10 s"};

// The text of a gate-time index; empty outside the table.
inline const char* GateTimeText(int index) {
  return index >= 0 && index < static_cast<int>(kGateTimeTexts.size()) ? kGateTimeTexts[index] : "";
}
