#pragma once
// The ASI library as the driver calls it, and the loader that creates the
// process's library object.
#include <memory>
#include <mutex>

#include "cameras/shared/LibraryLoader.h"
#include "cameras/zwo/AsiApi.h"

namespace zwo {

// The process's library object: the simulated cameras, or with
// CORVANE_ZWO_LIBRARY=missing in the environment a library that cannot be
// loaded.
struct AsiLibraryTraits {
  using Api = AsiApi;
  static constexpr const char* kMissingVariable = "CORVANE_ZWO_LIBRARY";
  static std::shared_ptr<AsiApi> CreateDefault();
};
using AsiLoader = CameraLibraryLoader<AsiLibraryTraits>;
using ScopedAsiLibrary = ScopedCameraLibrary<AsiLoader>;

// Loaded on the first call and kept; each function is looked up by name on
// its first call. When the library cannot be loaded or lacks a function, the
// call answers ASI_ERROR_GENERAL_ERROR (the camera count 0), so the driver
// fails the operation with its error line and the program goes on.
// Thread-safe.
class AsiLibrary {
 public:
  AsiLibrary();
  // Loads the library if that has not been tried; whether it is there.
  bool IsAvailable();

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

 private:
  std::shared_ptr<AsiApi> Bind(AsiFn fn);

  std::once_flag m_loadOnce;
  std::shared_ptr<AsiApi> m_api;
  BoundFunctions<AsiFn> m_bound;
};

}  // namespace zwo
