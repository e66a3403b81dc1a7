/*
 * Empties the caller's list, then probes each number and keeps those not reported absent.
 */
#include "hardware/serial/ComPortDiscovery.h"

#include "platform/SerialPort.h"

bool EnumerateComPorts(std::vector<int>& ports) {
  ports.clear();
  for (int n = 1; n <= 255; ++n) {
    if (platform::ProbeSerialDevice(platform::ComPortDevicePath(n)) !=
        platform::SerialProbe::Absent)
      ports.push_back(n);
  }
  return true;
}
