#pragma once
// The ASI library as the driver calls it, and the loader that creates the
// process's library object.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "cameras/zwo/AsiApi.h"

namespace zwo {

// Creates the process's library object on first use and hands out the same
// object afterwards. Without a factory of its own it creates the simulated
// cameras, since the vendor's library does not exist on this platform; with
// CORVANE_ZWO_LIBRARY=missing in the environment it cannot be loaded.
class AsiLoader {
 public:
  using Factory = std::function<std::shared_ptr<AsiApi>()>;
  static std::shared_ptr<AsiApi> Load();  // null when it cannot be loaded
  static Factory SetFactory(Factory factory);
};

class ScopedAsiLibrary {
 public:
  explicit ScopedAsiLibrary(std::shared_ptr<AsiApi> api);
  ~ScopedAsiLibrary();
  ScopedAsiLibrary(const ScopedAsiLibrary&) = delete;
  ScopedAsiLibrary& operator=(const ScopedAsiLibrary&) = delete;

 private:
  AsiLoader::Factory m_previous;
};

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
  std::array<std::atomic<uint8_t>, static_cast<size_t>(AsiFn::Count)> m_bound;
};

}  // namespace zwo
