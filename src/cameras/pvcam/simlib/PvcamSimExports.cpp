// The simulated PVCAM cameras as a library of the vendor's shape: the C
// functions of libpvcam by their exported names and types (PvcamCAbi.h),
// over one process-wide SimPvcam with its default cameras. Corvane binds it
// exactly as it binds the vendor's library. CorvaneSim* are our own
// controls for tests.
#include <memory>

#include "cameras/pvcam/PvcamCAbi.h"
#include "cameras/pvcam/SimPvcam.h"

namespace {

pvcam::SimPvcam& Sim() {
  static const std::shared_ptr<pvcam::SimPvcam> sim = pvcam::SimPvcam::CreateDefault();
  return *sim;
}

}  // namespace

// Frame records made by pl_create_frame_info_struct and not released.
extern "C" CAMERA_SIM_EXPORT int CorvaneSimPvcamFrameRecords() {
  return Sim().FrameInfoRecords();
}

namespace pvcam::c {
extern "C" {

PVCAM_C_FUNCTIONS(CAMERA_FN_EXPORT)

// In the library's types, over ours.
CAMERA_SIM_EXPORT rs_bool pl_cam_open(char* name, int16* hcam, int16 mode) {
  return Sim().pl_cam_open(name, hcam, mode);
}
CAMERA_SIM_EXPORT rs_bool pl_exp_setup_seq(int16 hcam, uns16 count, uns16 regions,
                                           const rgn_type* region, int16 mode, uns32 exposureMs,
                                           uns32* bytes) {
  return Sim().pl_exp_setup_seq(hcam, count, regions, region, mode, exposureMs, bytes);
}
CAMERA_SIM_EXPORT rs_bool pl_cam_register_callback_ex3(int16 hcam, int32 event, void* callback,
                                                       void* context) {
  return Sim().pl_cam_register_callback_ex3(hcam, event, reinterpret_cast<PvcamCallback>(callback),
                                            context);
}

}  // extern "C"
}  // namespace pvcam::c
