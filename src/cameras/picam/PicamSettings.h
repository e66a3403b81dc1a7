#pragma once
// The settings record of a Princeton Instruments camera (camera type 4) and
// the tables the PICam driver fills when it opens a camera: the speed table
// (every ADC quality with its speeds, bit depths, readout times, analog
// gains and EM-gain limits), the mode lists and the capability record.
#include <cstdint>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/base/CameraTypes.h"
#include "cameras/picam/PicamApi.h"
#include "hardware/instrument/InstrumentNames.h"

struct _PICAM_SETTINGS : public _CAMERA_SETTINGS {
  _PICAM_SETTINGS() : _CAMERA_SETTINGS(CAMERA_PICAM) {}

  // Set when an open camera has filled the record with its defaults; not
  // stored in the project file.
  BOOL DefaultsTaken = FALSE;
  std::string CameraName;  // model text, " (s/n: ", serial number, ")"
  int ReadoutControlMode = -1;
  int AdcQuality = -1;     // library value
  int AdcSpeed = -1;       // index within the quality's speeds
  int AdcAnalogGain = -1;  // library value
  int AdcEmGain = -1;
  BOOL AdcEmGainExtendedRange = FALSE;
  double TempSetpoint = -999.9;
  BOOL AllowCoolerDisabling = TRUE;
  BOOL CustomRoi = FALSE;
  int X = -1;
  int Y = -1;
  int W = -1;
  int H = -1;
  // The camera's first allowed binnings; not stored in the project file.
  int XBinning = -1;
  int YBinning = -1;
  BOOL FlipHorizontal = FALSE;
  BOOL FlipVertical = FALSE;
  int ShutterTimingMode = -1;
  int ShutterOpeningDelay = -1;
  int ShutterClosingDelay = -1;
  int TriggerOutputMode = -1;
  BOOL InvertTriggerOutput = FALSE;
  BOOL EnablePixelBiasCorrection = FALSE;
};

struct _PICAM_ADC_GAIN_OPTION {
  int16_t value = 0;
  std::string text;
};

struct _PICAM_ADC_SPEED_OPTION {
  int16_t index = 0;  // position in the quality's speed list: AdcSpeed
  std::string text;   // "100 kHz", "2 MHz"
  double speedMHz = 0.0;
  uint16_t bitDepth = 0;
  double readoutTime = 0.0;  // ms
  std::vector<_PICAM_ADC_GAIN_OPTION> analogGains;
};

struct _PICAM_EM_GAIN_INFO {
  BOOL capable = FALSE;
  uint16_t recommendedMin = 0;
  uint16_t recommendedMax = 0;
  uint16_t capableMax = 0;
  uint16_t increment = 0;
  uint16_t defaultGain = 0;
};

struct _PICAM_ADC_QUALITY_OPTION {
  int quality = 0;
  std::string text;
  std::vector<_PICAM_ADC_SPEED_OPTION> speeds;
  _PICAM_EM_GAIN_INFO emGain;
  BOOL flippedHorizontally = FALSE;
  BOOL flippedVertically = FALSE;
};

struct _PICAM_ENUM_OPTION {
  int value = 0;
  std::string text;
};

struct _PICAM_CAMERA_ENTRY {
  picam::PicamCameraID id;
  int index = 0;
  std::string displayName;
  std::string sensorName;
};

struct _PICAM_CAPABILITIES {
  uint16_t sensorWidth = 0, sensorHeight = 0;
  double setpointMin = 0.0, setpointMax = 0.0, setpointDefault = 0.0;
  uint16_t xMin = 0, xMax = 0, xIncrement = 0;
  uint16_t yMin = 0, yMax = 0, yIncrement = 0;
  uint16_t widthMin = 0, widthMax = 0, widthIncrement = 0;
  uint16_t heightMin = 0, heightMax = 0, heightIncrement = 0;
  BOOL hasXBinningLimits = FALSE;
  std::vector<uint16_t> xBinningLimits;
  BOOL hasYBinningLimits = FALSE;
  std::vector<uint16_t> yBinningLimits;
  std::vector<_PICAM_ENUM_OPTION> shutterTimingModes;
  int defaultShutterTimingMode = 0;
  BOOL hasOpeningDelay = FALSE;
  uint16_t openingDelayMin = 0, openingDelayMax = 0, openingDelayIncrement = 0,
           openingDelayDefault = 0;
  BOOL hasClosingDelay = FALSE;
  uint16_t closingDelayMin = 0, closingDelayMax = 0, closingDelayIncrement = 0,
           closingDelayDefault = 0;
  std::vector<_PICAM_ENUM_OPTION> triggerOutputModes;
  int defaultTriggerOutputMode = 0;
  BOOL hasInvertOutput = FALSE;
  int64_t timeStampResolution = 0;
  int timeStampBitDepth = 0;
  BOOL pixelBiasCorrectionSupported = FALSE;
  BOOL pixelBiasCorrectionDefault = FALSE;
  std::vector<_PICAM_ENUM_OPTION> readoutControlModes;
};

// The speed as shown: below 1 MHz in kHz, else in MHz, no decimals.
std::string PicamSpeedText(double speedMHz);
