/*
 * Works out which screen rectangles of the own windows stay uncovered. VisibleOwnParts clips each
 * own window to the screen, then cuts every higher foreign window out of what is left. BoundingBox
 * spans the resulting pieces. No state is kept between calls.
 */
#include "app/crash/reporter/WindowParts.h"

#include <algorithm>

namespace crashreport {

namespace {

// Rectangles that do not meet, or only touch, give a zero or negative width or height, which
// Empty() reports.
ScreenRect Intersection(const ScreenRect& a, const ScreenRect& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

// `a` less `b`: up to four rectangles (above, below, left and right of the
// overlap).
std::vector<ScreenRect> Subtract(const ScreenRect& a, const ScreenRect& b) {
  const ScreenRect o = Intersection(a, b);
  if (o.Empty()) return {a};
  std::vector<ScreenRect> out;
  auto keep = [&](ScreenRect r) {
    if (!r.Empty()) out.push_back(r);
  };
  // Above and below take the full width of `a`, left and right only the overlap's height, so no
  // pieces overlap. {0,0,100,100} less {20,30,50,40} gives {0,0,100,30}, {0,70,100,30},
  // {0,30,20,40} and {70,30,30,40}.
  keep({a.x, a.y, a.width, o.y - a.y});
  keep({a.x, o.y + o.height, a.width, a.y + a.height - (o.y + o.height)});
  keep({a.x, o.y, o.x - a.x, o.height});
  keep({o.x + o.width, o.y, a.x + a.width - (o.x + o.width), o.height});
  return out;
}

}  // namespace

std::vector<ScreenRect> VisibleOwnParts(const std::vector<StackedWindow>& stack,
                                        const ScreenRect& screen) {
  std::vector<ScreenRect> visible;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (!stack[i].own) continue;
    std::vector<ScreenRect> parts = {Intersection(stack[i].rect, screen)};
    if (parts[0].Empty()) continue;
    for (size_t j = i + 1; j < stack.size() && !parts.empty(); ++j) {
      // Own windows hide nothing from each other, so parts of two of them may overlap in the
      // result.
      if (stack[j].own) continue;
      std::vector<ScreenRect> rest;
      for (const auto& p : parts)
        for (const auto& r : Subtract(p, stack[j].rect)) rest.push_back(r);
      parts = std::move(rest);
    }
    visible.insert(visible.end(), parts.begin(), parts.end());
  }
  return visible;
}

ScreenRect BoundingBox(const std::vector<ScreenRect>& parts) {
  if (parts.empty()) return {};
  int left = parts[0].x, top = parts[0].y;
  int right = left + parts[0].width, bottom = top + parts[0].height;
  for (const auto& p : parts) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x + p.width);
    bottom = std::max(bottom, p.y + p.height);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace crashreport
