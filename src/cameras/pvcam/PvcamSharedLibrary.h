#pragma once
// The vendor's PVCAM library (libpvcam) bound at run time: the PVCAM
// interface over the C functions of PvcamCAbi.h, each looked up by its
// exported name on its first call and its address kept until the library
// is released. Thread-safe.
//
// Where the C interface is narrower than ours, or a library lacks the
// deprecated pl_cam_check, the binding answers for itself:
// - a sequence of more than 65535 exposures (the library counts them in 16
//   bits) fails with kErrCountTooLarge instead of taking the count modulo
//   65536;
// - without pl_cam_check a handle passes the check while it is open (opened
//   through this binding and not closed).
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cameras/pvcam/PvcamApi.h"
#include "cameras/shared/LibraryLoader.h"
#include "platform/SharedLibrary.h"

namespace pvcam {

// Ours, outside the library's codes: a sequence count the library cannot
// take.
constexpr int16_t kErrCountTooLarge = 1001;

class PvcamSharedLibrary final : public PvcamApi {
 public:
  explicit PvcamSharedLibrary(std::shared_ptr<platform::SharedLibrary> library);
  // The file the loader mapped.
  std::string LoadedPath() const { return m_symbols.Library().LoadedPath(); }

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
  // The function's address, looked up on the first call; null when the
  // library lacks it. Also forgets this thread's own failure.
  template <class F>
  F Fn(PvcamFn fn);
  int16_t Fail(int16_t code);

  SymbolTable<PvcamFn> m_symbols;
  std::mutex m_openLock;
  std::set<int16_t> m_open;  // handles opened and not closed
};

}  // namespace pvcam
