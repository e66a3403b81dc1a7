#pragma once
// What the COM-port drop-down list and the "Advanced COM Settings" dialog
// decide, without widgets: the entries of the lists, which entry stored
// settings select, the OK check and the settings test.
#include <functional>
#include <string>
#include <vector>

#include "hardware/serial/ComSettings.h"

inline constexpr const char* kSelectOneEntry = "-- Select One --";
inline constexpr const char* kComDialogCaption = "Corvane";
inline constexpr const char* kComTestSucceeded = "Success! Settings are correct.";
inline constexpr const char* kComTestFailed = "Error! Connection to device failed.";
inline constexpr const char* kComSelectionMissing =
    "Input error! Please make a selection for each setting.";

// "COM%d" for every port, in the order given.
std::vector<std::string> ComPortEntries(const std::vector<int>& ports);
// The entry whose text is exactly "COM" followed by the port; -1 when none.
int FindComPortEntry(const std::vector<std::string>& entries, int port);
// The port of an entry: the decimal number after its first three characters.
inline int ComPortOfEntry(const std::string& entry) {
  return PortNumberFromText(entry);
}

// The six lists of the dialog, each starting with kSelectOneEntry.
struct COM_SETTINGS_LISTS {
  std::vector<std::string> port, baud, dataBits, parity, stopBits, flowControl;
  const std::vector<std::string>& operator[](int i) const;
};
COM_SETTINGS_LISTS MakeComSettingsLists(const std::vector<int>& ports);

// The index of the entry equal to the text without regard to case; 0 (the
// kSelectOneEntry) when there is none.
int SelectComEntry(const std::vector<std::string>& entries, const std::string& text);

// The entry each list starts on for the stored settings, in list order
// (port, rate, data bits, parity, stop bits, flow control).
std::vector<int> InitialComSelection(const COM_SETTINGS_LISTS& lists,
                                     const _COM_SETTINGS& settings);

// OK's check: the refusal text when any of the six still shows
// kSelectOneEntry, empty when every list has a selection.
std::string CheckComSelection(const COM_SETTINGS_TEXT& texts);

// Whether settings can be put on a line at all: a COM number from 1 to 256, a
// rate from 50 to 4000000 and 5 to 8 data bits. A rate of 0 would hang the
// line up and port 0 names no device.
bool AreCOMSettingsUsable(const _COM_SETTINGS& settings);

// Tests settings on their device: true when the device answers.
using ComSettingsTest = std::function<bool(const _COM_SETTINGS&)>;

// "Test Settings ...": the selected texts parsed whatever they are, tested
// when usable; the message to show. Without a test it fails.
std::string RunComSettingsTest(const COM_SETTINGS_TEXT& texts, const ComSettingsTest& test);
