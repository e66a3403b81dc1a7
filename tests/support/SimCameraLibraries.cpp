// Compiled into every test program: before main, each camera library that
// the environment does not name already is the simulated one the build
// made, so that a test reaches the simulated cameras through the same
// loading and binding as a real camera. The variables and files are the
// camera kinds' own (lib/sim/camera-libraries, written from their records).
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct SimCameraLibraries {
  SimCameraLibraries() {
    const std::string dir = CORVANE_SIM_LIBRARY_DIR;
    std::ifstream list(dir + "/camera-libraries");
    std::string variable, file;
    while (list >> variable >> file) setenv(variable.c_str(), (dir + "/" + file).c_str(), 0);
  }
} const kSimCameraLibraries;

}  // namespace
