// The simulated Atik cameras as a library of the vendor's shape: the C
// functions of libatikcameras.so over one process-wide SimArtemis (one
// camera, "Atik Sim 414", at device index 0), and a few functions of our own
// with which a test sets the cameras up.
#include <cstdint>
#include <memory>
#include <string>

#include "cameras/atik/ArtemisCAbi.h"
#include "cameras/atik/SimArtemis.h"

namespace {

atik::SimArtemis& Sim() {
  static const std::shared_ptr<atik::SimArtemis> sim = atik::SimArtemis::CreateDefault();
  return *sim;
}

}  // namespace

namespace atik::c {
extern "C" {

ARTEMIS_FUNCTIONS(CAMERA_FN_EXPORT)

CAMERA_SIM_EXPORT void* ArtemisImageBuffer(ArtemisHandle h) {
  // The vendor's buffer is writable memory the caller only reads.
  return const_cast<uint16_t*>(Sim().ArtemisImageBuffer(h));
}

}  // extern "C"
}  // namespace atik::c

// --- set-up for tests
extern "C" {

// Puts a camera of this name and sensor size at a device index (replacing
// what was there).
CAMERA_SIM_EXPORT void CorvaneSimArtemisSetDevice(int index, const char* name, int width,
                                                  int height) {
  atik::SimArtemisDevice d;
  d.name = name;
  d.serial = std::string("SN-") + name;
  d.width = width;
  d.height = height;
  Sim().SetDevice(index, d);
}

// Frames the camera at `device` has read out so far.
CAMERA_SIM_EXPORT int CorvaneSimArtemisFramesTaken(int device) {
  return Sim().FramesTaken(device);
}

}  // extern "C"
