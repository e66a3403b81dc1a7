// The simulated PICam cameras as a library of the vendor's shape: the C
// functions of libpicam by their exported names and types (PicamCAbi.h),
// over one process-wide SimPicam with its default cameras. Corvane binds it
// exactly as it binds the vendor's library. CorvaneSim* are our own
// controls for tests.
#include <memory>

#include "cameras/picam/PicamCAbi.h"
#include "cameras/picam/SimPicam.h"

namespace {

picam::SimPicam& Sim() {
  static const std::shared_ptr<picam::SimPicam> sim = picam::SimPicam::CreateDefault();
  return *sim;
}

// Calls `call` with a bool and hands the answer out as the library's
// 32-bit boolean.
template <class Call>
int Flag(picam::pibln* out, Call call) {
  bool value = false;
  const int err = call(out ? &value : nullptr);
  if (err == picam::PicamError_None && out) *out = value ? 1 : 0;
  return err;
}

}  // namespace

namespace picam::c {
extern "C" {

PICAM_FUNCTIONS(CAMERA_FN_EXPORT, PICAM_FN_BY_HAND, CAMERA_FN_EXPORT)

// The X_CONVERTED rows.
CAMERA_SIM_EXPORT int Picam_DoesParameterExist(PicamHandle camera, piint parameter, pibln* exists) {
  return Flag(exists,
              [&](bool* v) { return Sim().Picam_DoesParameterExist(camera, parameter, v); });
}
CAMERA_SIM_EXPORT int Picam_IsParameterRelevant(PicamHandle camera, piint parameter,
                                                pibln* relevant) {
  return Flag(relevant,
              [&](bool* v) { return Sim().Picam_IsParameterRelevant(camera, parameter, v); });
}
CAMERA_SIM_EXPORT int PicamAdvanced_SetAcquisitionBuffer(PicamHandle device,
                                                         const PicamAcquisitionBuffer* buffer) {
  return Sim().Picam_SetAcquisitionBuffer(device, buffer ? buffer->memory : nullptr,
                                          buffer ? buffer->memory_size : 0);
}
CAMERA_SIM_EXPORT int Picam_IsAcquisitionRunning(PicamHandle camera, pibln* running) {
  return Flag(running, [&](bool* v) { return Sim().Picam_IsAcquisitionRunning(camera, v); });
}

// The value of `parameter` that the camera `serial` holds from its last
// commit; 0 when there is none.
CAMERA_SIM_EXPORT int CorvaneSimPicamCommittedValue(const char* serial, int parameter,
                                                    double* value) {
  auto v = Sim().CommittedValue(serial ? serial : "", parameter);
  if (!v || !value) return 0;
  *value = *v;
  return 1;
}

}  // extern "C"
}  // namespace picam::c
