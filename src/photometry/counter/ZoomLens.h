#pragma once
// The zoom lens controller as the photometer drives it: exactly the
// operations it calls, so that its tests can put a fake in its place.
#include <memory>

#include "hardware/instrument/InstrumentSettings.h"

class CLogFile;
class CZoomLensController;

class IZoomLens {
 public:
  virtual ~IZoomLens() = default;
  virtual bool SetSettings(const _ZLC_SETTINGS& settings) = 0;
  virtual bool OpenDevice() = 0;
  virtual bool CloseDevice() = 0;
  virtual bool Configure(bool skipMemoryCheck) = 0;
  virtual bool Initialize(bool force) = 0;
  virtual bool MoveFocus(int position) = 0;
  virtual bool MoveZoom(int position) = 0;
  virtual bool MoveToFoV(double fov) = 0;
  virtual double GetCurrentFoV() = 0;
  virtual bool IsValidFoV(double fov) = 0;
};

// The Pellor-VF's serial zoom lens controller.
std::unique_ptr<IZoomLens> MakeZoomLens(std::shared_ptr<CLogFile> log);
