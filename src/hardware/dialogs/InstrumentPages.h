#pragma once
// The pages beside the instrument choices of "Instrument Settings": the
// camera settings of the camera models and the photometer's page. The
// dialog reaches them only through this interface; the camera subsystem
// supplies the strip.
#include <QWidget>

#include "hardware/instrument/InstrumentSettings.h"

class CInstrumentPages : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Shows the page of the model and camera type (and keeps the instrument's
  // camera of that type); `settings` is the record being edited.
  virtual void SelectPage(int model, int cameraType, const _INSTRUMENT_SETTINGS& settings,
                          bool lock) = 0;
  virtual void EnablePage(bool enable) = 0;
  virtual void RefreshPage() = 0;
  // The current page reads its controls; false keeps the dialog open.
  virtual bool ValidatePage() = 0;
  // The pages take the settings of the instrument's current camera.
  virtual void LoadInstrumentCamera() = 0;
  // The current page's camera settings go to the instrument's camera.
  virtual void ApplyCameraSettings() = 0;
  // The current page's part of the instrument record (the photometer page's
  // zoom-lens block); false when the page has none.
  virtual bool GetPageInstrumentSettings(_INSTRUMENT_SETTINGS& settings) = 0;
};
