#pragma once
// The photon counter's gate times as photometer acquisitions and calibration
// files name them, by gate-time index; indices 0 and 1 name none.
#include <array>
#include <string>

inline constexpr std::array<const char*, 19> kGateTimeTexts = {
    "",      "",      "50 us",  "100 us", "200 us", "500 us", "1 ms", "2 ms", "5 ms", "10 ms",
    "20 ms", "50 ms", "100 ms", "200 ms", "500 ms", "1 s",    "2 s",  "5 s",  "10 s"};

// The text of a gate-time index; empty outside the table.
inline const char* GateTimeText(int index) {
  return index >= 0 && index < static_cast<int>(kGateTimeTexts.size()) ? kGateTimeTexts[index] : "";
}

// The gate time of an index in microseconds; 0 outside 2 to 18.
inline constexpr unsigned GateMicrosecondsFromIndex(int index) {
  constexpr unsigned kMicroseconds[19] = {
      0,     0,     50,     100,    200,    500,     1000,    2000,    5000,    10000,
      20000, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000};
  return index >= 2 && index <= 18 ? kMicroseconds[index] : 0;
}

// The index of a gate-time text, whatever its case; false when the text is
// not in the table (the index is then left as it was).
bool GateIndexFromText(const std::string& text, int& index);
