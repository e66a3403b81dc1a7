#pragma once
// Which parts of the screen a report's screenshot may show: those of the
// crashed program's own windows that no other program's window covers.
#include <vector>

namespace crashreport {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const ScreenRect&) const = default;
};

struct StackedWindow {
  ScreenRect rect;
  bool own = false;  // a window of the crashed program
};

// The parts of the own windows that show: each less every other program's
// window above it (`bottomToTop` is the stacking order), within `screen`.
std::vector<ScreenRect> VisibleOwnParts(const std::vector<StackedWindow>& bottomToTop,
                                        const ScreenRect& screen);

// The smallest rectangle holding all of `parts` (empty for none).
ScreenRect BoundingBox(const std::vector<ScreenRect>& parts);

}  // namespace crashreport
