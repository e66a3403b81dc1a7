/*
 * Builds the six lists of serial settings, maps stored settings to list indexes and checks or
 * tests the selected texts. Index 0 of every dialog list is the kSelectOneEntry row;
 * SelectComEntry returns it for "no match" and CheckComSelection refuses it. InitialComSelection
 * turns settings into texts and then indexes, while RunComSettingsTest goes from texts back to
 * settings. No state is kept between calls.
 */
#include "hardware/serial/ComSettingsChoice.h"

#include <cctype>

namespace {

std::vector<std::string> WithSelectOne(std::vector<std::string> entries) {
  entries.insert(entries.begin(), kSelectOneEntry);
  return entries;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter because std::tolower is undefined for negative values other than EOF, which a
  // plain char can hold.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::vector<std::string> ComPortEntries(const std::vector<int>& ports) {
  std::vector<std::string> entries;
  entries.reserve(ports.size());
  for (int port : ports) entries.push_back("COM" + std::to_string(port));
  return entries;
}

int FindComPortEntry(const std::vector<std::string>& entries, int port) {
  const std::string wanted = "COM" + std::to_string(port);
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == wanted) return static_cast<int>(i);
  return -1;
}

// i must lie in 0 to 5. The order has to match the texts array in InitialComSelection, which pairs
// both by index.
const std::vector<std::string>& COM_SETTINGS_LISTS::operator[](int i) const {
  const std::vector<std::string>* all[] = {&port,   &baud,     &dataBits,
                                           &parity, &stopBits, &flowControl};
  return *all[i];
}

COM_SETTINGS_LISTS MakeComSettingsLists(const std::vector<int>& ports) {
  COM_SETTINGS_LISTS lists;
  lists.port = WithSelectOne(ComPortEntries(ports));
  lists.baud =
      WithSelectOne({"300", "2400", "9600", "14400", "19200", "28800", "38400", "57600", "152000"});
  lists.dataBits = WithSelectOne({"5", "6", "7", "8"});
  lists.parity = WithSelectOne({"None", "Even", "Odd"});
  lists.stopBits = WithSelectOne({"1", "1.5", "2"});
  lists.flowControl = WithSelectOne({"None", "Xon/Xoff", "RTS/CTS"});
  return lists;
}

int SelectComEntry(const std::vector<std::string>& entries, const std::string& text) {
  // Starts at 1 so that 0 can mean "no match": in the stop bits list "1.5" gives 2 and "3" gives
  // 0.
  for (size_t i = 1; i < entries.size(); ++i)
    if (EqualNoCase(entries[i], text)) return static_cast<int>(i);
  return 0;
}

std::vector<int> InitialComSelection(const COM_SETTINGS_LISTS& lists,
                                     const _COM_SETTINGS& settings) {
  COM_SETTINGS_TEXT t;
  COMSettingsToText(settings, t);
  const std::string* texts[] = {&t.port,   &t.baud,     &t.dataBits,
                                &t.parity, &t.stopBits, &t.flowControl};
  std::vector<int> selection;
  for (int i = 0; i < 6; ++i) selection.push_back(SelectComEntry(lists[i], *texts[i]));
  return selection;
}

std::string CheckComSelection(const COM_SETTINGS_TEXT& t) {
  for (const std::string* text :
       {&t.port, &t.baud, &t.dataBits, &t.parity, &t.stopBits, &t.flowControl})
    if (*text == kSelectOneEntry) return kComSelectionMissing;
  return {};
}

bool AreCOMSettingsUsable(const _COM_SETTINGS& s) {
  return s.port >= 1 && s.port <= 256 && s.baud >= 50 && s.baud <= 4000000 && s.dataBits >= 5 &&
         s.dataBits <= 8;
}

std::string RunComSettingsTest(const COM_SETTINGS_TEXT& texts, const ComSettingsTest& test) {
  const _COM_SETTINGS settings = ParseCOMSettings(texts);
  // The order counts: calling an empty std::function would throw, and settings out of range must
  // not reach the test.
  const bool ok = test && AreCOMSettingsUsable(settings) && test(settings);
  return ok ? kComTestSucceeded : kComTestFailed;
}
