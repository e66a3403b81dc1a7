/*
 * Builds the cooler and region boxes that camera pages share and corrects a typed region offset.
 * The pages keep the returned pointers and connect the controls themselves.
 */
#include "cameras/base/dialogs/RegionSpins.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

#include "cameras/base/RegionRules.h"

void KeepOffsetOnSensor(QSpinBox* offset, int value, int sizePixels) {
  const int kept = ClampRegionOffset(value, sizePixels, 0, offset->maximum());
  // The spin is written only when the clamp changed the value, and with its signals blocked, so
  // the correction does not call the page's handler a second time.
  if (kept != value) {
    const QSignalBlocker block(offset);
    offset->setValue(kept);
  }
}

COOLER_BOX MakeCoolerBox(QWidget* parent) {
  COOLER_BOX box;
  box.group = new QGroupBox("Cooler", parent);
  auto* grid = new QGridLayout(box.group);
  box.enable = new QCheckBox("Enable Cooler", box.group);
  box.enable->setObjectName("1042");
  box.setpoint = new QSpinBox(box.group);
  box.setpoint->setObjectName("1095");
  grid->addWidget(box.enable, 0, 0, 1, 2);
  grid->addWidget(new QLabel("Setpoint:"), 1, 0);
  grid->addWidget(box.setpoint, 1, 1);
  return box;
}

QGroupBox* MakeRegionBox(QWidget* parent, REGION_SPINS& spins) {
  auto* region = new QGroupBox("Region of Interest", parent);
  auto* grid = new QGridLayout(region);
  // The caller must have created w and h, as they are used here unchecked; x and y are overwritten
  // with new spins.
  spins.w->setParent(region);
  spins.h->setParent(region);
  spins.x = new QSpinBox(region);
  spins.y = new QSpinBox(region);
  spins.w->setObjectName("1098");
  spins.h->setObjectName("1099");
  spins.x->setObjectName("1096");
  spins.y->setObjectName("1097");
  grid->addWidget(new QLabel("ROI W:"), 0, 0);
  grid->addWidget(spins.w, 0, 1);
  grid->addWidget(new QLabel("ROI H:"), 0, 2);
  grid->addWidget(spins.h, 0, 3);
  grid->addWidget(new QLabel("ROI X:"), 1, 0);
  grid->addWidget(spins.x, 1, 1);
  grid->addWidget(new QLabel("ROI Y:"), 1, 2);
  grid->addWidget(spins.y, 1, 3);
  return region;
}
