/*
 * Turns bins into the points of a curve, picks and scales the part to show, and maps a mouse
 * position back to an index. The functions keep no state but depend on the point layout of
 * BuildPoints, the series followed by two closing points. IndexWindow takes that larger point
 * count, and its first and count have the form FindMaximum expects.
 */
#include "ui/controls/HistogramMath.h"

#include <algorithm>
#include <cmath>

namespace histogram {

bool IsValidRotation(int degrees) {
  return degrees % 90 == 0;
}

bool RunsAlongWidth(int rotation) {
  return rotation == 0 || rotation == 180;
}

bool IsBigEnough(int cw, int ch, int margin) {
  return cw > 2 * margin + 2 && ch > 2 * margin + 1;
}

int PlotLength(int cw, int ch, int margin, int rotation) {
  return RunsAlongWidth(rotation) ? cw - 2 * margin : ch - 2 * margin;
}

std::vector<double> Resample(const std::vector<uint32_t>& bins, int slots) {
  if (slots <= 0) return {};
  std::vector<double> out(slots, 0.0);
  const double ratio = static_cast<double>(bins.size()) / slots;
  for (size_t i = 0; i < bins.size(); ++i) {
    // With 8 bins and 4 slots the ratio is 2: bin 1 lands at 0.5 and is shared equally by slots 0
    // and 1, while bin 7 at 3.5 is limited to 3, so slot 3 gets all of it.
    double e = std::min(static_cast<double>(i) / ratio, static_cast<double>(slots - 1));
    double low = std::floor(e), high = std::ceil(e);
    double part = e - low;
    out[static_cast<size_t>(low)] += (1.0 - part) * bins[i];
    out[static_cast<size_t>(high)] += part * bins[i];
  }
  return out;
}

std::vector<Point> BuildPoints(const std::vector<double>& v, int rotation) {
  const size_t n = v.size();
  std::vector<Point> points(n + 2);
  const bool backwards = rotation == 90 || rotation == 180;
  for (size_t i = 0; i < n; ++i)
    points[i] = {static_cast<double>(i) + 0.5, -(backwards ? v[n - 1 - i] : v[i])};
  points[n] = {(n ? points[n - 1].x : 0.0) + 0.5, 0.0};
  points[n + 1] = {0.0, 0.0};
  return points;
}

Window IndexWindow(bool rangeOn, double low, double high, int points, double M) {
  Window w;
  if (rangeOn) {
    w.first = static_cast<int>(low);
    // An exclusive end index, not a length: a range of 10 to 20 gives first 10, count 21 and a
    // span of 11.
    w.count = high < points ? static_cast<int>(high) + 1 : points;
    double span = high - low + 1;
    w.xScale = span > 0 ? M / span : 0;
  } else {
    w.first = 0;
    w.count = points;
    w.xScale = points > 2 ? M / (points - 2) : 0;
  }
  return w;
}

Maximum FindMaximum(const std::vector<Point>& points, int first, int count) {
  Maximum m;
  bool found = false;
  for (int i = std::max(0, first); i < count && i < static_cast<int>(points.size()); ++i) {
    double value = -points[i].y;
    if (!found || value > m.value) {
      m = {value, i};
      found = true;
    }
  }
  return m;
}

double ValueScale(double V, double maximum) {
  if (!(maximum > 0)) maximum = 1;
  return V / (maximum * 1.25);
}

int HighlightedIndex(int x, int y, int cw, int ch, int margin, int rotation, double rangeLow,
                     double rangeHigh) {
  // The extra 1 puts the last pixel of the plot on rangeHigh: cw 121 and margin 10 give 100, so x
  // 110 yields f / length = 1.
  const int length = (RunsAlongWidth(rotation) ? cw : ch) - 2 * margin - 1;
  if (length <= 0) return static_cast<int>(rangeLow);
  double f = 0;
  switch (rotation) {
    case 0:
      f = x - margin;
      break;
    // Measured from the far end of the plot, which lies at margin + length.
    case 90:
      f = length - (y - margin);
      break;
    case 180:
      f = length - (x - margin);
      break;
    default:
      f = y - margin;
      break;
  }
  return static_cast<int>(std::trunc(f / length * (rangeHigh - rangeLow) + rangeLow + 0.5));
}

}  // namespace histogram

namespace histogram {

// Undoes the reversal in BuildPoints; entries leaves out the closing points, so of 5 entries point
// 0 is entry 4 at 90 degrees.
int DataIndex(int pointIndex, int entries, int rotation) {
  return rotation == 90 || rotation == 180 ? entries - 1 - pointIndex : pointIndex;
}

}  // namespace histogram
