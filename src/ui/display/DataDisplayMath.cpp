/*
 * Works out where the points of a count plot go on the screen, keeping no state of its own. Append
 * bounds the series, WindowOf picks the index range to show, and ScaleTime and ScaleCounts turn
 * index and count ranges into axis steps and pixel factors. Both scales start from a raw step of
 * one interval per 50 pixels, round it to a grade, snap the ends outward to multiples of it and
 * then add padding.
 */
#include "ui/display/DataDisplayMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace datadisplay {

void Append(Series& series, const std::vector<DATA_POINT>& points) {
  auto from = points.begin();
  // Of an oversized packet just the newest points are copied, so an already bounded series holds
  // at most twice the capacity before the trim below.
  if (points.size() > kSeriesCapacity) from = points.end() - kSeriesCapacity;
  series.insert(series.end(), from, points.end());
  while (series.size() > kSeriesCapacity) series.pop_front();
}

void Replace(Series& series, const std::vector<DATA_POINT>& points) {
  series.clear();
  Append(series, points);
}

uint32_t RunningMean(const std::vector<DATA_POINT>& points) {
  if (points.empty()) return 0;
  uint64_t sum = 0;
  for (const DATA_POINT& p : points) sum += p.Count;
  const uint64_t n = points.size();
  // Half of n added first rounds to the nearest: counts 1 and 2 give (3 + 1) / 2 = 2.
  return static_cast<uint32_t>((sum + n / 2) / n);
}

Plot PlotRectFor(int W, int H, bool showTimeAxis, bool showCountAxis) {
  Plot p;
  p.x = showCountAxis ? 110 : 10;
  p.y = 10;
  p.w = W - p.x - 10;
  p.h = showTimeAxis ? H - 120 : H - 20;
  return p;
}

Window WindowOf(size_t n, bool limited, int limit) {
  Window w;
  if (n == 0) return w;
  const long last = static_cast<long>(n) - 1;
  w.end = static_cast<float>(last);
  // The limit counts steps back from the last point: 100 points with limit 10 show 89 to 99,
  // eleven points.
  w.start = limited ? static_cast<float>(std::max(0L, last - limit)) : 0.0f;
  if (last == 0) w.end = 1;
  return w;
}

namespace {

// v * 10^p with v in 11..100 after the normalisation, rounded up to the
// first of `grades`.
int Normalised(long v, std::initializer_list<int> grades) {
  int p = 0;
  while (v <= 10) {
    v *= 10;
    --p;
  }
  // p makes up for each division: 1234 becomes 12 with p = 2, takes grade 15 and returns 1500.
  while (v > 100) {
    v /= 10;
    ++p;
  }
  for (int g : grades)
    if (v <= g) {
      v = g;
      break;
    }
  return static_cast<int>(std::trunc(static_cast<float>(v) * std::pow(10.0f, float(p)) + 0.5f));
}

}  // namespace

int CountStep(double raw) {
  long v = static_cast<long>(std::trunc(raw));
  // Zero would stay zero in the multiplying loop of Normalised and never leave it.
  if (v <= 0) v = 1;
  return Normalised(v, {15, 25, 50, 75, 100});
}

int TimeStep(double raw) {
  long v = std::isfinite(raw) ? static_cast<long>(std::trunc(raw)) : 1;
  if (v < 1) v = 1;
  return Normalised(v, {20, 50, 100});
}

CountScale ScaleCounts(double min, double max, bool autoScale, int plotH) {
  CountScale s;
  if (!autoScale) min = 0;
  // A plot lower than 50 pixels still gets one interval.
  const int q = std::max(plotH / 50, 1);
  // For 0 to 1000 on 250 pixels the raw step is 200, graded to 250, which makes four intervals.
  s.step = std::max(CountStep(static_cast<float>(max - min) / q), 1);
  s.first = std::max(0.0, s.step * std::floor(min / s.step));
  s.top = s.step * std::ceil(max / s.step);
  double span = s.top - s.first;
  s.intervals = static_cast<int>(std::trunc(span / s.step));
  // Equal ends, as when every count is zero, would otherwise leave no padding and no height.
  if (span == 0) span = 1;
  const double pad = 0.05 * span;
  s.low = autoScale ? s.first - pad : 0;
  s.high = s.top + pad;
  s.perCount = s.high > s.low ? plotH / (s.high - s.low) : 0;
  return s;
}

TimeScale ScaleTime(double start, double end, size_t last, int plotW) {
  TimeScale s;
  const int divisor = plotW / 50;
  s.step = std::max(TimeStep(divisor > 0 ? (end - start) / divisor : 0), 1);
  s.left = std::max(0.0, s.step * std::floor(start / s.step));
  s.right = s.step * std::ceil(end / s.step);
  double span = s.right - s.left;
  if (span == 0) span = 1;
  s.ticks = static_cast<int>(std::trunc(span / s.step));
  // One tick per point, the last point included.
  if (s.step == 1) s.ticks = std::max(static_cast<int>(last) - static_cast<int>(s.left) + 1, 1);
  const double pad = 0.05 * span;
  s.L0 = s.left - pad;
  s.R0 = s.right + pad;
  s.perPoint = plotW / (s.R0 - s.L0);
  return s;
}

int HoveredIndex(const std::vector<float>& xs, int x, int y, const Plot& plot, int previous) {
  const bool inside = x >= plot.x && y >= plot.y && x < plot.x + plot.w && y < plot.y + plot.h;
  if (!inside) return -1;
  if (xs.empty()) return previous;
  int best = 0;
  float bestDistance = std::abs(xs[0] - x);
  for (size_t i = 1; i < xs.size(); ++i) {
    const float d = std::abs(xs[i] - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::string TimeLabel(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.wHour, t.wMinute, t.wSecond,
                t.wMilliseconds);
  return text;
}

std::string TooltipText(const DATA_POINT& point) {
  return "Counts: " + std::to_string(point.Count) + "\nTimestamp: " + TimeLabel(point.Time);
}

Tooltip PlaceTooltip(double px, double py, double bx, double by, double bw, double bh) {
  Tooltip t;
  t.boxW = bw + 10;
  t.boxH = bh + 10;
  t.boxY = py - bh - 10 + by;
  // The box goes left of the point unless it would pass x = 0: with bw 100 and bx 0, px 300 puts
  // it at 190 and px 80 at 80, to the right.
  if (bw + 10 > px) {
    t.boxX = px + bx;
    t.textX = px + 5;
  } else {
    t.boxX = px - bw - 10 + bx;
    t.textX = px - bw - 5;
  }
  t.textY = py - bh - 5;
  return t;
}

Square LayoutDataParent(int W, int H, bool displayVisible) {
  if (W <= 0 || H <= 0) return {};
  return {8, 8, displayVisible ? W - 16 : 0, W - 16};
}

}  // namespace datadisplay
