/*
 * Copies the calibration part of the settings record, field by field, into the value the hardware
 * dialog edits, and back after its OK. The two directions mirror each other: a field carried only
 * one way would lose its edit or never reach the dialog. Values are neither checked nor saved to
 * the settings store here.
 */
#include "app/CalibrationChoice.h"

_COM_SETTINGS AttenuatorComSettings(const APP_SETTINGS& s) {
  _COM_SETTINGS c;
  c.port = s.VAPort;
  c.baud = s.VABaud;
  c.dataBits = s.VADataBits;
  c.parity = s.VAParity;
  c.stopBits = s.VAStopBits;
  c.flowControl = s.VAFlowCtrl;
  return c;
}

CalibrationHardwareChoice CalibrationChoiceFromSettings(const APP_SETTINGS& s) {
  CalibrationHardwareChoice c;
  c.LightSource = s.LightSource;
  c.VASettings = AttenuatorComSettings(s);
  c.VAMaxSteps = s.VAMaxSteps;
  c.PSAddr = s.PSAddr;
  c.PSID = s.PSID;
  c.PSMode = s.PSMode;
  c.PSVoltage = s.PSVoltage;
  c.PSCurrent = s.PSCurrent;
  c.PSRamp = s.PSRamp;
  c.PSStabilize = s.PSStabilize;
  c.AmmeterAddr = s.AmmeterAddr;
  c.AmmeterID = s.AmmeterID;
  c.CalFilePath = s.CalFilePath;
  return c;
}

// Overwrites the hardware fields only; the rest of the record, such as CalibFlag and
// CalibrationMode, stays as it was.
void ApplyCalibrationChoice(APP_SETTINGS& s, const CalibrationHardwareChoice& c) {
  s.LightSource = c.LightSource;
  s.VAPort = c.VASettings.port;
  s.VABaud = c.VASettings.baud;
  s.VADataBits = c.VASettings.dataBits;
  s.VAParity = c.VASettings.parity;
  s.VAStopBits = c.VASettings.stopBits;
  s.VAFlowCtrl = c.VASettings.flowControl;
  s.VAMaxSteps = c.VAMaxSteps;
  s.PSAddr = c.PSAddr;
  s.PSID = c.PSID;
  s.PSMode = c.PSMode;
  s.PSVoltage = c.PSVoltage;
  s.PSCurrent = c.PSCurrent;
  s.PSRamp = c.PSRamp;
  s.PSStabilize = c.PSStabilize;
  s.AmmeterAddr = c.AmmeterAddr;
  s.AmmeterID = c.AmmeterID;
  s.CalFilePath = c.CalFilePath;
}
