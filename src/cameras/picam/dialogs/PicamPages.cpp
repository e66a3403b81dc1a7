// The Princeton Instruments kind's page on the camera settings tab strip.
#include "cameras/base/dialogs/CameraTabDlg.h"
#include "cameras/picam/PicamVendor.h"
#include "cameras/picam/dialogs/PicamTabDlg.h"

std::vector<CAMERA_PAGE_ENTRY> PicamCameraPages() {
  return {{TAB_PRINCETON, [](QWidget* parent) {
             return new CCameraPageAdapter<CPicamTabDlg>(new CPicamTabDlg, parent);
           }}};
}
