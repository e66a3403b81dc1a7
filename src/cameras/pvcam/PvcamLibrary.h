#pragma once
// The PVCAM library as the driver calls it, and the loader that creates the
// process's library object.
#include <memory>
#include <mutex>
#include <string>

#include "cameras/pvcam/PvcamApi.h"
#include "cameras/shared/LibraryLoader.h"
#include "platform/SharedLibrary.h"

namespace pvcam {

// The process's library object: the vendor's libpvcam.so.2, or the file
// CORVANE_PVCAM_LIBRARY names (the simulated cameras' library of the same
// shape, or a vendor SDK installed outside the loader's path); null when it
// cannot be loaded. There is no fall-back to the simulated cameras.
struct PvcamLibraryTraits {
  using Api = PvcamApi;
  static constexpr const char* kLibraryVariable = "CORVANE_PVCAM_LIBRARY";
  // The soname the PVCAM runtime installs for Linux
  // (/opt/pvcam/library/x86_64/libpvcam.so.2, on the loader's path through
  // /etc/ld.so.conf.d).
  static constexpr const char* kDefaultFile = "libpvcam.so.2";
  static std::shared_ptr<PvcamApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
};
using PvcamLoader = CameraLibraryLoader<PvcamLibraryTraits>;
using ScopedPvcamLibrary = ScopedCameraLibrary<PvcamLoader>;

// Loaded on the first call and kept; each function is looked up by name on
// its first call. When the library cannot be loaded or lacks a function, the
// call answers PV_FAIL and pl_error_code then kErrLibraryNotLoaded, so the
// driver fails the operation with its error line and the program goes on.
// Thread-safe.
class PvcamLibrary final : public PvcamApi {
 public:
  PvcamLibrary();
  // Loads the library unless it is loaded (a library that could not be
  // loaded is tried again: an SDK installed later is found); whether it is
  // there.
  bool IsAvailable();

  bool HasFunction(std::string_view name) override;
  int16_t pl_pvcam_init() override;
  int16_t pl_pvcam_uninit() override;
  int16_t pl_cam_get_total(int16_t* total) override;
  int16_t pl_cam_get_name(int16_t index, char* name) override;
  int16_t pl_cam_open(const char* name, int16_t* hcam, int16_t mode) override;
  int16_t pl_cam_close(int16_t hcam) override;
  int16_t pl_cam_check(int16_t hcam) override;
  int16_t pl_get_param(int16_t hcam, uint32_t param, int16_t attr, void* value) override;
  int16_t pl_set_param(int16_t hcam, uint32_t param, void* value) override;
  int16_t pl_enum_str_length(int16_t hcam, uint32_t param, uint32_t index,
                             uint32_t* length) override;
  int16_t pl_get_enum_param(int16_t hcam, uint32_t param, uint32_t index, int32_t* value,
                            char* text, uint32_t capacity) override;
  int16_t pl_exp_setup_seq(int16_t hcam, uint32_t count, uint16_t regions, const rgn_type* region,
                           int16_t mode, uint32_t exposureMs, uint32_t* bytes) override;
  int16_t pl_exp_setup_cont(int16_t hcam, uint16_t regions, const rgn_type* region, int16_t mode,
                            uint32_t exposureMs, uint32_t* frameBytes, int16_t bufferMode) override;
  int16_t pl_exp_start_seq(int16_t hcam, void* buffer) override;
  int16_t pl_exp_finish_seq(int16_t hcam, void* buffer, int16_t hbuf) override;
  int16_t pl_exp_start_cont(int16_t hcam, void* buffer, uint32_t bytes) override;
  int16_t pl_exp_stop_cont(int16_t hcam, int16_t state) override;
  int16_t pl_exp_abort(int16_t hcam, int16_t state) override;
  int16_t pl_exp_get_oldest_frame_ex(int16_t hcam, void** frame, FRAME_INFO* info) override;
  int16_t pl_exp_unlock_oldest_frame(int16_t hcam) override;
  int16_t pl_exp_get_latest_frame(int16_t hcam, void** frame) override;
  int16_t pl_cam_register_callback_ex3(int16_t hcam, int32_t event, PvcamCallback callback,
                                       void* context) override;
  int16_t pl_cam_deregister_callback(int16_t hcam, int32_t event) override;
  int16_t pl_create_frame_info_struct(FRAME_INFO** record) override;
  int16_t pl_release_frame_info_struct(FRAME_INFO* record) override;
  int16_t pl_error_code() override;
  int16_t pl_error_message(int16_t code, char* message) override;

 private:
  std::shared_ptr<PvcamApi> Bind(PvcamFn fn);

  std::mutex m_loadLock;
  std::shared_ptr<PvcamApi> m_api;
  BoundFunctions<PvcamFn> m_bound;
};

}  // namespace pvcam
