#include "cameras/base/RegionRules.h"

#include <algorithm>

int CentredRegionOffset(int offset, int lastSize, int newSize, int unit, int offsetMin,
                        int offsetMax) {
  const int moved = offset + (lastSize - newSize) * unit / 2;
  return std::clamp(moved, offsetMin, std::max(offsetMin, offsetMax));
}

int ClampRegionOffset(int typed, int sizePixels, int offsetMin, int offsetMax) {
  const int high = std::max(offsetMin, offsetMax - sizePixels);
  return std::clamp(typed, offsetMin, high);
}

bool StepRegionOffset(int offset, int step, int sizePixels, int offsetMin, int offsetMax,
                      int& result) {
  const int next = offset + step;
  if (next < offsetMin || next > offsetMax - sizePixels) return false;
  result = next;
  return true;
}
