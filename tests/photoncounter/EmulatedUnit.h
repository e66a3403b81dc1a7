#pragma once
// The emulated USB bus of the photon-counter tests: the units' firmware
// model (sim/usb) on a bus that this program's own libusb uses. The test
// program must run with libumockdev-preload loaded (see main.cpp).
#include <string>
#include <vector>

#include "sim/usb/EmulatedUnit.h"

namespace tallyport_test {

using sim::InTransfer;
using sim::OutTransfer;
using sim::UnitConfig;
using EmulatedUnit = sim::EmulatedUnit;

// One bus per test program, created before libusb starts; Add and
// RemoveAll wait until libusb has seen the change.
struct EmulatedBus {
  static sim::EmulatedBus& Instance();
};

// Starts the program again with libumockdev-preload loaded, unless it is
// (ctest starts it through umockdev-wrapper; by hand it restarts itself).
void EnsureEmulatedBusPreload(char** argv);

// Number of devices that libusb lists on the default context.
int ListedDeviceCount();
// Device nodes of the listed devices, in libusb's order.
std::vector<std::string> ListedDeviceNodes();

}  // namespace tallyport_test
