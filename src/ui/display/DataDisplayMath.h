#pragma once
// The scales of the data display as plain functions: the window of points
// drawn, the count and time steps and scales, the running mean of a packet,
// the hovered point and the tooltip's place; and the bounded series the
// display keeps.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "appbase/util/SystemTime.h"

// One photometer sample: the UTC time stamp and its count.
struct DATA_POINT {
  SYSTEMTIME Time;
  uint32_t Count = 0;
};

namespace datadisplay {

// The points a display keeps: at most kSeriesCapacity, the oldest dropped
// first, so memory and paint time stay flat through a long continuous run.
// A plot is at most a screen wide, so this is more than it can tell apart
// (several minutes of a fast continuous read) and still a bounded history.
constexpr size_t kSeriesCapacity = 4096;
using Series = std::deque<DATA_POINT>;
void Append(Series& series, const std::vector<DATA_POINT>& points);
void Replace(Series& series, const std::vector<DATA_POINT>& points);

// The mean of the counts, summed exactly and rounded once (0 when empty).
uint32_t RunningMean(const std::vector<DATA_POINT>& points);

struct Plot {
  int x = 0, y = 0, w = 0, h = 0;
};
Plot PlotRectFor(int W, int H, bool showTimeAxis, bool showCountAxis);

// The points shown: start and end indices (floats, as stored).
struct Window {
  float start = -1, end = -1;
};
Window WindowOf(size_t n, bool limited, int limit);

// The step of the count axis for a raw step (15, 25, 50, 75, 100 times a
// power of ten, rounded) and of the time axis (20, 50, 100 times one).
int CountStep(double raw);
int TimeStep(double raw);

struct CountScale {
  double first = 0, top = 0;
  int step = 1;
  int intervals = 0;
  double low = 0, high = 1;
  double perCount = 0;  // pixels per count
  double Y(const Plot& p, double count) const { return p.y + p.h - (count - low) * perCount; }
};
// Over the counts min..max for a plot of `plotH` pixels.
CountScale ScaleCounts(double min, double max, bool autoScale, int plotH);

struct TimeScale {
  int step = 1;
  double left = 0, right = 0;
  int ticks = 0;
  double L0 = 0, R0 = 1;
  double perPoint = 0;  // pixels per point
  double X(const Plot& p, double index) const { return p.x + (index - L0) * perPoint; }
};
// Over the point indices start..end (the last point is `last`).
TimeScale ScaleTime(double start, double end, size_t last, int plotW);

// The index of the screen point nearest in x (the first of equals), or -1
// outside the plot; `previous` when there are no screen points.
int HoveredIndex(const std::vector<float>& xs, int x, int y, const Plot& plot, int previous);

// "%02d:%02d:%02d.%03d" of a time stamp.
std::string TimeLabel(const SYSTEMTIME& t);
// "Counts: %d\nTimestamp: ..." of a point.
std::string TooltipText(const DATA_POINT& point);

// The tooltip box and its text origin for a text measured as (bx, by, bw, bh)
// at a screen point (px, py).
struct Tooltip {
  double boxX = 0, boxY = 0, boxW = 0, boxH = 0;
  double textX = 0, textY = 0;
};
Tooltip PlaceTooltip(double px, double py, double bx, double by, double bw, double bh);

// The data display's square inside its frame.
struct Square {
  int x = 0, y = 0, w = 0, h = 0;
};
Square LayoutDataParent(int W, int H, bool displayVisible);

}  // namespace datadisplay
