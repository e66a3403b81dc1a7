#include "cameras/atik/AtikPage.h"

ATIK_PAGE_VIEW LoadAtikPage(_ATIK_SETTINGS& s, double minSetpoint, double maxSetpoint, int width,
                            int height) {
  ATIK_PAGE_VIEW v;
  v.setpointMin = static_cast<int>(minSetpoint);
  v.setpointMax = static_cast<int>(maxSetpoint);
  v.setpoint = static_cast<int>(s.TargetTemp);
  if (s.RoiX == -1) s.RoiX = 0;
  if (s.RoiY == -1) s.RoiY = 0;
  if (s.RoiW == -1) s.RoiW = width;
  if (s.RoiH == -1) s.RoiH = height;
  v.xMax = width - 1;
  v.yMax = height - 1;
  v.wMax = width;
  v.hMax = height;
  v.x = s.RoiX;
  v.y = s.RoiY;
  v.w = s.RoiW;
  v.h = s.RoiH;
  return v;
}
