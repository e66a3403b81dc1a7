#include "ui/CameraSettingsPages.h"

#include "cameras/andor/dialogs/AndorTabDlg.h"
#include "cameras/atik/dialogs/AtikTabDlg.h"
#include "cameras/picam/dialogs/PicamTabDlg.h"
#include "cameras/pvcam/dialogs/PvcamTabDlg.h"
#include "cameras/zwo/dialogs/ZwoTabDlg.h"

std::vector<CAMERA_PAGE_ENTRY> StandardCameraPages(CPellorVFTabDlg::CounterSource counter,
                                                   std::optional<std::vector<int>> ports) {
  return {
      {TAB_ZWO, [](QWidget* parent) { return new CZwoTabDlg(parent); }},
      {TAB_ATIK, [](QWidget* parent) { return new CAtikTabDlg(parent); }},
      {TAB_IKON, [](QWidget* parent) { return new CIkonTabDlg(parent); }},
      {TAB_IXON, [](QWidget* parent) { return new CIxonTabDlg(parent); }},
      {TAB_PRINCETON,
       [](QWidget* parent) {
         return new CCameraPageAdapter<CPicamTabDlg>(new CPicamTabDlg, parent);
       }},
      {TAB_QIMAGING,
       [](QWidget* parent) {
         return new CCameraPageAdapter<CPvcam64TabDlg>(new CPvcam64TabDlg, parent);
       }},
      {TAB_PELLOR_VF,
       [counter, ports](QWidget* parent) {
         return new CPellorVFTabDlg(parent, counter, ports.value_or(std::vector<int>{}),
                                    !ports.has_value());
       }},
  };
}
