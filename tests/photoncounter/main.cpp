// Runs the photon-counter tests on the emulated USB bus. They need
// libumockdev-preload in the process; ctest starts them through
// umockdev-wrapper, and a program started by hand loads it by starting
// itself again.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdio>

#include "EmulatedUnit.h"

int main(int argc, char** argv) {
  tallyport_test::EnsureEmulatedBusPreload(argv);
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
