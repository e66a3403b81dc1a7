#pragma once
// The ZWO ASI camera library's C interface as its Linux SDK exports it
// (libASICamera2.so): our own declarations of the functions the driver
// uses and the two records passed across, with the layouts of
// ASICamera2.h of the ASI SDK 1.x for Linux (the camera record with
// BitDepth and IsTriggerCam, since SDK 1.13). The SDK's enumerations
// (ASI_ERROR_CODE, ASI_BOOL, ASI_CONTROL_TYPE, ASI_IMG_TYPE, ...) are C enums,
// int-sized; `long` is the platform's (8 bytes on 64-bit Linux). Plain C
// calls in the platform's calling convention. The functions are declared in
// namespace zwo::c with C linkage: the binding looks them up by name, the
// simulated library defines them.
#include <cstddef>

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

namespace c {
extern "C" {
int ASIGetNumOfConnectedCameras();
int ASIGetCameraProperty(AsiCameraInfo* info, int index);
int ASIOpenCamera(int id);
int ASIInitCamera(int id);
int ASICloseCamera(int id);
int ASIGetNumOfControls(int id, int* count);
int ASIGetControlCaps(int id, int index, AsiControlCaps* caps);
int ASIGetControlValue(int id, int type, long* value, int* isAuto);
int ASISetControlValue(int id, int type, long value, int isAuto);
int ASISetROIFormat(int id, int width, int height, int bin, int imageType);
int ASISetStartPos(int id, int x, int y);
int ASIStartExposure(int id, int isDark);
int ASIGetExpStatus(int id, int* status);
int ASIStopExposure(int id);
int ASIGetDataAfterExp(int id, unsigned char* buffer, long size);
int ASIStartVideoCapture(int id);
int ASIStopVideoCapture(int id);
int ASIGetVideoData(int id, unsigned char* buffer, long size, int waitMs);
int ASIGetDroppedFrames(int id, int* count);
}
}  // namespace c

}  // namespace zwo
