#include "rigwell/ComPortProbe.h"

#include <cctype>
#include <memory>

#include "hardware/devices/SmartMotor.h"
#include "rigwell/RigwellMessages.h"

std::vector<int> ProbeOpenablePorts(int first, int last) {
  std::vector<int> ports;
  auto probe = std::make_unique<CSmartMotor>(nullptr, DeviceProfile::ServiceTool());
  for (int port = first; port <= last; ++port) {
    if (probe->InitPort(port, 9600, 0, 8, 0, EV_RXCHAR, 512)) ports.push_back(port);
    probe->UnInitPort();
  }
  return ports;
}

std::vector<std::string> PortListEntries(const std::vector<int>& ports, const std::string& prefix) {
  std::vector<std::string> entries{kSelectOne};
  for (int port : ports) entries.push_back(prefix + std::to_string(port));
  return entries;
}

int PortFromEntry(const std::string& entry) {
  if (entry.size() < 4 || entry.compare(0, 3, "COM") != 0) return -1;
  int value = 0;
  size_t i = 3;
  for (; i < entry.size() && std::isdigit(static_cast<unsigned char>(entry[i])); ++i) {
    value = value * 10 + (entry[i] - '0');
    if (value > 100000) return -1;
  }
  return i == 3 ? -1 : value;
}
