#pragma once
// The self-description a Halden imager reports: number of filters, motor,
// temperature controller, camera and shutter, as indices of the
// instrument name tables (keys compared without regard to case).
#include "hardware/instrument/InstrumentReportBase.h"

class CHaldenInstrumentReport : public CInstrumentReportBase {
 public:
  CHaldenInstrumentReport() { SetSeparator("="); }

  // Filters above 0 and every key known, tested in that order.
  BOOL IsValid() override;

  BOOL HasFilters() const { return GetNumberOfFilters() > 0; }
  int GetNumberOfFilters() const;  // 0 when empty or not a number
  BOOL IsMotorValid() const;
  int GetMotor() const;  // 0 when not in the table
  BOOL IsTempControllerValid() const;
  int GetTempController() const;
  BOOL IsCameraValid() const;
  int GetCameraType() const;  // camera type id
  BOOL IsShutterValid() const;
  int GetShutter() const;
};
