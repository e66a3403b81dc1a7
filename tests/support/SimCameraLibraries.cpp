// Compiled into every test program: before main, each camera library that
// the environment does not name already is the simulated one the build
// made, so that a test reaches the simulated cameras through the same
// loading and binding as a real camera.
#include <cstdlib>
#include <string>

namespace {

struct SimCameraLibraries {
  SimCameraLibraries() {
    struct Row {
      const char* variable;
      const char* file;
    };
    static constexpr Row kRows[] = {
        {"CORVANE_ATIK_LIBRARY", "libatikcameras.so"}, {"CORVANE_ZWO_LIBRARY", "libASICamera2.so"},
        {"CORVANE_ANDOR_LIBRARY", "libandor.so"},      {"CORVANE_PICAM_LIBRARY", "libpicam.so.0"},
        {"CORVANE_PVCAM_LIBRARY", "libpvcam.so.2"},
    };
    for (const Row& row : kRows)
      setenv(row.variable, (std::string(CORVANE_SIM_LIBRARY_DIR) + "/" + row.file).c_str(), 0);
  }
} const kSimCameraLibraries;

}  // namespace
