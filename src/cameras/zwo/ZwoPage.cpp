/*
 * Turns a record and the camera's capabilities into plain numbers for the page, with no widget or
 * camera call, so the result depends on the arguments alone. Limits come from the camera, values
 * from the record where set.
 */
#include "cameras/zwo/ZwoPage.h"

#include <algorithm>

ZWO_PAGE_VIEW LoadZwoPage(const _ZWO_SETTINGS& s, const _ZWO_CONTROL_CAPS& gain,
                          const _ZWO_CONTROL_CAPS& targetTemp, const _ZWO_CONTROL_CAPS& coolerOn,
                          const std::vector<std::string>& formats, int width, int height,
                          int currentW, int currentH) {
  const _ZWO_SETTINGS unset;
  ZWO_PAGE_VIEW v;
  v.gainMin = static_cast<int>(gain.MinValue);
  v.gainMax = static_cast<int>(gain.MaxValue);
  // A tenth of the range, at least 1: 0 to 570 gives 57, while 0 to 5 would divide down to 0.
  v.gainTicks = std::max(1, (v.gainMax - v.gainMin) / 10);
  v.gain = s.Gain == unset.Gain ? static_cast<int>(gain.DefaultValue) : s.Gain;
  v.coolerWritable = coolerOn.IsWritable;
  v.cooler = coolerOn.IsWritable && s.EnableCooler;
  v.setpointMin = static_cast<int>(targetTemp.MinValue);
  v.setpointMax = static_cast<int>(targetTemp.MaxValue);
  v.setpoint =
      s.TargetTemp == unset.TargetTemp ? static_cast<int>(targetTemp.DefaultValue) : s.TargetTemp;
  v.formats = formats;
  if (!formats.empty()) {
    v.format = 0;
    if (s.ImageFormat != unset.ImageFormat) {
      const std::string name = CZWOCam::ImageFormatToText(s.ImageFormat);
      const auto at = std::find(formats.begin(), formats.end(), name);
      // A stored format this camera does not list gives -1, not the first entry, so the page shows
      // no choice.
      v.format = at == formats.end() ? -1 : static_cast<int>(at - formats.begin());
    }
  }
  v.xMax = width;
  v.yMax = height;
  v.x = s.RoiX == unset.RoiX ? 0 : s.RoiX;
  v.y = s.RoiY == unset.RoiY ? 0 : s.RoiY;
  // Whole units only: a width of 1937 gives 242, which is 1936 pixels.
  v.wMax = width / kZwoWidthUnit;
  v.hMax = height / kZwoHeightUnit;
  // An unset size keeps the spin where it is; a spin still at nothing
  // shows the whole sensor rather than an empty region.
  v.w = s.RoiW != unset.RoiW ? s.RoiW / kZwoWidthUnit : currentW > 0 ? currentW : v.wMax;
  v.h = s.RoiH != unset.RoiH ? s.RoiH / kZwoHeightUnit : currentH > 0 ? currentH : v.hMax;
  return v;
}
