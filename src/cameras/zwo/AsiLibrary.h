#pragma once
// The ASI library as the driver calls it, and the loader that creates the
// process's library object.
#include <memory>
#include <mutex>
#include <string>

#include "cameras/shared/LibraryLoader.h"
#include "cameras/zwo/AsiApi.h"

namespace zwo {

// The process's library object, loaded once and kept: the ASI SDK's
// libASICamera2.so, or the file CORVANE_ZWO_LIBRARY names.
struct AsiLibraryTraits {
  using Api = AsiApi;
  static constexpr const char* kLibraryVariable = "CORVANE_ZWO_LIBRARY";
  static constexpr const char* kDefaultFile = "libASICamera2.so";
  static std::shared_ptr<AsiApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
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
  // Loads the library unless it is loaded (a failed load is tried again on
  // the next call); whether it is there. `loadedPath`, when given, receives
  // the file loaded when this call is the one that loaded it.
  bool IsAvailable(std::string* loadedPath = nullptr);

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

  std::mutex m_loadLock;
  std::shared_ptr<AsiApi> m_api;
  BoundFunctions<AsiFn> m_bound;
};

}  // namespace zwo
