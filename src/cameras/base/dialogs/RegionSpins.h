#pragma once
// The cooler and region of interest boxes of the Atik and ZWO pages: the
// boxes, what the page's view holds shown on the region spins, and a typed
// offset kept on the sensor.
#include <QSpinBox>

class QCheckBox;
class QGroupBox;

struct REGION_SPINS {
  QSpinBox* w = nullptr;
  QSpinBox* h = nullptr;
  QSpinBox* x = nullptr;
  QSpinBox* y = nullptr;
};

struct COOLER_BOX {
  QGroupBox* group = nullptr;
  QCheckBox* enable = nullptr;   // "Enable Cooler", 1042
  QSpinBox* setpoint = nullptr;  // 1095
};
COOLER_BOX MakeCoolerBox(QWidget* parent);

// The "Region of Interest" box: ROI W and H (the page's own spins, in the
// units they count in) on the first row, the X and Y offsets made here on
// the second; named 1098, 1099, 1096 and 1097.
QGroupBox* MakeRegionBox(QWidget* parent, REGION_SPINS& spins);

// The ranges (from 0) and values of a view with the fields wMax, hMax,
// xMax, yMax, w, h, x and y.
template <class View>
void ShowRegion(const REGION_SPINS& spins, const View& v) {
  spins.w->setRange(0, v.wMax);
  spins.w->setValue(v.w);
  spins.h->setRange(0, v.hMax);
  spins.h->setValue(v.h);
  spins.x->setRange(0, v.xMax);
  spins.x->setValue(v.x);
  spins.y->setRange(0, v.yMax);
  spins.y->setValue(v.y);
}

// The region may not run off the sensor: a typed offset stays at most the
// last column (row) less the region's size in pixels.
void KeepOffsetOnSensor(QSpinBox* offset, int value, int sizePixels);
