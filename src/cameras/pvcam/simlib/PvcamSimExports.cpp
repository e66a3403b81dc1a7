// The simulated PVCAM cameras as a library of the vendor's shape: the C
// functions of libpvcam by their exported names and types (PvcamCAbi.h),
// over one process-wide SimPvcam with its default cameras. Corvane binds it
// exactly as it binds the vendor's library. CorvaneSim* are our own
// controls for tests.
#include <memory>

#include "cameras/pvcam/PvcamCAbi.h"
#include "cameras/pvcam/SimPvcam.h"
#include "platform/Clock.h"

#define PVCAM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace pvcam;

namespace {

SimPvcam& Sim() {
  static const std::shared_ptr<SimPvcam> sim = SimPvcam::CreateDefault();
  return *sim;
}

rs_bool Ok(int16_t result) {
  return result ? PV_OK : PV_FAIL;
}

}  // namespace

// Runs the library's clock (cooling, exposures) `factor` times faster than
// real time.
PVCAM_EXPORT void CorvaneSimSetClockFactor(double factor) {
  platform::SetClock(std::make_shared<platform::FastClock>(factor));
}

// Frame records made by pl_create_frame_info_struct and not released.
PVCAM_EXPORT int CorvaneSimPvcamFrameRecords() {
  return Sim().FrameInfoRecords();
}

PVCAM_EXPORT rs_bool pl_pvcam_init() {
  return Ok(Sim().pl_pvcam_init());
}
PVCAM_EXPORT rs_bool pl_pvcam_uninit() {
  return Ok(Sim().pl_pvcam_uninit());
}
PVCAM_EXPORT rs_bool pl_cam_get_total(int16* total) {
  return Ok(Sim().pl_cam_get_total(total));
}
PVCAM_EXPORT rs_bool pl_cam_get_name(int16 index, char* name) {
  return Ok(Sim().pl_cam_get_name(index, name));
}
PVCAM_EXPORT rs_bool pl_cam_open(char* name, int16* hcam, int16 mode) {
  return Ok(Sim().pl_cam_open(name, hcam, mode));
}
PVCAM_EXPORT rs_bool pl_cam_close(int16 hcam) {
  return Ok(Sim().pl_cam_close(hcam));
}
PVCAM_EXPORT rs_bool pl_cam_check(int16 hcam) {
  return Ok(Sim().pl_cam_check(hcam));
}
PVCAM_EXPORT rs_bool pl_get_param(int16 hcam, uns32 param, int16 attr, void* value) {
  return Ok(Sim().pl_get_param(hcam, param, attr, value));
}
PVCAM_EXPORT rs_bool pl_set_param(int16 hcam, uns32 param, void* value) {
  return Ok(Sim().pl_set_param(hcam, param, value));
}
PVCAM_EXPORT rs_bool pl_enum_str_length(int16 hcam, uns32 param, uns32 index, uns32* length) {
  return Ok(Sim().pl_enum_str_length(hcam, param, index, length));
}
PVCAM_EXPORT rs_bool pl_get_enum_param(int16 hcam, uns32 param, uns32 index, int32* value,
                                       char* text, uns32 capacity) {
  return Ok(Sim().pl_get_enum_param(hcam, param, index, value, text, capacity));
}
PVCAM_EXPORT rs_bool pl_exp_setup_seq(int16 hcam, uns16 count, uns16 regions,
                                      const rgn_type* region, int16 mode, uns32 exposureMs,
                                      uns32* bytes) {
  return Ok(Sim().pl_exp_setup_seq(hcam, count, regions, region, mode, exposureMs, bytes));
}
PVCAM_EXPORT rs_bool pl_exp_setup_cont(int16 hcam, uns16 regions, const rgn_type* region,
                                       int16 mode, uns32 exposureMs, uns32* frameBytes,
                                       int16 bufferMode) {
  return Ok(
      Sim().pl_exp_setup_cont(hcam, regions, region, mode, exposureMs, frameBytes, bufferMode));
}
PVCAM_EXPORT rs_bool pl_exp_start_seq(int16 hcam, void* buffer) {
  return Ok(Sim().pl_exp_start_seq(hcam, buffer));
}
PVCAM_EXPORT rs_bool pl_exp_finish_seq(int16 hcam, void* buffer, int16 hbuf) {
  return Ok(Sim().pl_exp_finish_seq(hcam, buffer, hbuf));
}
PVCAM_EXPORT rs_bool pl_exp_start_cont(int16 hcam, void* buffer, uns32 bytes) {
  return Ok(Sim().pl_exp_start_cont(hcam, buffer, bytes));
}
PVCAM_EXPORT rs_bool pl_exp_stop_cont(int16 hcam, int16 state) {
  return Ok(Sim().pl_exp_stop_cont(hcam, state));
}
PVCAM_EXPORT rs_bool pl_exp_abort(int16 hcam, int16 state) {
  return Ok(Sim().pl_exp_abort(hcam, state));
}
PVCAM_EXPORT rs_bool pl_exp_get_oldest_frame_ex(int16 hcam, void** frame, FRAME_INFO* info) {
  return Ok(Sim().pl_exp_get_oldest_frame_ex(hcam, frame, info));
}
PVCAM_EXPORT rs_bool pl_exp_unlock_oldest_frame(int16 hcam) {
  return Ok(Sim().pl_exp_unlock_oldest_frame(hcam));
}
PVCAM_EXPORT rs_bool pl_exp_get_latest_frame(int16 hcam, void** frame) {
  return Ok(Sim().pl_exp_get_latest_frame(hcam, frame));
}
PVCAM_EXPORT rs_bool pl_cam_register_callback_ex3(int16 hcam, int32 event, void* callback,
                                                  void* context) {
  return Ok(Sim().pl_cam_register_callback_ex3(hcam, event,
                                               reinterpret_cast<PvcamCallback>(callback), context));
}
PVCAM_EXPORT rs_bool pl_cam_deregister_callback(int16 hcam, int32 event) {
  return Ok(Sim().pl_cam_deregister_callback(hcam, event));
}
PVCAM_EXPORT rs_bool pl_create_frame_info_struct(FRAME_INFO** record) {
  return Ok(Sim().pl_create_frame_info_struct(record));
}
PVCAM_EXPORT rs_bool pl_release_frame_info_struct(FRAME_INFO* record) {
  return Ok(Sim().pl_release_frame_info_struct(record));
}
PVCAM_EXPORT int16 pl_error_code() {
  return Sim().pl_error_code();
}
PVCAM_EXPORT rs_bool pl_error_message(int16 code, char* message) {
  return Ok(Sim().pl_error_message(code, message));
}
