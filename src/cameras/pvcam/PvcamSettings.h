#pragma once
// The settings record of a camera on the PVCAM library (camera type 8, key
// "qimaging") and the tables the PVCAM driver fills: the camera list, the
// port table (ports, their speeds, gains and binnings) and the capability
// record of the camera opened last.
#include <cstdint>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/base/CameraTypes.h"
#include "hardware/instrument/InstrumentNames.h"

// A setpoint below this is not set.
inline constexpr double kPvcamSetpointUnset = -300.0;

struct _PVCAM64_SETTINGS : public _CAMERA_SETTINGS {
  _PVCAM64_SETTINGS() : _CAMERA_SETTINGS(CAMERA_QIMAGING) {}

  std::string CameraName;  // the library's name of the camera
  // -1: not set; opening a camera fills them.
  int X = -1;
  int Y = -1;
  int W = -1;
  int H = -1;
  int ReadoutPort = -1;   // port value, used as a position in the port table
  int ReadoutSpeed = -1;  // speed-table index within that port
  int CCDGain = -1;       // PARAM_GAIN_INDEX value
  double TempSetpoint = -999.9;
  BOOL FlipHorizontal = FALSE;
  BOOL FlipVertical = TRUE;
  BOOL AllowCoolerDisabling = FALSE;
};

struct _PVCAM_CAMERA_ENTRY {
  int16_t id = 0;  // enumeration index
  std::string name;
  // "QImaging " + chip + ": " + width + " x " + height; empty when the
  // camera did not open.
  std::string description;
};

struct _PVCAM_GAIN_OPTION {
  int16_t value = 0;
  std::string text;
};

struct _PVCAM_BINNING_OPTION {
  int16_t index = 0;
  int16_t parallel = 0;
  int16_t serial = 0;
  std::string text;
};

struct _PVCAM_SPEED_OPTION {
  int16_t index = 0;
  float rateMHz = 0.0f;  // 1000 / pixel time in ns
  std::string text;      // "20 MHz", "500 kHz"
  int16_t bitDepth = 0;
  std::vector<_PVCAM_GAIN_OPTION> gains;
  std::vector<_PVCAM_BINNING_OPTION> binnings;
};

struct _PVCAM_PORT_OPTION {
  int value = 0;
  std::string text;
  std::vector<_PVCAM_SPEED_OPTION> speeds;
};

struct _PVCAM_CAPABILITIES {
  bool frameTransfer = false;
  bool smartStream = false;
  uint16_t sensorWidth = 0;
  uint16_t sensorHeight = 0;
  double setpointMin = 0.0, setpointMax = 0.0, setpointAtOpen = 0.0;  // degrees Celsius
};

// The speed's text: below 1 MHz in kHz, else in MHz, no decimals.
std::string PvcamSpeedText(double rateMHz);
// A setpoint in degrees as the library takes it: hundredths, truncated
// toward zero, held within 16 bits.
int16_t PvcamSetpointHundredths(double degrees);
// Exposure start: the acquisition start + (beginning-of-frame stamp / 10 -
// exposure) ms; stamps count 100 microseconds.
SYSTEMTIME PvcamExposureStart(const SYSTEMTIME& start, int64_t bofStamp, int exposureMs);
// Acquisition start + end-of-frame stamp / 10 ms.
SYSTEMTIME PvcamFrameEnd(const SYSTEMTIME& start, int64_t eofStamp);
