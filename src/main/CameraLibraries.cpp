// Writes the library variable and file of each registered camera kind, one
// "VARIABLE file" line each (a library two kinds share once), to the file
// given or to standard output. scripts/run and the tests' set-up read it to
// point each variable at the simulated library of the same name.
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "app/CameraDrivers.h"
#include "cameras/base/CameraVendor.h"

int main(int argc, char** argv) {
  RegisterCameraDrivers();
  std::string text;
  std::set<std::pair<std::string, std::string>> written;
  for (const auto& vendor : CameraVendors()) {
    if (vendor->libraryVariable.empty() || vendor->libraryFile.empty()) continue;
    if (!written.insert({vendor->libraryVariable, vendor->libraryFile}).second) continue;
    text += vendor->libraryVariable + " " + vendor->libraryFile + "\n";
  }
  FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written_all = std::fputs(text.c_str(), out) >= 0;
  const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  return written_all && closed ? 0 : 1;
}
