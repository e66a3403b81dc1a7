#pragma once
// The region of interest spins of the Atik and ZWO pages: what the page's
// view holds shown on them, and a typed offset kept on the sensor.
#include <QSpinBox>

struct REGION_SPINS {
  QSpinBox* w = nullptr;
  QSpinBox* h = nullptr;
  QSpinBox* x = nullptr;
  QSpinBox* y = nullptr;
};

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
