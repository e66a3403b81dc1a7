#pragma once
// The settings records of the Andor iKon and iXon drivers. The iKon's is
// also what the iKon settings page edits; both travel as shared pointers
// and are copied by value.
#include <map>
#include <string>

#include "appbase/util/Types.h"
#include "cameras/base/CameraTypes.h"
#include "hardware/instrument/InstrumentNames.h"

struct _IKON_SETTINGS : public _CAMERA_SETTINGS {
  _IKON_SETTINGS() : _CAMERA_SETTINGS(CAMERA_IKON) {}
  ~_IKON_SETTINGS() override = default;
  _IKON_SETTINGS(const _IKON_SETTINGS&) = default;
  _IKON_SETTINGS& operator=(const _IKON_SETTINGS&) = default;

  std::string CameraName;  // "Cam%d" of the camera index
  double TempSetpoint = -80.0;
  double TempSetpointMax = -1.0;
  double TempSetpointMin = -1.0;
  BOOL FlipHorizontal = FALSE;
  BOOL FlipVertical = FALSE;
  int ValidBinning = 0;
  int BitDepth = 0;
  int ParallelSize = 0;  // sensor width (GetDetector x)
  int SerialSize = 0;    // sensor height (GetDetector y)
  int FanSpeed = 0;
  BOOL EnableCooler = TRUE;
  double VerticalShiftSpeed = 0.0;  // stored only
  int VerticalShiftSpeedIndex = -1;
  int VoltageAmplitude = -1;  // stored only
  int OutputAmplifier = 0;    // 0 conventional, the only one an iKon has
  std::string PreAmpGainDefault;
  std::map<int, std::string> PreAmpGains;  // gain index -> display text
  int ReadoutSpeed = -1;
  int ADChannel = -1;
  BOOL UseInternalShutter = TRUE;
  BOOL UseExternalShutter = FALSE;
  int ShutterOpenTime = 45;
  int ShutterCloseTime = 60;
  BOOL DisableBaselineClamp = FALSE;
};

struct _IXON_SETTINGS : public _CAMERA_SETTINGS {
  _IXON_SETTINGS() : _CAMERA_SETTINGS(CAMERA_IXON) {}
  ~_IXON_SETTINGS() override = default;
  _IXON_SETTINGS(const _IXON_SETTINGS&) = default;
  _IXON_SETTINGS& operator=(const _IXON_SETTINGS&) = default;

  std::string CameraName;
  int EMGainDefault = -1;  // the EM gain in use
  int EMGainMax = -1;
  int EMGainMin = -1;
  double TempSetpoint = -55.0;
  double TempSetpointMax = -1.0;
  double TempSetpointMin = -1.0;
  BOOL FlipHorizontal = FALSE;
  BOOL FlipVertical = FALSE;
  int ValidBinning = 0;
  int BitDepth = 0;
  int ParallelSize = 0;
  int SerialSize = 0;
  int FanSpeed = 0;
  BOOL EnableEMGain = TRUE;
  BOOL EnableHighEMGain = FALSE;  // stored only
  BOOL EnableCooler = TRUE;
  double VerticalShiftSpeed = 0.0;
  int VerticalShiftSpeedIndex = -1;
  int VoltageAmplitude = -1;
  std::string PreAmpGainDefault;
  std::map<int, std::string> PreAmpGains;
  int OutputAmplifier = -1;  // 0 electron multiplying, 1 conventional
  int ReadoutSpeed = -1;
  int FrameTransferMode = 0;  // not kept in the project file
  int ADChannel = -1;
  BOOL UseInternalShutter = TRUE;
  BOOL UseExternalShutter = FALSE;
  int ShutterOpenTime = 45;
  int ShutterCloseTime = 60;
  BOOL DisableBaselineClamp = TRUE;
  int BaselineOffset = 400;
};
