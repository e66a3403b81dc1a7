#pragma once
// What the ZWO settings page shows for a record on a camera. A field still
// at the value of a new record counts as unset and shows the camera's
// default. Region widths are in units of 8 pixels, heights of 2.
#include <string>
#include <vector>

#include "cameras/zwo/ZWOCam.h"

inline constexpr int kZwoWidthUnit = 8;
inline constexpr int kZwoHeightUnit = 2;

struct ZWO_PAGE_VIEW {
  int gainMin = 0, gainMax = 0, gain = 0, gainTicks = 1;
  bool coolerWritable = false, cooler = false;
  int setpointMin = 0, setpointMax = 0, setpoint = 0;
  std::vector<std::string> formats;
  int format = -1;  // index in formats
  int xMax = 0, yMax = 0, x = 0, y = 0;
  int wMax = 0, hMax = 0, w = 0, h = 0;  // spin units
};

// `currentW`/`currentH`: the spins' positions now, kept when the record's
// size is unset.
ZWO_PAGE_VIEW LoadZwoPage(const _ZWO_SETTINGS& s, const _ZWO_CONTROL_CAPS& gain,
                          const _ZWO_CONTROL_CAPS& targetTemp, const _ZWO_CONTROL_CAPS& coolerOn,
                          const std::vector<std::string>& formats, int width, int height,
                          int currentW, int currentH);
