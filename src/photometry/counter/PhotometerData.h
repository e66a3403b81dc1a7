#pragma once
// The two records of a photometer run that cross subsystems: the header
// values of one data file, which the scheduler fills, and a block of counts
// that the photometer's threads send to the main window (the receiver owns
// and frees it).
#include <cstdint>
#include <string>
#include <vector>

#include "appbase/util/SystemTime.h"

struct PHOTOMETER_FILE_HEADER {
  SYSTEMTIME StartTime;  // UTC start of the acquisition
  int32_t NumGates = 0;
  int32_t GateTime = 0;  // gate index 2 to 18
  double FoV = 0.0;      // degrees
  int32_t Shutter = 0;   // 1 open (not a dark acquisition), else closed
  std::string SiteID;
  double Latitude = 0.0;
  double Longitude = 0.0;
  int32_t FilterNumber = 0;       // position in the filter list, from 0
  double FilterWavelength = 0.0;  // nm
  std::string FilterLabel;
  std::string FilterDescription;
  std::string ImagerID;
  int32_t LightSensor = 0;
  double FilterTemperature = -9999.0;  // -9999.0 without a temperature controller
  double SunElevation = 0.0;
  double MoonElevation = 0.0;
  double MoonPhase = 0.0;
};

struct PHOTOMETER_DATA {
  std::vector<SYSTEMTIME> Stamps;          // UTC end of each gate
  std::vector<uint32_t> Counts;            // one per stamp
  int32_t FilterNumber = 0;                // display index of the filter
  std::string Text1, Text2, Text3, Text4;  // always empty
};
