/*
 * Builds the camera lists of a settings page and decides which entry starts selected. One builder
 * looks for a stored name among the driver's cameras, the other puts a placeholder first. A source
 * function supplies the page's camera when asked.
 */
#include "cameras/base/CameraChoice.h"

#include <strings.h>

#include <utility>

#include "hardware/instrument/InstrumentBase.h"

PAGE_LIST ChooseStoredCamera(std::vector<std::string> names, const std::string& stored,
                             CameraNameMatch match) {
  PAGE_LIST list{std::move(names), -1};
  if (list.items.empty()) return list;
  for (size_t i = 0; i < list.items.size(); ++i) {
    const std::string& name = list.items[i];
    // An empty stored name compares zero characters under Beginning, so it matches the first
    // camera.
    const bool found = match == CameraNameMatch::Whole
                           ? name == stored
                           : name.size() >= stored.size() &&
                                 strncasecmp(name.c_str(), stored.c_str(), stored.size()) == 0;
    if (found) {
      list.selected = static_cast<int>(i);
      return list;
    }
  }
  list.selected = 0;
  return list;
}

PAGE_LIST ChooseAmongCameras(const std::vector<std::string>& names) {
  PAGE_LIST list{{kSelectOneCamera}, 0};
  list.items.insert(list.items.end(), names.begin(), names.end());
  // Entry 0 is the placeholder, so a lone camera sits at 1 and CameraOfEntry(1) gives 0.
  if (names.size() == 1) list.selected = 1;
  return list;
}

CameraSource InstrumentCameraUnless(CameraSource source) {
  if (source) return source;
  // The instrument is looked up at each call, not captured, so a page follows whatever
  // theInstrument holds then.
  return [] {
    auto instrument = theInstrument.Get();
    return instrument ? instrument->GetCamera() : nullptr;
  };
}
