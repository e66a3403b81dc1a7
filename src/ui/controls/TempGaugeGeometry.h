#pragma once
// Where the thermometer draws its column, cap, setpoint marker and numbers
// for a temperature and a setpoint (client coordinates of the 90 x 140
// gauge). Plain arithmetic, tested without a display.
namespace gauge {

constexpr int kWidth = 90;
constexpr int kHeight = 140;
constexpr int kColumnX = 31;
constexpr int kColumnWidth = 20;
constexpr int kColumnBottom = 97;
constexpr int kCapHeight = 6;

// Rounded to the nearest whole degree, halves away from zero (so -3.7
// gives -4, as 3.7 gives 4).
int RoundDegrees(double value);

struct Layout {
  int c;                   // rounded temperature, limited to -95 .. 72
  int columnTop;           // m: the column fills m .. 97
  int capTop;              // m - 6
  int markerTop;           // o + 29, the 9 x 6 setpoint marker at x 54
  int setpointTextTop;     // o + 25, the setpoint number at x 65
  int temperatureCentreX;  // 39 below 0, else 41; its top at 109
};

Layout LayoutFor(double temperature, double setpoint);

}  // namespace gauge
