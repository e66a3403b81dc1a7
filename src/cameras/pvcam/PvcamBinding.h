#pragma once
// The vendor's PVCAM library (libpvcam) bound at run time: the PVCAM
// interface over the C functions of PvcamCAbi.h, each looked up by its
// exported name on its first call and its address kept until the library
// is released. A function the library lacks answers PV_FAIL, and
// pl_error_code then kErrLibraryNotLoaded. Thread-safe.
//
// Where the C interface is narrower than ours, or a library lacks the
// deprecated pl_cam_check, the binding answers for itself:
// - a sequence of more than 65535 exposures (the library counts them in 16
//   bits) fails with kErrCountTooLarge instead of taking the count modulo
//   65536;
// - without pl_cam_check a handle passes the check while it is open (opened
//   through this binding and not closed).
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cameras/pvcam/PvcamApi.h"
#include "cameras/shared/VendorLibrary.h"

namespace pvcam {

// Ours, outside the library's codes: a sequence count the library cannot
// take.
constexpr int16_t kErrCountTooLarge = 1001;

class PvcamBinding final : public PvcamApi, private VendorBinding<PvcamFn> {
 public:
  explicit PvcamBinding(std::shared_ptr<platform::SharedLibrary> library)
      : VendorBinding(std::move(library), &PvcamFnName) {}
  using VendorBinding::LoadedPath;

  bool HasFunction(std::string_view name) override {
    // The check has its own answer when the library lacks it.
    return name == PvcamFnName(PvcamFn::CamCheck) || Exports(name);
  }

  PVCAM_CALLS(CAMERA_FN_BIND)

  rs_bool pl_cam_close(int16 hcam) override {
    {
      std::lock_guard lock(m_openLock);
      m_open.erase(hcam);
    }
    if (auto f = Symbol<decltype(&c::pl_cam_close)>(Fn::CamClose)) return f(hcam);
    return PV_FAIL;
  }
  rs_bool pl_cam_check(int16 hcam) override {
    if (auto f = Symbol<decltype(&c::pl_cam_check)>(Fn::CamCheck)) return f(hcam);
    OwnError() = 0;  // not a failure of the library's
    std::lock_guard lock(m_openLock);
    return m_open.count(hcam) ? PV_OK : PV_FAIL;
  }

  int16 pl_error_code() override {
    if (const int16 own = OwnError()) return own;
    if (auto f = Symbol<decltype(&c::pl_error_code)>(Fn::ErrorCode)) return f();
    return kErrLibraryNotLoaded;
  }
  rs_bool pl_error_message(int16 code, char* message) override {
    const char* own = code == kErrCountTooLarge      ? "Exposure count above 65535"
                      : code == kErrLibraryNotLoaded ? "PVCAM library not loaded"
                                                     : nullptr;
    if (own) {
      if (message) std::snprintf(message, kErrorMessageLength, "%s", own);
      return PV_OK;
    }
    if (auto f = Symbol<decltype(&c::pl_error_message)>(Fn::ErrorMessage)) return f(code, message);
    OwnError() = 0;  // the code asked about stays the thread's last
    if (message) message[0] = '\0';
    return PV_FAIL;
  }

  rs_bool pl_cam_open(const char* name, int16* hcam, int16 mode) override {
    auto f = Symbol<decltype(&c::pl_cam_open)>(Fn::CamOpen);
    if (!f) return PV_FAIL;
    // The library takes the name as char* and does not change it.
    std::string copy = name ? name : "";
    int16 handle = 0;
    if (!f(copy.data(), &handle, mode)) return PV_FAIL;
    if (hcam) *hcam = handle;
    std::lock_guard lock(m_openLock);
    m_open.insert(handle);
    return PV_OK;
  }
  rs_bool pl_exp_setup_seq(int16 hcam, uns32 count, uns16 regions, const rgn_type* region,
                           int16 mode, uns32 exposureMs, uns32* bytes) override {
    auto f = Symbol<decltype(&c::pl_exp_setup_seq)>(Fn::ExpSetupSeq);
    if (!f) return PV_FAIL;
    if (count > std::numeric_limits<uns16>::max()) return Fail(kErrCountTooLarge);
    return f(hcam, static_cast<uns16>(count), regions, region, mode, exposureMs, bytes);
  }
  rs_bool pl_cam_register_callback_ex3(int16 hcam, int32 event, PvcamCallback callback,
                                       void* context) override {
    auto f = Symbol<decltype(&c::pl_cam_register_callback_ex3)>(Fn::RegisterCallback);
    if (!f) return PV_FAIL;
    return f(hcam, event, reinterpret_cast<void*>(callback), context);
  }

 private:
  // The code of this thread's last failure that the binding answered itself
  // (0: the library's own pl_error_code holds).
  static int16& OwnError() {
    static thread_local int16 code = 0;
    return code;
  }
  static rs_bool Fail(int16 code) {
    OwnError() = code;
    return PV_FAIL;
  }
  // The function's address (null when the library lacks it); each call
  // forgets the thread's failure of the binding's own, and one that finds no
  // function is one. It hides VendorBinding's, so the generated calls
  // (CAMERA_FN_BIND) look their functions up through it too.
  template <class F>
  F Symbol(Fn fn) {
    F f = VendorBinding::Symbol<F>(fn);
    OwnError() = f ? 0 : kErrLibraryNotLoaded;
    return f;
  }

  std::mutex m_openLock;
  std::set<int16> m_open;  // handles opened and not closed
};

}  // namespace pvcam
