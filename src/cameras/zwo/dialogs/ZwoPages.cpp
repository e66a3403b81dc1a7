// The ZWO kind's page on the camera settings tab strip.
#include "cameras/zwo/ZwoVendor.h"
#include "cameras/zwo/dialogs/ZwoTabDlg.h"

std::vector<CAMERA_PAGE_ENTRY> ZwoCameraPages() {
  return {{TAB_ZWO, [](QWidget* parent) { return new CZwoTabDlg(parent); }}};
}
