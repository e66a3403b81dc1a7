#include "ui/controls/TempGaugeGeometry.h"

#include <algorithm>
#include <cmath>

namespace gauge {

int RoundDegrees(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -1e6, 1e6)));
}

Layout LayoutFor(double temperature, double setpoint) {
  Layout l;
  l.c = std::clamp(RoundDegrees(temperature), -95, 72);
  // Integer arithmetic, the division truncating toward zero.
  l.columnTop = (45 - l.c) * 65 / 150 + 37;
  l.capTop = l.columnTop - kCapHeight;
  const int s = RoundDegrees(setpoint);
  const int o = (50 - s) * 65 / 150;
  l.markerTop = o + 29;
  l.setpointTextTop = o + 25;
  l.temperatureCentreX = temperature < 0 ? 39 : 41;
  return l;
}

}  // namespace gauge
