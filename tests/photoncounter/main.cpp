// Runs the photon-counter tests on the emulated USB bus. They need
// libumockdev-preload in the process; ctest starts them through
// umockdev-wrapper, and a program started by hand loads it by starting
// itself again.
#include <gtest/gtest.h>
#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EmulatedUnit.h"

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

bool PreloadRequested() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::string(preload).find("libumockdev-preload") != std::string::npos;
}

void RestartWithPreload(char** argv) {
  const char* old = std::getenv("LD_PRELOAD");
  const std::string preload = old && *old ? std::string(kPreload) + ":" + old : kPreload;
  setenv("LD_PRELOAD", preload.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime wants to be the first library; the preload comes
  // before it, which is harmless for these tests.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
  execv("/proc/self/exe", argv);
  std::perror("cannot restart with libumockdev-preload");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!PreloadRequested()) RestartWithPreload(argv);
  testing::InitGoogleTest(&argc, argv);
  // The test bed must exist before libusb starts, so that libusb sees the
  // emulated bus and no real device.
  tallyport_test::EmulatedBus::Instance();
  if (libusb_init(nullptr) < 0) {
    std::fprintf(stderr, "libusb_init failed on the emulated bus\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
