#pragma once
// The ZWO ASI camera library's C interface as its Linux SDK exports it
// (libASICamera2.so): our own declarations of the functions the driver
// uses and the two records passed across, with the layouts of
// ASICamera2.h of the ASI SDK 1.x for Linux (the camera record with
// BitDepth and IsTriggerCam, since SDK 1.13). The SDK's enumerations
// (ASI_ERROR_CODE, ASI_BOOL, ASI_CONTROL_TYPE, ASI_IMG_TYPE, ...) are C enums,
// int-sized; `long` is the platform's (8 bytes on 64-bit Linux). Plain C
// calls in the platform's calling convention. The functions are listed once
// in ASI_FUNCTIONS and declared from it in namespace zwo::c with C linkage:
// the binding looks them up by name, the simulated library defines them.
#include <cstddef>

#include "cameras/shared/VendorFunctions.h"

namespace zwo {

constexpr int kAsiMaxBins = 16;    // a 0 ends the list
constexpr int kAsiMaxFormats = 8;  // ASI_IMG_END ends the list

// ASI_CAMERA_INFO.
struct AsiCameraInfo {
  char Name[64] = {};
  int CameraID = 0;
  long MaxHeight = 0;
  long MaxWidth = 0;
  int IsColorCam = 0;
  int BayerPattern = 0;
  int SupportedBins[kAsiMaxBins] = {};
  int SupportedVideoFormat[kAsiMaxFormats] = {};
  double PixelSize = 0;
  int MechanicalShutter = 0;
  int ST4Port = 0;
  int IsCoolerCam = 0;
  int IsUSB3Host = 0;
  int IsUSB3Camera = 0;
  float ElecPerADU = 0;
  int BitDepth = 0;
  int IsTriggerCam = 0;
  char Unused[16] = {};
};

// ASI_CONTROL_CAPS.
struct AsiControlCaps {
  char Name[64] = {};
  char Description[128] = {};
  long MaxValue = 0;
  long MinValue = 0;
  long DefaultValue = 0;
  int IsAutoSupported = 0;
  int IsWritable = 0;
  int ControlType = -1;
  char Unused[32] = {};
};

#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(long) == 8 && sizeof(int) == 4);
static_assert(sizeof(AsiCameraInfo) == 248);
static_assert(offsetof(AsiCameraInfo, Name) == 0);
static_assert(offsetof(AsiCameraInfo, CameraID) == 64);
static_assert(offsetof(AsiCameraInfo, MaxHeight) == 72);
static_assert(offsetof(AsiCameraInfo, MaxWidth) == 80);
static_assert(offsetof(AsiCameraInfo, IsColorCam) == 88);
static_assert(offsetof(AsiCameraInfo, BayerPattern) == 92);
static_assert(offsetof(AsiCameraInfo, SupportedBins) == 96);
static_assert(offsetof(AsiCameraInfo, SupportedVideoFormat) == 160);
static_assert(offsetof(AsiCameraInfo, PixelSize) == 192);
static_assert(offsetof(AsiCameraInfo, MechanicalShutter) == 200);
static_assert(offsetof(AsiCameraInfo, ST4Port) == 204);
static_assert(offsetof(AsiCameraInfo, IsCoolerCam) == 208);
static_assert(offsetof(AsiCameraInfo, IsUSB3Host) == 212);
static_assert(offsetof(AsiCameraInfo, IsUSB3Camera) == 216);
static_assert(offsetof(AsiCameraInfo, ElecPerADU) == 220);
static_assert(offsetof(AsiCameraInfo, BitDepth) == 224);
static_assert(offsetof(AsiCameraInfo, IsTriggerCam) == 228);
static_assert(offsetof(AsiCameraInfo, Unused) == 232);

static_assert(sizeof(AsiControlCaps) == 264);
static_assert(offsetof(AsiControlCaps, Name) == 0);
static_assert(offsetof(AsiControlCaps, Description) == 64);
static_assert(offsetof(AsiControlCaps, MaxValue) == 192);
static_assert(offsetof(AsiControlCaps, MinValue) == 200);
static_assert(offsetof(AsiControlCaps, DefaultValue) == 208);
static_assert(offsetof(AsiControlCaps, IsAutoSupported) == 216);
static_assert(offsetof(AsiControlCaps, IsWritable) == 220);
static_assert(offsetof(AsiControlCaps, ControlType) == 224);
static_assert(offsetof(AsiControlCaps, Unused) == 228);
#else
#error "the ASI record layouts are pinned for 64-bit Linux only"
#endif

// The functions the driver calls, one row each (VendorFunctions.h):
//   X(id, method, symbol, return type, parameters, arguments, missing answer)
// A function the library lacks answers ASI_ERROR_GENERAL_ERROR; the camera
// count answers 0.
// clang-format off
#define ASI_FUNCTIONS(X) \
  X(GetNumOfConnectedCameras, ASIGetNumOfConnectedCameras, ASIGetNumOfConnectedCameras, int, (), (), 0) \
  X(GetCameraProperty, ASIGetCameraProperty, ASIGetCameraProperty, int, (AsiCameraInfo* info, int index), (info, index), ASI_ERROR_GENERAL_ERROR) \
  X(OpenCamera, ASIOpenCamera, ASIOpenCamera, int, (int id), (id), ASI_ERROR_GENERAL_ERROR) \
  X(InitCamera, ASIInitCamera, ASIInitCamera, int, (int id), (id), ASI_ERROR_GENERAL_ERROR) \
  X(CloseCamera, ASICloseCamera, ASICloseCamera, int, (int id), (id), ASI_ERROR_GENERAL_ERROR) \
  X(GetNumOfControls, ASIGetNumOfControls, ASIGetNumOfControls, int, (int id, int* count), (id, count), ASI_ERROR_GENERAL_ERROR) \
  X(GetControlCaps, ASIGetControlCaps, ASIGetControlCaps, int, (int id, int index, AsiControlCaps* caps), (id, index, caps), ASI_ERROR_GENERAL_ERROR) \
  X(GetControlValue, ASIGetControlValue, ASIGetControlValue, int, (int id, int type, long* value, int* isAuto), (id, type, value, isAuto), ASI_ERROR_GENERAL_ERROR) \
  X(SetControlValue, ASISetControlValue, ASISetControlValue, int, (int id, int type, long value, int isAuto), (id, type, value, isAuto), ASI_ERROR_GENERAL_ERROR) \
  X(SetROIFormat, ASISetROIFormat, ASISetROIFormat, int, (int id, int width, int height, int bin, int imageType), (id, width, height, bin, imageType), ASI_ERROR_GENERAL_ERROR) \
  X(SetStartPos, ASISetStartPos, ASISetStartPos, int, (int id, int x, int y), (id, x, y), ASI_ERROR_GENERAL_ERROR) \
  X(StartExposure, ASIStartExposure, ASIStartExposure, int, (int id, int isDark), (id, isDark), ASI_ERROR_GENERAL_ERROR) \
  X(GetExpStatus, ASIGetExpStatus, ASIGetExpStatus, int, (int id, int* status), (id, status), ASI_ERROR_GENERAL_ERROR) \
  X(StopExposure, ASIStopExposure, ASIStopExposure, int, (int id), (id), ASI_ERROR_GENERAL_ERROR) \
  X(GetDataAfterExp, ASIGetDataAfterExp, ASIGetDataAfterExp, int, (int id, unsigned char* buffer, long size), (id, buffer, size), ASI_ERROR_GENERAL_ERROR) \
  X(StartVideoCapture, ASIStartVideoCapture, ASIStartVideoCapture, int, (int id), (id), ASI_ERROR_GENERAL_ERROR) \
  X(StopVideoCapture, ASIStopVideoCapture, ASIStopVideoCapture, int, (int id), (id), ASI_ERROR_GENERAL_ERROR) \
  X(GetVideoData, ASIGetVideoData, ASIGetVideoData, int, (int id, unsigned char* buffer, long size, int waitMs), (id, buffer, size, waitMs), ASI_ERROR_GENERAL_ERROR) \
  X(GetDroppedFrames, ASIGetDroppedFrames, ASIGetDroppedFrames, int, (int id, int* count), (id, count), ASI_ERROR_GENERAL_ERROR)
// clang-format on

namespace c {
extern "C" {
ASI_FUNCTIONS(CAMERA_FN_C_DECLARATION)
}
}  // namespace c

}  // namespace zwo
