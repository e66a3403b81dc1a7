#include "ui/display/ImageDisplayMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace imagedisplay {

RectF ClampRect(RectF r, float minX, float minY, float maxX, float maxY) {
  if (r.w < 0) {
    r.x += r.w;
    r.w = -r.w;
  }
  if (r.h < 0) {
    r.y += r.h;
    r.h = -r.h;
  }
  r.w = std::min(r.w, maxX - minX);
  r.h = std::min(r.h, maxY - minY);
  if (r.x < minX) r.x = minX;
  if (r.y < minY) r.y = minY;
  if (r.x + r.w > maxX) r.x = maxX - r.w;
  if (r.y + r.h > maxY) r.y = maxY - r.h;
  return r;
}

RectF ResizeRectAround(RectF r, float a, float b, float boundsW, float boundsH) {
  RectF out;
  out.x = static_cast<float>(r.x - std::trunc((double(a) - r.w) * 0.5 + 0.5) + 1);
  out.y = static_cast<float>(r.y - std::trunc((double(b) - r.h) * 0.5 + 0.5) + 1);
  out.w = a;
  out.h = b;
  return ClampRect(out, 0, 0, boundsW, boundsH);
}

RectF ApplyMinimumSize(RectF r) {
  if (r.w < kMinimumSide) {
    r.x -= (kMinimumSide - r.w) / 2;
    r.y -= (kMinimumSide - r.h) / 2;
    r.w = kMinimumSide;
    r.h = kMinimumSide;
  }
  return r;
}

RectF CentreOn(RectF r, PointI point) {
  r.x = point.x - r.w / 2;
  r.y = point.y - r.h / 2;
  return r;
}

RectF CenterOnPointTarget(RectF committed, std::optional<PointI> point, int imageW, int imageH) {
  RectF r = point ? CentreOn(committed, *point) : committed;
  const float w = std::trunc(r.w + 0.5f);
  const float h = std::trunc(r.h + 0.5f);
  r.x = static_cast<float>(r.x - std::trunc((double(w) - r.w) * 0.5 + 0.5) + 1);
  r.y = static_cast<float>(r.y - std::trunc((double(h) - r.h) * 0.5 + 0.5) + 1);
  r.w = w;
  r.h = h;
  return ClampRect(r, 0, 0, float(imageW), float(imageH));
}

RectF ZoomOneToOneTarget(std::optional<PointI> point, int imageW, int imageH, int clientW,
                         int clientH) {
  const double ox = point ? point->x - imageW * 0.5 : 0;
  const double oy = point ? point->y - imageH * 0.5 : 0;
  RectF r;
  r.x = static_cast<float>(ox - std::trunc((clientW - imageW) * 0.5 + 0.5) + 1);
  r.y = static_cast<float>(oy - std::trunc((clientH - imageH) * 0.5 + 0.5) + 1);
  r.w = float(clientW);
  r.h = float(clientH);
  return ClampRect(r, 0, 0, float(imageW), float(imageH));
}

RectF ZoomByTarget(RectF committed, std::optional<PointI> point, double factor, int imageW,
                   int imageH) {
  RectF r = point ? CentreOn(committed, *point) : committed;
  const double s = imageH > imageW ? r.h : r.w;
  const float n = static_cast<float>(std::trunc(s / factor + 0.5));
  RectF target = ResizeRectAround(r, n, n, float(imageW), float(imageH));
  if (static_cast<long>(n) > imageW || static_cast<long>(n) > imageH)
    target = RectF{0, 0, float(imageW), float(imageH)};
  return ApplyMinimumSize(target);
}

RectF ZoomToSelectionTarget(PointI c1, PointI c2, int clientW, int clientH, int imageW,
                            int imageH) {
  RectF r{float(std::min(c1.x, c2.x)), float(std::min(c1.y, c2.y)),
          float(std::abs(c2.x - c1.x) + 1), float(std::abs(c2.y - c1.y) + 1)};
  const double aspect = double(std::abs(c2.x - c1.x)) / std::abs(c2.y - c1.y);
  if (r.w < kMinimumSide) r = ApplyMinimumSize(r);
  const double clientAspect = clientH > 0 ? double(clientW) / clientH : 1.0;
  const float n = aspect > clientAspect ? std::trunc(r.w) : std::trunc(r.h);
  return ResizeRectAround(r, n, n, float(imageW), float(imageH));
}

RectF AnimationStep(RectF s, RectF t, int elapsedMs, int durationMs) {
  if (durationMs <= 0 || elapsedMs >= durationMs) return t;
  const double pi = std::acos(-1.0);
  const float m = static_cast<float>((1 - std::cos(elapsedMs * pi / durationMs)) * 0.5);
  // Each side eases on its own: a square stays square, and a portrait or
  // landscape start reaches a square target (or the reverse) exactly.
  RectF r;
  r.x = s.x + (t.x - s.x) * m;
  r.y = s.y + (t.y - s.y) * m;
  r.w = s.w + (t.w - s.w) * m;
  r.h = s.h + (t.h - s.h) * m;
  return r;
}

RectF ZoomDrag(RectF committed, std::optional<PointI> point, float d, int imageW, int imageH) {
  RectF r = point ? CentreOn(committed, *point) : committed;
  if (r.w > r.h) {
    r.x -= d;
    r.w += 2 * d;
  } else if (r.h > r.w) {
    r.y -= d;
    r.h += 2 * d;
  } else {
    r.x -= d;
    r.y -= d;
    r.w += 2 * d;
    r.h += 2 * d;
  }
  return ApplyMinimumSize(ClampRect(r, 0, 0, float(imageW), float(imageH)));
}

RectF PanDrag(RectF current, RectF committed, int clientW, float dx, float dy, int imageW,
              int imageH) {
  const float s = clientW > 0 ? committed.w / clientW : 0;
  current.x += dx * s;
  current.y += dy * s;
  return ClampRect(current, 0, 0, float(imageW), float(imageH));
}

RectF DestinationRect(RectF source, int clientW, int clientH) {
  RectF d{0, 0, float(clientW), float(clientH)};
  if (source.w <= 0 || source.h <= 0) return d;
  if (source.w > source.h) {
    d.h = source.h * clientH / source.w;
    d.y = (clientH - d.h) / 2;
  } else if (source.h > source.w) {
    d.w = source.w * clientW / source.h;
    d.x = (clientW - d.w) / 2;
  }
  return d;
}

double DisplayScale(RectF source, int clientW, int clientH) {
  if (source.w <= 0 || source.h <= 0) return 0;
  return source.h > source.w ? double(clientH) / source.h : double(clientW) / source.w;
}

PointI MapToImage(double mx, double my, RectF c, RectF d, int imageW, int imageH) {
  if (d.w <= 0 || d.h <= 0) return {};
  const long ix = static_cast<long>(std::trunc((mx - d.x) * c.w / d.w + c.x));
  const long iy = static_cast<long>(std::trunc((my - d.y) * c.h / d.h + c.y));
  return {static_cast<int>(std::clamp<long>(ix, 0, std::max(imageW - 1, 0))),
          static_cast<int>(std::clamp<long>(iy, 0, std::max(imageH - 1, 0)))};
}

PointF CrosshairAt(PointI p, RectF s, RectF d) {
  if (s.w <= 0 || s.h <= 0) return {};
  return {d.x + (p.x - s.x + 0.5) * d.w / s.w, d.y + (p.y - s.y + 0.5) * d.h / s.h};
}

bool IsInside(double mx, double my, RectF d) {
  return mx >= d.x && my >= d.y && mx < d.x + d.w && my < d.y + d.h;
}

NewImageGeometry GeometryForNewImage(bool hadImage, int oldW, int oldH, int newW, int newH,
                                     RectF committed, RectF current, PointI point) {
  NewImageGeometry g{committed, current, point};
  const RectF whole{0, 0, float(newW), float(newH)};
  if (!hadImage) {
    g.committed = g.current = whole;
  } else if (oldW == newW && oldH == newH) {
    g.current = ClampRect(committed, 0, 0, float(newW), float(newH));
  } else {
    g.committed = g.current = whole;
    if (oldW > 0 && oldH > 0) {
      g.point.x = static_cast<int>(std::trunc(double(newW) / oldW * point.x));
      g.point.y = static_cast<int>(std::trunc(double(newH) / oldH * point.y));
    }
  }
  if (g.committed.w > 0 && g.committed.h > 0 &&
      (g.current.w != g.committed.w || g.current.h != g.committed.h)) {
    g.point.x = static_cast<int>(std::trunc(double(g.current.w) / g.committed.w * g.point.x));
    g.point.y = static_cast<int>(std::trunc(double(g.current.h) / g.committed.h * g.point.y));
  }
  return g;
}

std::string ValueText(int bpp, const uint8_t* pixel) {
  char text[48] = "";
  if (!pixel) return "";
  switch (bpp) {
    case 8:
      std::snprintf(text, sizeof text, "%d / %d", pixel[0], 255);
      break;
    case 16:
      std::snprintf(text, sizeof text, "%d / %d", pixel[0] | (pixel[1] << 8), 65535);
      break;
    case 24:
      std::snprintf(text, sizeof text, "(%03d,%03d,%03d)", pixel[2], pixel[1], pixel[0]);
      break;
    default:
      break;
  }
  return text;
}

std::string ValueBoxText(const std::string& value, PointI point) {
  return "Value: " + value + "\nPoint: (" + std::to_string(point.x) + "," +
         std::to_string(point.y) + ")";
}

PointF ValueBoxOrigin(double px, double py, double bw, double bh, int clientW) {
  PointF o{-5, -5};
  if (clientW - px > bw + 10)
    o.x = px + 5;
  else if (px > bw + 10)
    o.x = px - bw - 5;
  else
    return o;
  o.y = py > bh + 10 ? py - bh - 5 : py + 5;
  return o;
}

RectI CornerRect(int corner, int cw, int ch, int m, std::optional<int> stripTop) {
  RectI r;
  r.w = cw / 2 - 2 * m;
  r.h = ch / 5;
  r.x = (corner == 0 || corner == 3) ? m : cw - m - r.w;
  if (corner == 0 || corner == 1) {
    r.y = m;
  } else {
    const int bottom = stripTop ? *stripTop - m : ch - m;
    r.y = bottom - r.h;
  }
  return r;
}

std::optional<int> Quadrant(int x, int y, int cw, int ch) {
  const int mx = cw / 2, my = ch / 2;
  if (x < mx && y < my) return 0;
  if (x > mx && y < my) return 1;
  if (x > mx && y > my) return 2;
  if (x < mx && y > my) return 3;
  return std::nullopt;
}

std::optional<int> OverlayMove(RectI overlay, int x, int y, int cw, int ch, int m,
                               std::optional<int> stripTop) {
  auto h = Quadrant(overlay.x + overlay.w / 2, overlay.y + overlay.h / 2, cw, ch);
  auto c = Quadrant(x, y, cw, ch);
  if (!h || !c || *c == (*h + 2) % 4) return std::nullopt;
  auto grown = [m](RectI r) { return RectI{r.x - m, r.y - m, r.w + 2 * m, r.h + 2 * m}; };
  const bool near = overlay.Contains(x, y) ||
                    grown(CornerRect((*h + 1) % 4, cw, ch, m, stripTop)).Contains(x, y) ||
                    grown(CornerRect((*h + 3) % 4, cw, ch, m, stripTop)).Contains(x, y);
  if (!near) return std::nullopt;
  return (*c + 2) % 4;
}

VisibleRange VisibleRangeOf(RectF s, int W, int H) {
  VisibleRange v;
  v.x0 = s.x;
  v.x1 = s.x + s.w - 1;
  v.y0 = H - (s.h + s.y);
  v.y1 = H - s.y - 1;
  if (W != H) {
    const int K = (W - H) / 2;
    const int L = (H - W) / 2;
    if (s.w > s.h) {
      const float I = std::trunc((s.w - s.h) / 2);
      v.y0 = K + v.y0 - I;
      v.y1 = K + v.y1 + I;
    } else if (s.w < s.h) {
      const float J = std::trunc((s.h - s.w) / 2);
      v.x0 = L + v.x0 - J;
      v.x1 = L + v.x1 + J;
    } else if (W > H) {
      v.y0 += K;
      v.y1 += K;
    } else {
      v.x0 += L;
      v.x1 += L;
    }
  }
  return v;
}

namespace {
void PadBoth(std::vector<int32_t>& v, int n) {
  if (n <= 0) return;
  v.insert(v.begin(), static_cast<size_t>(n), 0);
  v.insert(v.end(), static_cast<size_t>(n), 0);
}
}  // namespace

void PadProfiles(int W, int H, std::vector<int32_t>& row, std::vector<int32_t>& column) {
  if (H < W) PadBoth(column, (W - H) / 2);
  if (W < H) PadBoth(row, (H - W) / 2);
}

Cursor CursorFor(bool zoomEnabled, bool panEnabled, bool selectionEnabled, bool left, bool right) {
  if (zoomEnabled && left && right) return Cursor::Zoom;
  if (panEnabled && right && !left) return Cursor::Pan;
  if (selectionEnabled) return Cursor::Select;
  return Cursor::Default;
}

RectI RubberBand(PointI c1, PointI c2, RectF c, RectF d) {
  if (c.w <= 0 || c.h <= 0) return {};
  RectI r;
  r.x = static_cast<int>(std::trunc((std::min(c1.x, c2.x) - c.x) * d.w / c.w + d.x));
  r.y = static_cast<int>(std::trunc((std::min(c1.y, c2.y) - c.y) * d.h / c.h + d.y));
  r.w = static_cast<int>(std::trunc(std::abs(c2.x - c1.x) * d.w / c.w));
  r.h = static_cast<int>(std::trunc(std::abs(c2.y - c1.y) * d.h / c.h));
  return r;
}

PointI MovePoint(PointI p, int dx, int dy, int imageW, int imageH) {
  return {std::clamp(p.x + dx, 0, std::max(imageW - 1, 0)),
          std::clamp(p.y + dy, 0, std::max(imageH - 1, 0))};
}

}  // namespace imagedisplay

namespace imagedisplay {

ParentLayout LayoutImageParent(int cw, int ch, bool crossSection) {
  ParentLayout l;
  if (cw <= 0 || ch <= 0) return l;
  const int p = (cw - 16) * 10 / 100;
  const int b = crossSection ? p + 8 : 8;
  const int s = cw - 8 - b;
  l.display = {b, 8, s, s};
  l.rowPane = {b, 8 + s, s, crossSection ? p : 0};
  l.columnPane = {8, 8, b - 8, s};
  return l;
}

}  // namespace imagedisplay
