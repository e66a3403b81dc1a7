#include "cameras/picam/PicamPage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

std::string FormatPicamReadoutTime(double ms) {
  char text[64];
  if (ms >= 1000.0)
    std::snprintf(text, sizeof text, "%.3f s", ms / 1000.0);
  else if (ms > 1.0)
    std::snprintf(text, sizeof text, "%.3f ms", ms);
  else if (ms > 0.0)
    std::snprintf(text, sizeof text, "%.3f us", ms * 1000.0);
  else
    return "Unknown";
  return text;
}

int ClampPicamEmGain(int value, const _PICAM_EM_GAIN_INFO& info, bool extended) {
  const int maximum = extended ? info.capableMax : info.recommendedMax;
  return std::max(std::min(value, maximum), static_cast<int>(info.recommendedMin));
}

namespace {
// A device's increment of 0 would divide by zero: one step of 1.
int Step(int increment) {
  return increment > 0 ? increment : 1;
}
}  // namespace

int PicamDelaySteps(int minimum, int maximum, int increment) {
  return std::max(0, (maximum - minimum) / Step(increment));
}

PicamDelayStep SnapPicamDelay(int value, int minimum, int maximum, int increment) {
  const int v = std::clamp(value, minimum, std::max(minimum, maximum));
  PicamDelayStep s;
  s.position = (v - minimum) / Step(increment);
  s.value = s.position * Step(increment) + minimum;
  return s;
}

int PicamDelayAtPosition(int position, int minimum, int maximum, int increment) {
  return std::clamp(position * Step(increment) + minimum, minimum, std::max(minimum, maximum));
}

namespace {
int RoundToIncrement(int typed, int increment) {
  const int inc = Step(increment);
  const int v = typed + inc / 2;
  return v - v % inc;  // the remainder rule of signed division
}
}  // namespace

void SnapPicamRegionStart(int typed, int increment, int minimum, int maximum, int sizeMax,
                          int& start, int& size) {
  start = std::max(std::min(RoundToIncrement(typed, increment), maximum), minimum);
  if (start + size > sizeMax) size = sizeMax - start;
}

int SnapPicamRegionSize(int typed, int increment, int sizeMin, int sizeMax, int start) {
  int v = RoundToIncrement(typed, increment);
  v = start + v > sizeMax ? std::min(v, sizeMax - start) : std::min(v, sizeMax);
  return std::max(v, sizeMin);
}

void NormalisePicamRegion(_PICAM_SETTINGS& s, const _PICAM_CAPABILITIES& c) {
  if (s.CustomRoi && s.X >= 0 && s.Y >= 0 && s.W >= 0 && s.H >= 0) {
    s.X = std::clamp<int>(s.X, c.xMin, std::max(c.xMin, c.xMax));
    s.Y = std::clamp<int>(s.Y, c.yMin, std::max(c.yMin, c.yMax));
    s.W = std::clamp<int>(s.W, c.widthMin, std::max(c.widthMin, c.widthMax));
    s.H = std::clamp<int>(s.H, c.heightMin, std::max(c.heightMin, c.heightMax));
  } else {
    s.X = c.xMin;
    s.Y = c.yMin;
    s.W = c.widthMax;
    s.H = c.heightMax;
  }
}

int PicamListSelection(const std::vector<std::string>& list,
                       const std::vector<std::string>& candidates) {
  auto begins = [](const std::string& entry, const std::string& prefix) {
    if (prefix.size() > entry.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(entry[i])) !=
          std::tolower(static_cast<unsigned char>(prefix[i])))
        return false;
    return true;
  };
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    for (size_t i = 0; i < list.size(); ++i)
      if (begins(list[i], candidate)) return static_cast<int>(i);
  }
  return -1;
}

PicamPageVisibility PicamPageControls(size_t qualities, const _PICAM_EM_GAIN_INFO& emGain,
                                      const _PICAM_CAPABILITIES& caps, BOOL customRoi) {
  PicamPageVisibility v;
  v.quality = qualities >= 2;
  v.emGain = emGain.capable != FALSE;
  v.pixelBias = caps.pixelBiasCorrectionSupported != FALSE;
  v.readoutModes = caps.readoutControlModes.size() >= 2;
  v.openingDelay = caps.hasOpeningDelay != FALSE;
  v.closingDelay = caps.hasClosingDelay != FALSE;
  v.invertOutput = caps.hasInvertOutput != FALSE;
  v.region = customRoi != FALSE;
  return v;
}
