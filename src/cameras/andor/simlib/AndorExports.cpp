// The simulated Andor cameras as a library of the vendor's shape: the C
// functions of libandor.so over one process-wide SimAndorSdk (an iKon "Cam0"
// and an iXon "Cam1"), and functions of our own with which a test moves
// time on and reads the calls made.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cameras/andor/AndorCAbi.h"
#include "cameras/andor/SimAndorSdk.h"

namespace {

andor::SimAndorSdk& Sim() {
  static const std::shared_ptr<andor::SimAndorSdk> sim = std::make_shared<andor::SimAndorSdk>();
  return *sim;
}

}  // namespace

namespace andor::c {
extern "C" {

CAMERA_SIM_EXPORT unsigned int Initialize(char* directory) {
  return static_cast<unsigned int>(Sim().Initialize(directory));
}
ANDOR_FUNCTIONS(ANDOR_FN_EXPORT)
SIM_ANDOR_RING_FUNCTIONS(ANDOR_FN_EXPORT)

}  // extern "C"
}  // namespace andor::c

// --- for tests
extern "C" {

// The calls made so far, one a line ("Initialize(\"/x\")"), into `buffer`
// (cut to `size` with its terminating zero); the length of the whole text.
CAMERA_SIM_EXPORT int CorvaneSimAndorCalls(char* buffer, int size) {
  std::string text;
  for (const std::string& call : Sim().Calls()) text += call + "\n";
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int>(text.size());
}

}  // extern "C"
