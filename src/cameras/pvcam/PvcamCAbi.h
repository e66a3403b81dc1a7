#pragma once
// The PVCAM library's C interface on 64-bit Linux, declared by us from the
// vendor's published headers (master.h and pvcam.h of PVCAM 3.x): the
// library's types with their Linux widths, the records it reads or writes,
// the end-of-frame callback and the type of every function the driver binds
// by name. The library writes into these records, so their layout must be
// the vendor's to the byte: the static_asserts below pin each size and
// offset. On Linux the calling convention is the platform's C convention
// (the vendor's PV_DECL is empty there).
#include <cstddef>
#include <cstdint>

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

// --- the exported functions the driver binds, by their C types
namespace c_abi {
using NoArgs = rs_bool (*)();  // pl_pvcam_init, pl_pvcam_uninit
using CamGetTotal = rs_bool (*)(int16*);
using CamGetName = rs_bool (*)(int16, char*);
using CamOpen = rs_bool (*)(char*, int16*, int16);
using CamHandle = rs_bool (*)(int16);  // close, check, unlock oldest frame
using GetParam = rs_bool (*)(int16, uns32, int16, void*);
using SetParam = rs_bool (*)(int16, uns32, void*);
using EnumStrLength = rs_bool (*)(int16, uns32, uns32, uns32*);
using GetEnumParam = rs_bool (*)(int16, uns32, uns32, int32*, char*, uns32);
using ExpSetupSeq = rs_bool (*)(int16, uns16, uns16, const rgn_type*, int16, uns32, uns32*);
using ExpSetupCont = rs_bool (*)(int16, uns16, const rgn_type*, int16, uns32, uns32*, int16);
using ExpStartSeq = rs_bool (*)(int16, void*);
using ExpFinishSeq = rs_bool (*)(int16, void*, int16);
using ExpStartCont = rs_bool (*)(int16, void*, uns32);
using CamState = rs_bool (*)(int16, int16);  // stop continuous, abort
using ExpGetOldestFrame = rs_bool (*)(int16, void**, FRAME_INFO*);
using ExpGetLatestFrame = rs_bool (*)(int16, void**);
using RegisterCallback = rs_bool (*)(int16, int32, void*, void*);
using DeregisterCallback = rs_bool (*)(int16, int32);
using CreateFrameInfo = rs_bool (*)(FRAME_INFO**);
using ReleaseFrameInfo = rs_bool (*)(FRAME_INFO*);
using ErrorCode = int16 (*)();
using ErrorMessage = rs_bool (*)(int16, char*);
}  // namespace c_abi

}  // namespace pvcam
