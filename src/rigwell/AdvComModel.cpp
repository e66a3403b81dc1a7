#include "rigwell/AdvComModel.h"

#include <cctype>

#include "hardware/serial/SerialPort.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/RigwellMessages.h"

namespace {

std::vector<std::string> WithSelectOne(std::vector<std::string> entries) {
  entries.insert(entries.begin(), kSelectOne);
  return entries;
}

bool BeginsWithNoCase(const std::string& entry, const std::string& text) {
  if (text.size() > entry.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(entry[i])) !=
        std::tolower(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

}  // namespace

ADV_COM_LISTS MakeAdvComLists(const std::vector<int>& openablePorts) {
  ADV_COM_LISTS lists;
  lists.port = PortListEntries(openablePorts);
  lists.baud = WithSelectOne({"300", "2400", "9600", "14400", "28800", "38400", "57600", "152000"});
  lists.dataBits = WithSelectOne({"5", "6", "7", "8"});
  lists.parity = WithSelectOne({"None", "Even", "Odd"});
  lists.stopBits = WithSelectOne({"1", "1.5", "2"});
  lists.flowControl = WithSelectOne({"None", "Xon/Xoff", "RTS/CTS"});
  return lists;
}

int SelectEntryByPrefix(const std::vector<std::string>& entries, const std::string& text) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (BeginsWithNoCase(entries[i], text)) return static_cast<int>(i);
  return 0;
}

COM_SETTINGS_TEXT AdvComTexts(const _COM_SETTINGS& settings) {
  COM_SETTINGS_TEXT texts;
  COMSettingsToText(settings, texts);
  return texts;
}

std::string CheckAdvComSelection(const COM_SETTINGS_TEXT& t) {
  for (const std::string* text :
       {&t.port, &t.baud, &t.dataBits, &t.parity, &t.stopBits, &t.flowControl})
    if (*text == kSelectOne) return "Input error! Please make a selection for each setting.";
  return {};
}

std::string TestAdvComSettings(const COM_SETTINGS_TEXT& texts, CSerialPort* device,
                               _COM_SETTINGS& settings) {
  settings = ParseCOMSettings(texts);
  const bool ok = device && AreCOMSettingsUsable(settings) && device->TestCOMSettings(settings);
  return ok ? "Success! Settings are correct." : "Error! Connection to device failed.";
}
