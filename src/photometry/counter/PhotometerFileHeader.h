#pragma once
// The header values of one photometer data file (".crvdat"), filled by the
// scheduler and written by the data file.
#include <string>

#include "appbase/util/SystemTime.h"

struct PHOTOMETER_FILE_HEADER {
  SYSTEMTIME StartTime;
  int NumGates = 0;
  int GateTime = 0;  // gate-time index
  double FoV = 0.0;
  int Shutter = 0;  // 1 open
  std::string SiteID;
  double Latitude = 0.0;
  double Longitude = 0.0;
  int FilterNumber = -1;  // from 0; -1 when the filter is not in the list
  double FilterWavelength = 0.0;
  std::string FilterLabel;
  std::string FilterDescription;
  std::string ImagerID;
  int LightSensor = 0;
  double FilterTemperature = 0.0;
  double SunElevation = 0.0;
  double MoonElevation = 0.0;
  double MoonPhase = 0.0;
};
