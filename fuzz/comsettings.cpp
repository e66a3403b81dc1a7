// The six texts of a port's settings (port, baud, data bits, parity, stop
// bits, flow control; one per line) as the dialogs and files give them,
// parsed, turned back into texts and parsed again.
#include "hardware/serial/ComSettings.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = fuzz::Fields(fuzz::Text(data, size));
  f.resize(6);
  _COM_SETTINGS settings = ParseCOMSettings(f[0], f[1], f[2], f[3], f[4], f[5]);
  COM_SETTINGS_TEXT text;
  COMSettingsToText(settings, text);
  ParseCOMSettings(text);
  PortNumberFromText(f[0]);
  int index = 0;
  ParityNameToIndex(f[3], index);
  StopBitsNameToIndex(f[4], index);
  FlowControlNameToIndex(f[5], index);
  char letter = 'n';
  if (!f[3].empty()) ParityLetterToIndex(f[3][0], index);
  ParityIndexToLetter(settings.parity, letter);
  std::string name;
  ParityIndexToName(settings.parity, name);
  StopBitsIndexToName(settings.stopBits, name);
  FlowControlIndexToName(settings.flowControl, name);
  return 0;
}
