#pragma once
// The calibration settings of the application as the calibration hardware
// dialog edits them, and back after its OK.
#include "app/AppSettings.h"
#include "photometry/calibration/CalibrationHardware.h"

// The attenuator's port settings of the "VA..." values.
_COM_SETTINGS AttenuatorComSettings(const APP_SETTINGS& settings);
CalibrationHardwareChoice CalibrationChoiceFromSettings(const APP_SETTINGS& settings);
void ApplyCalibrationChoice(APP_SETTINGS& settings, const CalibrationHardwareChoice& choice);
