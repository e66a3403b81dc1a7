// The simulated ZWO cameras as a library of the vendor's shape: the C
// functions of libASICamera2.so over one process-wide SimAsi (a cooled mono
// camera "ASI Sim 1600MM Cool" and an uncooled colour camera), and the
// clock control of our own with which a test moves time on.
#include <cstdint>
#include <memory>

#include "cameras/simulated/LibraryClock.h"
#include "cameras/zwo/AsiCAbi.h"
#include "cameras/zwo/SimAsi.h"

#define SIM_EXPORT __attribute__((visibility("default")))

namespace {

zwo::SimAsi& Sim() {
  static const std::shared_ptr<zwo::SimAsi> sim = zwo::SimAsi::CreateDefault();
  return *sim;
}

}  // namespace

namespace zwo::c {
extern "C" {

SIM_EXPORT int ASIGetNumOfConnectedCameras() {
  return Sim().ASIGetNumOfConnectedCameras();
}
SIM_EXPORT int ASIGetCameraProperty(AsiCameraInfo* info, int index) {
  return Sim().ASIGetCameraProperty(info, index);
}
SIM_EXPORT int ASIOpenCamera(int id) {
  return Sim().ASIOpenCamera(id);
}
SIM_EXPORT int ASIInitCamera(int id) {
  return Sim().ASIInitCamera(id);
}
SIM_EXPORT int ASICloseCamera(int id) {
  return Sim().ASICloseCamera(id);
}
SIM_EXPORT int ASIGetNumOfControls(int id, int* count) {
  return Sim().ASIGetNumOfControls(id, count);
}
SIM_EXPORT int ASIGetControlCaps(int id, int index, AsiControlCaps* caps) {
  return Sim().ASIGetControlCaps(id, index, caps);
}
SIM_EXPORT int ASIGetControlValue(int id, int type, long* value, int* isAuto) {
  return Sim().ASIGetControlValue(id, type, value, isAuto);
}
SIM_EXPORT int ASISetControlValue(int id, int type, long value, int isAuto) {
  return Sim().ASISetControlValue(id, type, value, isAuto);
}
SIM_EXPORT int ASISetROIFormat(int id, int width, int height, int bin, int imageType) {
  return Sim().ASISetROIFormat(id, width, height, bin, imageType);
}
SIM_EXPORT int ASISetStartPos(int id, int x, int y) {
  return Sim().ASISetStartPos(id, x, y);
}
SIM_EXPORT int ASIStartExposure(int id, int isDark) {
  return Sim().ASIStartExposure(id, isDark);
}
SIM_EXPORT int ASIGetExpStatus(int id, int* status) {
  return Sim().ASIGetExpStatus(id, status);
}
SIM_EXPORT int ASIStopExposure(int id) {
  return Sim().ASIStopExposure(id);
}
SIM_EXPORT int ASIGetDataAfterExp(int id, unsigned char* buffer, long size) {
  return Sim().ASIGetDataAfterExp(id, buffer, size);
}
SIM_EXPORT int ASIStartVideoCapture(int id) {
  return Sim().ASIStartVideoCapture(id);
}
SIM_EXPORT int ASIStopVideoCapture(int id) {
  return Sim().ASIStopVideoCapture(id);
}
SIM_EXPORT int ASIGetVideoData(int id, unsigned char* buffer, long size, int waitMs) {
  return Sim().ASIGetVideoData(id, buffer, size, waitMs);
}
SIM_EXPORT int ASIGetDroppedFrames(int id, int* count) {
  return Sim().ASIGetDroppedFrames(id, count);
}

}  // extern "C"
}  // namespace zwo::c

extern "C" SIM_EXPORT void CorvaneSimAdvanceClock(int64_t ms) {
  simulated::AdvanceLibraryClock(ms);
}
