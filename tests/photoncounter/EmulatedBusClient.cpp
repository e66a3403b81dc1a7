#include "EmulatedUnit.h"

#include <fcntl.h>
#include <libusb.h>
#include <sys/stat.h>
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

namespace {

// The sanitizers' in-process symbolizer reads the loaded libraries inside
// dl_iterate_phdr, with the loader's lock held, and calls lstat and
// readlink there. umockdev's preload looks each function it wraps up with
// dlsym on its first call, which takes that lock again: a report symbolized
// while another thread loads a library (Qt its plugins) deadlocks the
// program. Called once here, before any other thread, the preload has
// looked them up already.
void LookUpThePreloadsFunctionsNow() {
  struct stat status;
  lstat("/proc/self/exe", &status);
  char target[8];
  if (readlink("/proc/self/exe", target, sizeof target) < 0) std::perror("readlink");
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fstat(fd, &status);
    fcntl(fd, F_GETFD);
    close(fd);
  }
}

}  // namespace

void EnsureEmulatedBusPreload(char** argv) {
  constexpr const char* kPreload = "libumockdev-preload.so.0";
  const char* old = std::getenv("LD_PRELOAD");
  if (old && std::string(old).find("libumockdev-preload") != std::string::npos) {
    LookUpThePreloadsFunctionsNow();
    return;
  }
  const std::string preload = old && *old ? std::string(kPreload) + ":" + old : kPreload;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // As run-on-emulated-bus.sh does: the sanitizers accept the preload
  // before their runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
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
