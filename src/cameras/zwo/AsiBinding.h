#pragma once
// The ASI interface over the vendor's library loaded at run time: each call
// goes to the C function of that name, looked up on its first call and kept
// while the library is held. A function the library lacks answers
// ASI_ERROR_GENERAL_ERROR (the camera count 0), as AsiLibrary does.
#include <memory>

#include "cameras/shared/LibraryLoader.h"
#include "cameras/zwo/AsiApi.h"

namespace zwo {

class AsiBinding final : public AsiApi {
 public:
  explicit AsiBinding(std::shared_ptr<platform::SharedLibrary> library);

  bool HasFunction(std::string_view name) override;
  int ASIGetNumOfConnectedCameras() override;
  int ASIGetCameraProperty(AsiCameraInfo* info, int index) override;
  int ASIOpenCamera(int id) override;
  int ASIInitCamera(int id) override;
  int ASICloseCamera(int id) override;
  int ASIGetNumOfControls(int id, int* count) override;
  int ASIGetControlCaps(int id, int index, AsiControlCaps* caps) override;
  int ASIGetControlValue(int id, int type, long* value, int* isAuto) override;
  int ASISetControlValue(int id, int type, long value, int isAuto) override;
  int ASISetROIFormat(int id, int width, int height, int bin, int imageType) override;
  int ASISetStartPos(int id, int x, int y) override;
  int ASIStartExposure(int id, int isDark) override;
  int ASIGetExpStatus(int id, int* status) override;
  int ASIStopExposure(int id) override;
  int ASIGetDataAfterExp(int id, unsigned char* buffer, long size) override;
  int ASIStartVideoCapture(int id) override;
  int ASIStopVideoCapture(int id) override;
  int ASIGetVideoData(int id, unsigned char* buffer, long size, int waitMs) override;
  int ASIGetDroppedFrames(int id, int* count) override;

 private:
  SymbolTable<AsiFn> m_symbols;
};

}  // namespace zwo
