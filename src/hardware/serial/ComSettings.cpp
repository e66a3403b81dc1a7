#include "hardware/serial/ComSettings.h"

namespace {

bool IndexToName(const std::vector<std::string>& table, int index, std::string& name) {
  if (index < 0 || index >= static_cast<int>(table.size())) return false;
  name = table[index];
  return true;
}

int NameToIndex(const std::vector<std::string>& table, const std::string& name) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

void InitCOMSettings(_COM_SETTINGS& settings) {
  settings = _COM_SETTINGS{};
}

const std::vector<std::string>& ParityNames() {
  static const std::vector<std::string> names{"None", "Odd", "Even"};
  return names;
}
const std::vector<std::string>& StopBitsNames() {
  static const std::vector<std::string> names{"1", "1.5", "2"};
  return names;
}
const std::vector<std::string>& FlowControlNames() {
  static const std::vector<std::string> names{"None", "Xon/Xoff", "RTS/CTS"};
  return names;
}

bool ParityIndexToName(int index, std::string& name) {
  return IndexToName(ParityNames(), index, name);
}
bool StopBitsIndexToName(int index, std::string& name) {
  return IndexToName(StopBitsNames(), index, name);
}
bool FlowControlIndexToName(int index, std::string& name) {
  return IndexToName(FlowControlNames(), index, name);
}
int ParityNameToIndex(const std::string& name) {
  return NameToIndex(ParityNames(), name);
}
int StopBitsNameToIndex(const std::string& name) {
  return NameToIndex(StopBitsNames(), name);
}
int FlowControlNameToIndex(const std::string& name) {
  return NameToIndex(FlowControlNames(), name);
}
