// The zoom-lens calibration file's text, parsed as the file is, and every
// look-up on the points it gives.
#include "FuzzSupport.h"
#include "hardware/devices/ZlcCalFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CZlcCalFile file;
  file.ParseText(fuzz::Text(data, size));
  file.GetFoVList();
  for (const auto& [fov, position] : file.GetMap()) {
    file.FindZoomPosition(fov);
    file.FindFoV(position);
  }
  file.FindZoomPosition(-1.0);
  file.FindFoV(-1);
  return 0;
}
