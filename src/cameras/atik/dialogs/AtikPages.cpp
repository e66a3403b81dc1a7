// The Atik kind's page on the camera settings tab strip.
#include "cameras/atik/AtikVendor.h"
#include "cameras/atik/dialogs/AtikTabDlg.h"

std::vector<CAMERA_PAGE_ENTRY> AtikCameraPages() {
  return {{TAB_ATIK, [](QWidget* parent) { return new CAtikTabDlg(parent); }}};
}
