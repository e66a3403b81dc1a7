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

// The gate times in microseconds, by the same index.
inline constexpr std::array<long long, 19> kGateMicroseconds = {
    0,     0,     50,     100,    200,    500,     1000,    2000,    5000,    10000,
    20000, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000};

// The index of the gate time of exactly `microseconds`; false when none is.
inline bool GateIndexFromMicroseconds(long long microseconds, int& index) {
  for (int i = 2; i < static_cast<int>(kGateMicroseconds.size()); ++i)
    if (kGateMicroseconds[i] == microseconds) {
      index = i;
      return true;
    }
  return false;
}
