/*
 * Gathers the settings pages of each vendor in CORVANE_CAMERA_VENDORS, in that list's order, with
 * the photometer's page last.
 */
#include "ui/CameraSettingsPages.h"

#include "app/CameraDrivers.h"

// The list expands twice, here to declare each page function and below to call it, so both always
// match.
#define CORVANE_DECLARE_PAGES(registration, pages) std::vector<CAMERA_PAGE_ENTRY> pages();
CORVANE_CAMERA_VENDORS(CORVANE_DECLARE_PAGES)
#undef CORVANE_DECLARE_PAGES

std::vector<CAMERA_PAGE_ENTRY> StandardCameraPages(CPellorVFTabDlg::CounterSource counter,
                                                   std::optional<std::vector<int>> ports) {
  std::vector<CAMERA_PAGE_ENTRY> entries;
  auto add = [&](std::vector<CAMERA_PAGE_ENTRY> pages) {
    for (auto& page : pages) entries.push_back(std::move(page));
  };
#define CORVANE_ADD_PAGES(registration, pages) add(pages());
  CORVANE_CAMERA_VENDORS(CORVANE_ADD_PAGES)
#undef CORVANE_ADD_PAGES
  entries.push_back({TAB_PELLOR_VF, [counter, ports](QWidget* parent) {
                       // No ports given passes an empty list and true; a given but empty list
                       // passes false.
                       return new CPellorVFTabDlg(
                           parent, counter, ports.value_or(std::vector<int>{}), !ports.has_value());
                     }});
  return entries;
}
