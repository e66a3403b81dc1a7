#include "cameras/base/dialogs/RegionSpins.h"

#include <QSignalBlocker>

#include "cameras/base/RegionRules.h"

void KeepOffsetOnSensor(QSpinBox* offset, int value, int sizePixels) {
  const int kept = ClampRegionOffset(value, sizePixels, 0, offset->maximum());
  if (kept != value) {
    const QSignalBlocker block(offset);
    offset->setValue(kept);
  }
}
