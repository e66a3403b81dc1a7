#pragma once
// The PVCAM library's C interface on 64-bit Linux, declared by us from the
// vendor's published headers (master.h and pvcam.h of PVCAM 3.x): the
// library's types with their Linux widths, the records it reads or writes,
// the end-of-frame callback and the functions the driver calls. The library
// writes into these records, so their layout must be the vendor's to the
// byte: the static_asserts below pin each size and offset. On Linux the
// calling convention is the platform's C convention (the vendor's PV_DECL
// is empty there).
#include <cstddef>
#include <cstdint>

#include "cameras/shared/VendorFunctions.h"

namespace pvcam {

// master.h on Linux.
using rs_bool = uint16_t;
using int8 = int8_t;
using uns8 = uint8_t;
using int16 = int16_t;
using uns16 = uint16_t;
using int32 = int32_t;
using uns32 = uint32_t;
using flt64 = double;
using long64 = int64_t;  // the vendor's `signed long long`

static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long long) == 8);

// One read-out region in sensor pixels, first and last inclusive.
struct rgn_type {
  uns16 s1 = 0, s2 = 0, sbin = 1;  // serial (columns)
  uns16 p1 = 0, p2 = 0, pbin = 1;  // parallel (rows)
};

struct PVCAM_FRAME_INFO_GUID {
  uns32 f1 = 0;
  uns16 f2 = 0;
  uns16 f3 = 0;
  uns8 f4[8] = {};
};

// The GUID the header gives every frame record; the library checks it in
// the records it is handed (pl_create_frame_info_struct sets it).
constexpr PVCAM_FRAME_INFO_GUID kFrameInfoGuid{
    0xd9d321fc, 0xa233, 0x4272, {0x89, 0x7e, 0x42, 0xec, 0x15, 0xda, 0x0d, 0xd6}};

constexpr bool operator==(const PVCAM_FRAME_INFO_GUID& a, const PVCAM_FRAME_INFO_GUID& b) {
  if (a.f1 != b.f1 || a.f2 != b.f2 || a.f3 != b.f3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.f4[i] != b.f4[i]) return false;
  return true;
}

// What the library tells of one frame. Time stamps count 100 microseconds
// from the start of the acquisition.
struct FRAME_INFO {
  PVCAM_FRAME_INFO_GUID FrameInfoGUID;
  int16 hCam = 0;
  int32 FrameNr = 0;  // from 1
  long64 TimeStamp = 0;
  int32 ReadoutTime = 0;
  long64 TimeStampBOF = 0;
};

// Called once per frame on a thread of the library (the ..._ex3 form).
using PvcamCallback = void (*)(FRAME_INFO* info, void* context);

// --- the layouts of master.h / pvcam.h (PVCAM 3.x, Linux x86-64)
static_assert(sizeof(rs_bool) == 2);
static_assert(sizeof(rgn_type) == 12);
static_assert(offsetof(rgn_type, s1) == 0);
static_assert(offsetof(rgn_type, s2) == 2);
static_assert(offsetof(rgn_type, sbin) == 4);
static_assert(offsetof(rgn_type, p1) == 6);
static_assert(offsetof(rgn_type, p2) == 8);
static_assert(offsetof(rgn_type, pbin) == 10);

static_assert(sizeof(PVCAM_FRAME_INFO_GUID) == 16);
static_assert(offsetof(PVCAM_FRAME_INFO_GUID, f2) == 4);
static_assert(offsetof(PVCAM_FRAME_INFO_GUID, f3) == 6);
static_assert(offsetof(PVCAM_FRAME_INFO_GUID, f4) == 8);

static_assert(sizeof(FRAME_INFO) == 48);
static_assert(offsetof(FRAME_INFO, FrameInfoGUID) == 0);
static_assert(offsetof(FRAME_INFO, hCam) == 16);
static_assert(offsetof(FRAME_INFO, FrameNr) == 20);
static_assert(offsetof(FRAME_INFO, TimeStamp) == 24);
static_assert(offsetof(FRAME_INFO, ReadoutTime) == 32);
static_assert(offsetof(FRAME_INFO, TimeStampBOF) == 40);

// The answers of every function but pl_error_code.
constexpr rs_bool PV_FAIL = 0;
constexpr rs_bool PV_OK = 1;

// --- the functions the driver calls, one row each (VendorFunctions.h):
//   X(id, method, symbol, return type, parameters, arguments, missing answer)
// A function that is not there answers PV_FAIL, and pl_error_code then
// kErrLibraryNotLoaded (PvcamApi.h). The rows are grouped by what the
// binding and the library object write by hand.
// clang-format off

// Everything follows from the row.
#define PVCAM_CALLS(X) \
  X(PvcamInit, pl_pvcam_init, pl_pvcam_init, rs_bool, (), (), PV_FAIL) \
  X(PvcamUninit, pl_pvcam_uninit, pl_pvcam_uninit, rs_bool, (), (), PV_FAIL) \
  X(CamGetTotal, pl_cam_get_total, pl_cam_get_total, rs_bool, (int16* total), (total), PV_FAIL) \
  X(CamGetName, pl_cam_get_name, pl_cam_get_name, rs_bool, (int16 index, char* name), (index, name), PV_FAIL) \
  X(GetParam, pl_get_param, pl_get_param, rs_bool, (int16 hcam, uns32 param, int16 attr, void* value), (hcam, param, attr, value), PV_FAIL) \
  X(SetParam, pl_set_param, pl_set_param, rs_bool, (int16 hcam, uns32 param, void* value), (hcam, param, value), PV_FAIL) \
  X(EnumStrLength, pl_enum_str_length, pl_enum_str_length, rs_bool, (int16 hcam, uns32 param, uns32 index, uns32* length), (hcam, param, index, length), PV_FAIL) \
  X(GetEnumParam, pl_get_enum_param, pl_get_enum_param, rs_bool, (int16 hcam, uns32 param, uns32 index, int32* value, char* text, uns32 capacity), (hcam, param, index, value, text, capacity), PV_FAIL) \
  X(ExpSetupCont, pl_exp_setup_cont, pl_exp_setup_cont, rs_bool, (int16 hcam, uns16 regions, const rgn_type* region, int16 mode, uns32 exposureMs, uns32* frameBytes, int16 bufferMode), (hcam, regions, region, mode, exposureMs, frameBytes, bufferMode), PV_FAIL) \
  X(ExpStartSeq, pl_exp_start_seq, pl_exp_start_seq, rs_bool, (int16 hcam, void* buffer), (hcam, buffer), PV_FAIL) \
  X(ExpFinishSeq, pl_exp_finish_seq, pl_exp_finish_seq, rs_bool, (int16 hcam, void* buffer, int16 hbuf), (hcam, buffer, hbuf), PV_FAIL) \
  X(ExpStartCont, pl_exp_start_cont, pl_exp_start_cont, rs_bool, (int16 hcam, void* buffer, uns32 bytes), (hcam, buffer, bytes), PV_FAIL) \
  X(ExpStopCont, pl_exp_stop_cont, pl_exp_stop_cont, rs_bool, (int16 hcam, int16 state), (hcam, state), PV_FAIL) \
  X(ExpAbort, pl_exp_abort, pl_exp_abort, rs_bool, (int16 hcam, int16 state), (hcam, state), PV_FAIL) \
  X(ExpGetOldestFrame, pl_exp_get_oldest_frame_ex, pl_exp_get_oldest_frame_ex, rs_bool, (int16 hcam, void** frame, FRAME_INFO* info), (hcam, frame, info), PV_FAIL) \
  X(ExpUnlockOldestFrame, pl_exp_unlock_oldest_frame, pl_exp_unlock_oldest_frame, rs_bool, (int16 hcam), (hcam), PV_FAIL) \
  X(ExpGetLatestFrame, pl_exp_get_latest_frame, pl_exp_get_latest_frame, rs_bool, (int16 hcam, void** frame), (hcam, frame), PV_FAIL) \
  X(DeregisterCallback, pl_cam_deregister_callback, pl_cam_deregister_callback, rs_bool, (int16 hcam, int32 event), (hcam, event), PV_FAIL) \
  X(CreateFrameInfoStruct, pl_create_frame_info_struct, pl_create_frame_info_struct, rs_bool, (FRAME_INFO** record), (record), PV_FAIL) \
  X(ReleaseFrameInfoStruct, pl_release_frame_info_struct, pl_release_frame_info_struct, rs_bool, (FRAME_INFO* record), (record), PV_FAIL)

// The binding keeps the handles it opened: a library without the deprecated
// pl_cam_check passes a handle while it is open.
#define PVCAM_HANDLE_CALLS(X) \
  X(CamClose, pl_cam_close, pl_cam_close, rs_bool, (int16 hcam), (hcam), PV_FAIL) \
  X(CamCheck, pl_cam_check, pl_cam_check, rs_bool, (int16 hcam), (hcam), PV_FAIL)

// The calling thread's last failure: the binding and the library object
// also answer for the failures they made themselves.
#define PVCAM_ERROR_CALLS(X) \
  X(ErrorCode, pl_error_code, pl_error_code, int16, (), (), kErrLibraryNotLoaded) \
  X(ErrorMessage, pl_error_message, pl_error_message, rs_bool, (int16 code, char* message), (code, message), PV_FAIL)

// Our interface takes these in other types than the library does (their C
// declarations are below, the binding converts): the camera name as a
// constant text, a sequence count of 32 bits, which the binding refuses
// above the library's 16 instead of cutting, and the callback by its type.
#define PVCAM_RETYPED_CALLS(X) \
  X(CamOpen, pl_cam_open, pl_cam_open, rs_bool, (const char* name, int16* hcam, int16 mode), (name, hcam, mode), PV_FAIL) \
  X(ExpSetupSeq, pl_exp_setup_seq, pl_exp_setup_seq, rs_bool, (int16 hcam, uns32 count, uns16 regions, const rgn_type* region, int16 mode, uns32 exposureMs, uns32* bytes), (hcam, count, regions, region, mode, exposureMs, bytes), PV_FAIL) \
  X(RegisterCallback, pl_cam_register_callback_ex3, pl_cam_register_callback_ex3, rs_bool, (int16 hcam, int32 event, PvcamCallback callback, void* context), (hcam, event, callback, context), PV_FAIL)

// The functions in the library's own types, and every function.
#define PVCAM_C_FUNCTIONS(X) PVCAM_CALLS(X) PVCAM_HANDLE_CALLS(X) PVCAM_ERROR_CALLS(X)
#define PVCAM_FUNCTIONS(X) PVCAM_C_FUNCTIONS(X) PVCAM_RETYPED_CALLS(X)
// clang-format on

// The library's functions with C linkage: the binding looks them up by
// name, the simulated library defines them.
namespace c {
extern "C" {
PVCAM_C_FUNCTIONS(CAMERA_FN_C_DECLARATION)
rs_bool pl_cam_open(char* name, int16* hcam, int16 mode);
rs_bool pl_exp_setup_seq(int16 hcam, uns16 count, uns16 regions, const rgn_type* region, int16 mode,
                         uns32 exposureMs, uns32* bytes);
rs_bool pl_cam_register_callback_ex3(int16 hcam, int32 event, void* callback, void* context);
}
}  // namespace c

}  // namespace pvcam
