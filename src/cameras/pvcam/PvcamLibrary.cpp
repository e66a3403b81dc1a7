#include "cameras/pvcam/PvcamLibrary.h"

#include <cstdio>
#include <iterator>

#include "cameras/pvcam/PvcamSharedLibrary.h"

namespace pvcam {

namespace {
// The calling thread's last call failed for want of the library.
thread_local bool t_notLoaded = false;
}  // namespace

const char* PvcamFnName(PvcamFn fn) {
  static constexpr const char* kNames[] = {
      "pl_pvcam_init",
      "pl_pvcam_uninit",
      "pl_cam_get_total",
      "pl_cam_get_name",
      "pl_cam_open",
      "pl_cam_close",
      "pl_cam_check",
      "pl_get_param",
      "pl_set_param",
      "pl_enum_str_length",
      "pl_get_enum_param",
      "pl_exp_setup_seq",
      "pl_exp_setup_cont",
      "pl_exp_start_seq",
      "pl_exp_finish_seq",
      "pl_exp_start_cont",
      "pl_exp_stop_cont",
      "pl_exp_abort",
      "pl_exp_get_oldest_frame_ex",
      "pl_exp_unlock_oldest_frame",
      "pl_exp_get_latest_frame",
      "pl_cam_register_callback_ex3",
      "pl_cam_deregister_callback",
      "pl_create_frame_info_struct",
      "pl_release_frame_info_struct",
      "pl_error_code",
      "pl_error_message",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(PvcamFn::Count));
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

std::shared_ptr<PvcamApi> PvcamLibraryTraits::Bind(
    std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<PvcamSharedLibrary>(std::move(library));
}

PvcamLibrary::PvcamLibrary() = default;

bool PvcamLibrary::IsAvailable() {
  if (std::atomic_load(&m_api)) return true;
  std::lock_guard lock(m_loadLock);
  if (!std::atomic_load(&m_api)) std::atomic_store(&m_api, PvcamLoader::Load());
  return std::atomic_load(&m_api) != nullptr;
}

bool PvcamLibrary::HasFunction(std::string_view name) {
  return IsAvailable() && std::atomic_load(&m_api)->HasFunction(name);
}

std::shared_ptr<PvcamApi> PvcamLibrary::Bind(PvcamFn fn) {
  auto api = IsAvailable() ? std::atomic_load(&m_api) : nullptr;
  if (api && !m_bound.Has(*api, fn, PvcamFnName(fn))) api.reset();
  t_notLoaded = api == nullptr;
  return api;
}

// Written as a statement: PVCAM_CALL(Fn, call);
#define PVCAM_CALL(fn, call)                          \
  if (auto api = Bind(PvcamFn::fn)) return api->call; \
  return PV_FAIL

int16_t PvcamLibrary::pl_pvcam_init() {
  PVCAM_CALL(PvcamInit, pl_pvcam_init());
}
int16_t PvcamLibrary::pl_pvcam_uninit() {
  PVCAM_CALL(PvcamUninit, pl_pvcam_uninit());
}
int16_t PvcamLibrary::pl_cam_get_total(int16_t* total) {
  PVCAM_CALL(CamGetTotal, pl_cam_get_total(total));
}
int16_t PvcamLibrary::pl_cam_get_name(int16_t index, char* name) {
  PVCAM_CALL(CamGetName, pl_cam_get_name(index, name));
}
int16_t PvcamLibrary::pl_cam_open(const char* name, int16_t* hcam, int16_t mode) {
  PVCAM_CALL(CamOpen, pl_cam_open(name, hcam, mode));
}
int16_t PvcamLibrary::pl_cam_close(int16_t hcam) {
  PVCAM_CALL(CamClose, pl_cam_close(hcam));
}
int16_t PvcamLibrary::pl_cam_check(int16_t hcam) {
  PVCAM_CALL(CamCheck, pl_cam_check(hcam));
}
int16_t PvcamLibrary::pl_get_param(int16_t hcam, uint32_t param, int16_t attr, void* value) {
  PVCAM_CALL(GetParam, pl_get_param(hcam, param, attr, value));
}
int16_t PvcamLibrary::pl_set_param(int16_t hcam, uint32_t param, void* value) {
  PVCAM_CALL(SetParam, pl_set_param(hcam, param, value));
}
int16_t PvcamLibrary::pl_enum_str_length(int16_t hcam, uint32_t param, uint32_t index,
                                         uint32_t* length) {
  PVCAM_CALL(EnumStrLength, pl_enum_str_length(hcam, param, index, length));
}
int16_t PvcamLibrary::pl_get_enum_param(int16_t hcam, uint32_t param, uint32_t index,
                                        int32_t* value, char* text, uint32_t capacity) {
  PVCAM_CALL(GetEnumParam, pl_get_enum_param(hcam, param, index, value, text, capacity));
}
int16_t PvcamLibrary::pl_exp_setup_seq(int16_t hcam, uint32_t count, uint16_t regions,
                                       const rgn_type* region, int16_t mode, uint32_t exposureMs,
                                       uint32_t* bytes) {
  PVCAM_CALL(ExpSetupSeq, pl_exp_setup_seq(hcam, count, regions, region, mode, exposureMs, bytes));
}
int16_t PvcamLibrary::pl_exp_setup_cont(int16_t hcam, uint16_t regions, const rgn_type* region,
                                        int16_t mode, uint32_t exposureMs, uint32_t* frameBytes,
                                        int16_t bufferMode) {
  PVCAM_CALL(ExpSetupCont,
             pl_exp_setup_cont(hcam, regions, region, mode, exposureMs, frameBytes, bufferMode));
}
int16_t PvcamLibrary::pl_exp_start_seq(int16_t hcam, void* buffer) {
  PVCAM_CALL(ExpStartSeq, pl_exp_start_seq(hcam, buffer));
}
int16_t PvcamLibrary::pl_exp_finish_seq(int16_t hcam, void* buffer, int16_t hbuf) {
  PVCAM_CALL(ExpFinishSeq, pl_exp_finish_seq(hcam, buffer, hbuf));
}
int16_t PvcamLibrary::pl_exp_start_cont(int16_t hcam, void* buffer, uint32_t bytes) {
  PVCAM_CALL(ExpStartCont, pl_exp_start_cont(hcam, buffer, bytes));
}
int16_t PvcamLibrary::pl_exp_stop_cont(int16_t hcam, int16_t state) {
  PVCAM_CALL(ExpStopCont, pl_exp_stop_cont(hcam, state));
}
int16_t PvcamLibrary::pl_exp_abort(int16_t hcam, int16_t state) {
  PVCAM_CALL(ExpAbort, pl_exp_abort(hcam, state));
}
int16_t PvcamLibrary::pl_exp_get_oldest_frame_ex(int16_t hcam, void** frame, FRAME_INFO* info) {
  PVCAM_CALL(ExpGetOldestFrame, pl_exp_get_oldest_frame_ex(hcam, frame, info));
}
int16_t PvcamLibrary::pl_exp_unlock_oldest_frame(int16_t hcam) {
  PVCAM_CALL(ExpUnlockOldestFrame, pl_exp_unlock_oldest_frame(hcam));
}
int16_t PvcamLibrary::pl_exp_get_latest_frame(int16_t hcam, void** frame) {
  PVCAM_CALL(ExpGetLatestFrame, pl_exp_get_latest_frame(hcam, frame));
}
int16_t PvcamLibrary::pl_cam_register_callback_ex3(int16_t hcam, int32_t event,
                                                   PvcamCallback callback, void* context) {
  PVCAM_CALL(RegisterCallback, pl_cam_register_callback_ex3(hcam, event, callback, context));
}
int16_t PvcamLibrary::pl_cam_deregister_callback(int16_t hcam, int32_t event) {
  PVCAM_CALL(DeregisterCallback, pl_cam_deregister_callback(hcam, event));
}
int16_t PvcamLibrary::pl_create_frame_info_struct(FRAME_INFO** record) {
  PVCAM_CALL(CreateFrameInfoStruct, pl_create_frame_info_struct(record));
}
int16_t PvcamLibrary::pl_release_frame_info_struct(FRAME_INFO* record) {
  PVCAM_CALL(ReleaseFrameInfoStruct, pl_release_frame_info_struct(record));
}

#undef PVCAM_CALL

int16_t PvcamLibrary::pl_error_code() {
  if (t_notLoaded) return kErrLibraryNotLoaded;
  auto api = IsAvailable() ? std::atomic_load(&m_api) : nullptr;
  if (!api || !m_bound.Has(*api, PvcamFn::ErrorCode, PvcamFnName(PvcamFn::ErrorCode)))
    return kErrLibraryNotLoaded;
  return api->pl_error_code();
}

int16_t PvcamLibrary::pl_error_message(int16_t code, char* message) {
  if (code == kErrLibraryNotLoaded) {
    std::snprintf(message, kErrorMessageLength, "%s", "PVCAM library not loaded");
    return PV_OK;
  }
  auto api = IsAvailable() ? std::atomic_load(&m_api) : nullptr;
  if (!api || !m_bound.Has(*api, PvcamFn::ErrorMessage, PvcamFnName(PvcamFn::ErrorMessage))) {
    if (message) message[0] = '\0';
    return PV_FAIL;
  }
  return api->pl_error_message(code, message);
}

}  // namespace pvcam
