// The simulated ZWO cameras as a library of the vendor's shape: the C
// functions of libASICamera2.so over one process-wide SimAsi (a cooled mono
// camera "ASI Sim 1600MM Cool" and an uncooled colour camera), and the
// clock control of our own with which a test moves time on.
#include <memory>

#include "cameras/zwo/AsiCAbi.h"
#include "cameras/zwo/SimAsi.h"

namespace {

zwo::SimAsi& Sim() {
  static const std::shared_ptr<zwo::SimAsi> sim = zwo::SimAsi::CreateDefault();
  return *sim;
}

}  // namespace

namespace zwo::c {
extern "C" {

ASI_FUNCTIONS(CAMERA_FN_EXPORT)

}  // extern "C"
}  // namespace zwo::c
