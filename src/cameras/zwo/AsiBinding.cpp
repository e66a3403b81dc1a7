#include "cameras/zwo/AsiBinding.h"

namespace zwo {

AsiBinding::AsiBinding(std::shared_ptr<platform::SharedLibrary> library)
    : m_symbols(std::move(library), &AsiFnName) {}

bool AsiBinding::HasFunction(std::string_view name) {
  return m_symbols.Has(name);
}

// Each call: the library's function of that name, else the missing answer.
#define ASI_C(fn, missing, ...)                                                                \
  if (auto call_ = m_symbols.Get<decltype(&c::ASI##fn)>(AsiFn::fn)) return call_(__VA_ARGS__); \
  return missing;

int AsiBinding::ASIGetNumOfConnectedCameras() {
  ASI_C(GetNumOfConnectedCameras, 0)
}
int AsiBinding::ASIGetCameraProperty(AsiCameraInfo* info, int index) {
  ASI_C(GetCameraProperty, ASI_ERROR_GENERAL_ERROR, info, index)
}
int AsiBinding::ASIOpenCamera(int id) {
  ASI_C(OpenCamera, ASI_ERROR_GENERAL_ERROR, id)
}
int AsiBinding::ASIInitCamera(int id) {
  ASI_C(InitCamera, ASI_ERROR_GENERAL_ERROR, id)
}
int AsiBinding::ASICloseCamera(int id) {
  ASI_C(CloseCamera, ASI_ERROR_GENERAL_ERROR, id)
}
int AsiBinding::ASIGetNumOfControls(int id, int* count) {
  ASI_C(GetNumOfControls, ASI_ERROR_GENERAL_ERROR, id, count)
}
int AsiBinding::ASIGetControlCaps(int id, int index, AsiControlCaps* caps) {
  ASI_C(GetControlCaps, ASI_ERROR_GENERAL_ERROR, id, index, caps)
}
int AsiBinding::ASIGetControlValue(int id, int type, long* value, int* isAuto) {
  ASI_C(GetControlValue, ASI_ERROR_GENERAL_ERROR, id, type, value, isAuto)
}
int AsiBinding::ASISetControlValue(int id, int type, long value, int isAuto) {
  ASI_C(SetControlValue, ASI_ERROR_GENERAL_ERROR, id, type, value, isAuto)
}
int AsiBinding::ASISetROIFormat(int id, int width, int height, int bin, int imageType) {
  ASI_C(SetROIFormat, ASI_ERROR_GENERAL_ERROR, id, width, height, bin, imageType)
}
int AsiBinding::ASISetStartPos(int id, int x, int y) {
  ASI_C(SetStartPos, ASI_ERROR_GENERAL_ERROR, id, x, y)
}
int AsiBinding::ASIStartExposure(int id, int isDark) {
  ASI_C(StartExposure, ASI_ERROR_GENERAL_ERROR, id, isDark)
}
int AsiBinding::ASIGetExpStatus(int id, int* status) {
  ASI_C(GetExpStatus, ASI_ERROR_GENERAL_ERROR, id, status)
}
int AsiBinding::ASIStopExposure(int id) {
  ASI_C(StopExposure, ASI_ERROR_GENERAL_ERROR, id)
}
int AsiBinding::ASIGetDataAfterExp(int id, unsigned char* buffer, long size) {
  ASI_C(GetDataAfterExp, ASI_ERROR_GENERAL_ERROR, id, buffer, size)
}
int AsiBinding::ASIStartVideoCapture(int id) {
  ASI_C(StartVideoCapture, ASI_ERROR_GENERAL_ERROR, id)
}
int AsiBinding::ASIStopVideoCapture(int id) {
  ASI_C(StopVideoCapture, ASI_ERROR_GENERAL_ERROR, id)
}
int AsiBinding::ASIGetVideoData(int id, unsigned char* buffer, long size, int waitMs) {
  ASI_C(GetVideoData, ASI_ERROR_GENERAL_ERROR, id, buffer, size, waitMs)
}
int AsiBinding::ASIGetDroppedFrames(int id, int* count) {
  ASI_C(GetDroppedFrames, ASI_ERROR_GENERAL_ERROR, id, count)
}

#undef ASI_C

}  // namespace zwo
