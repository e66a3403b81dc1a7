#include "cameras/zwo/AsiLibrary.h"

#include "cameras/zwo/AsiBinding.h"

namespace zwo {

const char* AsiFnName(AsiFn fn) {
  static constexpr const char* kNames[] = {
      "ASIGetNumOfConnectedCameras",
      "ASIGetCameraProperty",
      "ASIOpenCamera",
      "ASIInitCamera",
      "ASICloseCamera",
      "ASIGetNumOfControls",
      "ASIGetControlCaps",
      "ASIGetControlValue",
      "ASISetControlValue",
      "ASISetROIFormat",
      "ASISetStartPos",
      "ASIStartExposure",
      "ASIGetExpStatus",
      "ASIStopExposure",
      "ASIGetDataAfterExp",
      "ASIStartVideoCapture",
      "ASIStopVideoCapture",
      "ASIGetVideoData",
      "ASIGetDroppedFrames",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(AsiFn::Count));
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

std::shared_ptr<AsiApi> AsiLibraryTraits::Bind(std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<AsiBinding>(std::move(library));
}

AsiLibrary::AsiLibrary() = default;

bool AsiLibrary::IsAvailable(std::string* loadedPath) {
  if (std::atomic_load(&m_api)) return true;
  std::lock_guard lock(m_loadLock);
  if (std::atomic_load(&m_api)) return true;
  auto api = AsiLoader::Load();
  if (!api) return false;
  std::atomic_store(&m_api, std::move(api));
  if (loadedPath) *loadedPath = AsiLoader::LoadedPath();
  return true;
}

std::shared_ptr<AsiApi> AsiLibrary::Bind(AsiFn fn) {
  if (!IsAvailable()) return nullptr;
  auto api = std::atomic_load(&m_api);
  return m_bound.Has(*api, fn, AsiFnName(fn)) ? api : nullptr;
}

#define ASI_CALL(fn, call)                          \
  if (auto api = Bind(AsiFn::fn)) return api->call; \
  return ASI_ERROR_GENERAL_ERROR;

int AsiLibrary::ASIGetNumOfConnectedCameras() {
  if (auto api = Bind(AsiFn::GetNumOfConnectedCameras)) return api->ASIGetNumOfConnectedCameras();
  return 0;
}
int AsiLibrary::ASIGetCameraProperty(AsiCameraInfo* info, int index) {
  ASI_CALL(GetCameraProperty, ASIGetCameraProperty(info, index))
}
int AsiLibrary::ASIOpenCamera(int id) {
  ASI_CALL(OpenCamera, ASIOpenCamera(id))
}
int AsiLibrary::ASIInitCamera(int id) {
  ASI_CALL(InitCamera, ASIInitCamera(id))
}
int AsiLibrary::ASICloseCamera(int id) {
  ASI_CALL(CloseCamera, ASICloseCamera(id))
}
int AsiLibrary::ASIGetNumOfControls(int id, int* count) {
  ASI_CALL(GetNumOfControls, ASIGetNumOfControls(id, count))
}
int AsiLibrary::ASIGetControlCaps(int id, int index, AsiControlCaps* caps) {
  ASI_CALL(GetControlCaps, ASIGetControlCaps(id, index, caps))
}
int AsiLibrary::ASIGetControlValue(int id, int type, long* value, int* isAuto) {
  ASI_CALL(GetControlValue, ASIGetControlValue(id, type, value, isAuto))
}
int AsiLibrary::ASISetControlValue(int id, int type, long value, int isAuto) {
  ASI_CALL(SetControlValue, ASISetControlValue(id, type, value, isAuto))
}
int AsiLibrary::ASISetROIFormat(int id, int width, int height, int bin, int imageType) {
  ASI_CALL(SetROIFormat, ASISetROIFormat(id, width, height, bin, imageType))
}
int AsiLibrary::ASISetStartPos(int id, int x, int y) {
  ASI_CALL(SetStartPos, ASISetStartPos(id, x, y))
}
int AsiLibrary::ASIStartExposure(int id, int isDark) {
  ASI_CALL(StartExposure, ASIStartExposure(id, isDark))
}
int AsiLibrary::ASIGetExpStatus(int id, int* status) {
  ASI_CALL(GetExpStatus, ASIGetExpStatus(id, status))
}
int AsiLibrary::ASIStopExposure(int id) {
  ASI_CALL(StopExposure, ASIStopExposure(id))
}
int AsiLibrary::ASIGetDataAfterExp(int id, unsigned char* buffer, long size) {
  ASI_CALL(GetDataAfterExp, ASIGetDataAfterExp(id, buffer, size))
}
int AsiLibrary::ASIStartVideoCapture(int id) {
  ASI_CALL(StartVideoCapture, ASIStartVideoCapture(id))
}
int AsiLibrary::ASIStopVideoCapture(int id) {
  ASI_CALL(StopVideoCapture, ASIStopVideoCapture(id))
}
int AsiLibrary::ASIGetVideoData(int id, unsigned char* buffer, long size, int waitMs) {
  ASI_CALL(GetVideoData, ASIGetVideoData(id, buffer, size, waitMs))
}
int AsiLibrary::ASIGetDroppedFrames(int id, int* count) {
  ASI_CALL(GetDroppedFrames, ASIGetDroppedFrames(id, count))
}

#undef ASI_CALL

}  // namespace zwo
