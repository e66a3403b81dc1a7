#pragma once
// The plot arithmetic of the histogram control: resampling to the plot
// length, the points of the curve, the index window and its scale, the
// maximum and the index under the mouse. Plain C++, tested without a
// display.
#include <cstdint>
#include <vector>

namespace histogram {

struct Point {
  double x, y;
  bool operator==(const Point&) const = default;
};

bool IsValidRotation(int degrees);
// Along the bins: the width for 0 and 180 degrees, else the height.
bool RunsAlongWidth(int rotation);

// Whether a client of cw x ch leaves room for a plot inside the margin.
bool IsBigEnough(int cw, int ch, int margin);

// The plot length along the bins.
int PlotLength(int cw, int ch, int margin, int rotation);

// The bins resampled to n slots (n = plot length - 1): bin i lands at
// e = i / (bins / n), limited to n - 1, its count split linearly between
// slots floor(e) and ceil(e).
std::vector<double> Resample(const std::vector<uint32_t>& bins, int slots);

// The tops of the bars and two closing points on the base line; rotations
// 90 and 180 run the series backwards.
std::vector<Point> BuildPoints(const std::vector<double>& series, int rotation);

struct Window {
  int first = 0;
  int count = 0;
  double xScale = 0;
};
// M: the plot length along the bins; points: the number of points (N + 2).
Window IndexWindow(bool rangeOn, double low, double high, int points, double M);

struct Maximum {
  double value = 0;
  int index = 0;
};
// The greatest -y among points first .. count - 1 (the first on ties).
Maximum FindMaximum(const std::vector<Point>& points, int first, int count);

// The value axis scale V / (maximum x 1.25): the tallest bar at 80 % of V.
// An all-zero series has nothing to scale; it lies flat on the base line.
double ValueScale(double V, double maximum);

// The index under the mouse at client (x, y).
int HighlightedIndex(int x, int y, int cw, int ch, int margin, int rotation, double rangeLow,
                     double rangeHigh);

// The index into the series of the point at `pointIndex`: standing and
// upside down the points run the series backwards.
int DataIndex(int pointIndex, int entries, int rotation);

}  // namespace histogram
