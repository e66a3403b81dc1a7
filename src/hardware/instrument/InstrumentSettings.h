#pragma once
// The record that describes the configured instrument, and the instrument
// report that a device assembles; both begin with the same eleven fields.
#include <string>

#include "hardware/serial/ComSettings.h"

struct _INSTRUMENT_INFO {
  std::string FirmwareVersion;
  int NumberOfFilters = 0;
  std::string FilterSize;
  int Shutter = -1;
  int Motor = -1;
  int ProcessingIntelligence = -1;
  int TempController = -1;
  int Model = 0;
  int Type = 0;
  int FilterWheelVersion = 0;
  int ShutterControllerVersion = 0;
  int SupportsReport = 0;  // set once a SmartMotor report was read into this record
  int Camera = -1;         // camera type id the report names; -1 none
};

// The zoom lens controller's block of the Pellor-VF photometer.
struct _ZLC_SETTINGS {
  int MaxSpeed = 255;
  int ZoomInchingSpeed = 50;
  int FocusInchingSpeed = 50;
  int IrisInchingSpeed = 50;
  int InitializationTimeout = 10000;  // ms
  int MoveTimeout = 10000;            // ms
  int FlyingMovement = 200;
  int FocusPosition = 1000;
  _COM_SETTINGS COMSettings;
  std::string ZLCFile;
  double DefaultFoV = -1.0;  // degrees; -1 none
};

struct _INSTRUMENT_SETTINGS {
  std::string FirmwareVersion;
  int NumberOfFilters = 0;
  std::string FilterSize;
  int Shutter = 0;
  int Motor = 0;
  int ProcessingIntelligence = 0;
  int TempController = 0;
  int Model = 0;
  int Type = 0;
  int FilterWheelVersion = 0;
  int ShutterControllerVersion = 0;
  int TemperatureMode = 1;  // "heat"
  int SupportsReport = 0;   // "SupportsIR"
  double TempSetpoint1 = 23.0;
  double TempSetpoint2 = 23.5;
  _COM_SETTINGS InstrumentCOMSettings;
  _COM_SETTINGS TempControllerCOMSettings;
  _ZLC_SETTINGS ZLCSettings;
  int ValidSettings = 0;
};
