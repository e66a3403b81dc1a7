#include "EmulatedUnit.h"

#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tallyport_test {

sim::EmulatedBus& EmulatedBus::Instance() {
  // Lives as long as the program: umockdev's worker may still answer an
  // ioctl while static objects go.
  static sim::EmulatedBus* bus = new sim::EmulatedBus(&ListedDeviceCount);
  return *bus;
}

void EnsureEmulatedBusPreload(char** argv) {
  constexpr const char* kPreload = "libumockdev-preload.so.0";
  const char* old = std::getenv("LD_PRELOAD");
  if (old && std::string(old).find("libumockdev-preload") != std::string::npos) return;
  const std::string preload = old && *old ? std::string(kPreload) + ":" + old : kPreload;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // As run-on-emulated-bus.sh does: the sanitizers accept the preload
  // before their runtime, and symbolize with an external program.
  auto add = [](const char* variable, const std::string& option) {
    const char* old = std::getenv(variable);
    const std::string value = old && *old ? std::string(old) + ":" + option : option;
    setenv(variable, value.c_str(), 1);
  };
  add("ASAN_OPTIONS", "verify_asan_link_order=0");
  if (access("/usr/bin/llvm-symbolizer", X_OK) == 0) {
    add("ASAN_OPTIONS", "external_symbolizer_path=/usr/bin/llvm-symbolizer");
    add("TSAN_OPTIONS", "external_symbolizer_path=/usr/bin/llvm-symbolizer");
  }
  execv("/proc/self/exe", argv);
  std::perror("cannot restart with libumockdev-preload");
  std::exit(1);
}

int ListedDeviceCount() {
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &list);
  if (list) libusb_free_device_list(list, 1);
  return static_cast<int>(count);
}

std::vector<std::string> ListedDeviceNodes() {
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &list);
  std::vector<std::string> nodes;
  for (ssize_t i = 0; i < count; ++i) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", libusb_get_bus_number(list[i]),
                  libusb_get_device_address(list[i]));
    nodes.push_back(node);
  }
  if (list) libusb_free_device_list(list, 1);
  return nodes;
}

}  // namespace tallyport_test
