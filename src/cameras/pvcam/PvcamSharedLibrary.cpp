#include "cameras/pvcam/PvcamSharedLibrary.h"

#include <cstdio>
#include <limits>

namespace pvcam {

namespace {
// The code of this thread's last failure that the binding answered itself
// (0: the library's own pl_error_code holds).
thread_local int16_t t_ownError = 0;

int16_t Result(rs_bool ok) {
  return ok ? PV_OK : PV_FAIL;
}
}  // namespace

PvcamSharedLibrary::PvcamSharedLibrary(std::shared_ptr<platform::SharedLibrary> library)
    : m_symbols(std::move(library), PvcamFnName) {}

template <class F>
F PvcamSharedLibrary::Fn(PvcamFn fn) {
  t_ownError = 0;
  return m_symbols.Get<F>(fn);
}

int16_t PvcamSharedLibrary::Fail(int16_t code) {
  t_ownError = code;
  return PV_FAIL;
}

bool PvcamSharedLibrary::HasFunction(std::string_view name) {
  // The check has its own answer when the library lacks it.
  if (name == PvcamFnName(PvcamFn::CamCheck)) return true;
  return m_symbols.Has(name);
}

int16_t PvcamSharedLibrary::pl_pvcam_init() {
  auto f = Fn<c_abi::NoArgs>(PvcamFn::PvcamInit);
  return f ? Result(f()) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_pvcam_uninit() {
  auto f = Fn<c_abi::NoArgs>(PvcamFn::PvcamUninit);
  return f ? Result(f()) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_cam_get_total(int16_t* total) {
  auto f = Fn<c_abi::CamGetTotal>(PvcamFn::CamGetTotal);
  return f ? Result(f(total)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_cam_get_name(int16_t index, char* name) {
  auto f = Fn<c_abi::CamGetName>(PvcamFn::CamGetName);
  return f ? Result(f(index, name)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_cam_open(const char* name, int16_t* hcam, int16_t mode) {
  auto f = Fn<c_abi::CamOpen>(PvcamFn::CamOpen);
  if (!f) return Fail(kErrLibraryNotLoaded);
  // The library takes the name as char* and does not change it.
  std::string copy = name ? name : "";
  int16_t handle = 0;
  if (!f(copy.data(), &handle, mode)) return PV_FAIL;
  if (hcam) *hcam = handle;
  std::lock_guard lock(m_openLock);
  m_open.insert(handle);
  return PV_OK;
}
int16_t PvcamSharedLibrary::pl_cam_close(int16_t hcam) {
  {
    std::lock_guard lock(m_openLock);
    m_open.erase(hcam);
  }
  auto f = Fn<c_abi::CamHandle>(PvcamFn::CamClose);
  return f ? Result(f(hcam)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_cam_check(int16_t hcam) {
  if (auto f = Fn<c_abi::CamHandle>(PvcamFn::CamCheck)) return Result(f(hcam));
  std::lock_guard lock(m_openLock);
  return m_open.count(hcam) ? PV_OK : PV_FAIL;
}
int16_t PvcamSharedLibrary::pl_get_param(int16_t hcam, uint32_t param, int16_t attr, void* value) {
  auto f = Fn<c_abi::GetParam>(PvcamFn::GetParam);
  return f ? Result(f(hcam, param, attr, value)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_set_param(int16_t hcam, uint32_t param, void* value) {
  auto f = Fn<c_abi::SetParam>(PvcamFn::SetParam);
  return f ? Result(f(hcam, param, value)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_enum_str_length(int16_t hcam, uint32_t param, uint32_t index,
                                               uint32_t* length) {
  auto f = Fn<c_abi::EnumStrLength>(PvcamFn::EnumStrLength);
  return f ? Result(f(hcam, param, index, length)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_get_enum_param(int16_t hcam, uint32_t param, uint32_t index,
                                              int32_t* value, char* text, uint32_t capacity) {
  auto f = Fn<c_abi::GetEnumParam>(PvcamFn::GetEnumParam);
  return f ? Result(f(hcam, param, index, value, text, capacity)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_setup_seq(int16_t hcam, uint32_t count, uint16_t regions,
                                             const rgn_type* region, int16_t mode,
                                             uint32_t exposureMs, uint32_t* bytes) {
  auto f = Fn<c_abi::ExpSetupSeq>(PvcamFn::ExpSetupSeq);
  if (!f) return Fail(kErrLibraryNotLoaded);
  if (count > std::numeric_limits<uns16>::max()) return Fail(kErrCountTooLarge);
  return Result(f(hcam, static_cast<uns16>(count), regions, region, mode, exposureMs, bytes));
}
int16_t PvcamSharedLibrary::pl_exp_setup_cont(int16_t hcam, uint16_t regions,
                                              const rgn_type* region, int16_t mode,
                                              uint32_t exposureMs, uint32_t* frameBytes,
                                              int16_t bufferMode) {
  auto f = Fn<c_abi::ExpSetupCont>(PvcamFn::ExpSetupCont);
  return f ? Result(f(hcam, regions, region, mode, exposureMs, frameBytes, bufferMode))
           : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_start_seq(int16_t hcam, void* buffer) {
  auto f = Fn<c_abi::ExpStartSeq>(PvcamFn::ExpStartSeq);
  return f ? Result(f(hcam, buffer)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_finish_seq(int16_t hcam, void* buffer, int16_t hbuf) {
  auto f = Fn<c_abi::ExpFinishSeq>(PvcamFn::ExpFinishSeq);
  return f ? Result(f(hcam, buffer, hbuf)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_start_cont(int16_t hcam, void* buffer, uint32_t bytes) {
  auto f = Fn<c_abi::ExpStartCont>(PvcamFn::ExpStartCont);
  return f ? Result(f(hcam, buffer, bytes)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_stop_cont(int16_t hcam, int16_t state) {
  auto f = Fn<c_abi::CamState>(PvcamFn::ExpStopCont);
  return f ? Result(f(hcam, state)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_abort(int16_t hcam, int16_t state) {
  auto f = Fn<c_abi::CamState>(PvcamFn::ExpAbort);
  return f ? Result(f(hcam, state)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_get_oldest_frame_ex(int16_t hcam, void** frame,
                                                       FRAME_INFO* info) {
  auto f = Fn<c_abi::ExpGetOldestFrame>(PvcamFn::ExpGetOldestFrame);
  return f ? Result(f(hcam, frame, info)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_unlock_oldest_frame(int16_t hcam) {
  auto f = Fn<c_abi::CamHandle>(PvcamFn::ExpUnlockOldestFrame);
  return f ? Result(f(hcam)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_exp_get_latest_frame(int16_t hcam, void** frame) {
  auto f = Fn<c_abi::ExpGetLatestFrame>(PvcamFn::ExpGetLatestFrame);
  return f ? Result(f(hcam, frame)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_cam_register_callback_ex3(int16_t hcam, int32_t event,
                                                         PvcamCallback callback, void* context) {
  auto f = Fn<c_abi::RegisterCallback>(PvcamFn::RegisterCallback);
  return f ? Result(f(hcam, event, reinterpret_cast<void*>(callback), context))
           : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_cam_deregister_callback(int16_t hcam, int32_t event) {
  auto f = Fn<c_abi::DeregisterCallback>(PvcamFn::DeregisterCallback);
  return f ? Result(f(hcam, event)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_create_frame_info_struct(FRAME_INFO** record) {
  auto f = Fn<c_abi::CreateFrameInfo>(PvcamFn::CreateFrameInfoStruct);
  return f ? Result(f(record)) : Fail(kErrLibraryNotLoaded);
}
int16_t PvcamSharedLibrary::pl_release_frame_info_struct(FRAME_INFO* record) {
  auto f = Fn<c_abi::ReleaseFrameInfo>(PvcamFn::ReleaseFrameInfoStruct);
  return f ? Result(f(record)) : Fail(kErrLibraryNotLoaded);
}

int16_t PvcamSharedLibrary::pl_error_code() {
  if (const int16_t own = t_ownError) return own;
  auto f = Fn<c_abi::ErrorCode>(PvcamFn::ErrorCode);
  return f ? f() : kErrLibraryNotLoaded;
}

int16_t PvcamSharedLibrary::pl_error_message(int16_t code, char* message) {
  const char* own = code == kErrCountTooLarge      ? "Exposure count above 65535"
                    : code == kErrLibraryNotLoaded ? "PVCAM library not loaded"
                                                   : nullptr;
  if (own) {
    if (message) std::snprintf(message, kErrorMessageLength, "%s", own);
    return PV_OK;
  }
  auto f = Fn<c_abi::ErrorMessage>(PvcamFn::ErrorMessage);
  if (!f) {
    if (message) message[0] = '\0';
    return PV_FAIL;
  }
  return Result(f(code, message));
}

}  // namespace pvcam
