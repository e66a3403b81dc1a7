/*
 * Sizes binned frames from inclusive bounds: pixels 0 to 1023 at binning 3 give 1024 / 3 = 341,
 * the leftover pixel dropped.
 */
#include "cameras/base/CameraTypes.h"

int FrameWidth(const IMAGE_AREA& area) {
  if (area.Binning < 1 || area.HEnd < area.HStart) return 0;
  return (area.HEnd - area.HStart + 1) / area.Binning;
}

int FrameHeight(const IMAGE_AREA& area) {
  if (area.Binning < 1 || area.VEnd < area.VStart) return 0;
  return (area.VEnd - area.VStart + 1) / area.Binning;
}

size_t FramePixels(const IMAGE_AREA& area) {
  return static_cast<size_t>(FrameWidth(area)) * static_cast<size_t>(FrameHeight(area));
}
