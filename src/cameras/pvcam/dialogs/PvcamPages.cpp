// The QImaging kind's page on the camera settings tab strip.
#include "cameras/base/dialogs/CameraTabDlg.h"
#include "cameras/pvcam/PvcamVendor.h"
#include "cameras/pvcam/dialogs/PvcamTabDlg.h"

std::vector<CAMERA_PAGE_ENTRY> PvcamCameraPages() {
  return {{TAB_QIMAGING, [](QWidget* parent) {
             return new CCameraPageAdapter<CPvcam64TabDlg>(new CPvcam64TabDlg, parent);
           }}};
}
