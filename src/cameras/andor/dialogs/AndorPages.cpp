// The Andor kinds' pages on the camera settings tab strip.
#include "cameras/andor/AndorVendor.h"
#include "cameras/andor/dialogs/AndorTabDlg.h"

std::vector<CAMERA_PAGE_ENTRY> AndorCameraPages() {
  return {{TAB_IKON, [](QWidget* parent) { return new CIkonTabDlg(parent); }},
          {TAB_IXON, [](QWidget* parent) { return new CIxonTabDlg(parent); }}};
}
