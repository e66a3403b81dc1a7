#pragma once
// What the calibration hardware dialog decides: which of its controls are
// enabled, how its fields are clamped and shown, and OK's checks, which store
// every choice or none.
#include <cstdint>
#include <optional>
#include <string>

#include "hardware/serial/ComSettings.h"

// Light-source radio ids, as the settings keep them.
inline constexpr int kCalLightSphereOptics = 1189;
inline constexpr int kCalLightOther = 1190;
inline constexpr int kCalLightNone = 1222;

inline constexpr double kCalWavelengthMin = 300.0;
inline constexpr double kCalWavelengthMax = 900.0;
inline constexpr int kCalWavelengthSpinMin = 3000;  // tenths of a nanometre
inline constexpr int kCalWavelengthSpinMax = 9000;
inline constexpr double kCalWavelengthStart = 550.0;

// The bench settings the dialog edits.
struct CalibrationHardwareChoice {
  int LightSource = kCalLightSphereOptics;
  _COM_SETTINGS VASettings;
  int VAMaxSteps = -1;
  int16_t PSAddr = -1;
  std::string PSID;
  std::string PSMode;
  double PSVoltage = 0.0;
  double PSCurrent = 0.0;
  int PSRamp = 0;
  int PSStabilize = 0;
  int16_t AmmeterAddr = -1;
  std::string AmmeterID;
  std::string CalFilePath;
};

// The state the enabling follows.
struct CalibrationHardwareState {
  bool sphere = false;            // "SphereOptics IS" selected
  bool attenuatorReady = false;   // initialised
  bool attenuatorMoving = false;  // a set-aperture job runs
  bool powerSupply = false;       // a power supply device selected
  bool lampOn = false;
  bool powerSupplyBusy = false;  // a ramp job runs
  bool ammeter = false;          // an ammeter selected
  bool custom = false;           // "Custom" aperture selected
};

struct CalibrationHardwareEnables {
  bool findAttenuator;   // "Auto Detect VA", "Test Connection", the port list, "Advanced ..."
  bool connect;          // "Connect to VA"
  bool attenuatorMoves;  // "Disconnect from VA", the aperture radios, "Set Aperture"
  bool customPosition;   // the custom position edit and its spin
  bool position;         // the position read-out
  bool powerSupplyList;
  bool lampSettings;  // mode, voltage, current, ramp, stabilize, "ON"
  bool readouts;      // voltage and current read-outs
  bool lampOff;       // "OFF"
  bool ammeterAndFile;
  bool radiance;  // wavelength, its spin, the read-out, "Calculate"
};

CalibrationHardwareEnables CalibrationHardwareEnabling(const CalibrationHardwareState& s);

// The voltage field after editing: "0.000" when empty, else "%.3f".
std::string VoltageFieldText(std::optional<double> value);
// The current field after editing: as the voltage, limited to 0.833 A.
std::string CurrentFieldText(std::optional<double> value);
// The ramp and stabilize fields after editing: "0" when empty.
std::string SecondsFieldText(const std::string& text);

// The wavelength field after editing: limited to 300 .. 900 nm, shown
// "%.1f", with the spin position in tenths.
struct WavelengthField {
  double value;
  int spin;
  std::string text;
};
WavelengthField WavelengthFromValue(double value);
// The text a spin position shows.
std::string WavelengthSpinText(int position);
// The radiance read-out: "Error Reading Ammeter" for a negative value.
std::string RadianceText(double radiance);
// The custom position, limited to 0 .. maximum.
int ClampAperture(int position, int maximum);

// The two progress bars, both 0 .. 100. While the attenuator moves (a move
// has no known length) its bar steps by 1 every 25 ms and starts over past
// the end; it shows 100 when the move is over. The lamp bar steps by 10
// every tenth of the ramp (and stabilize) time and stops at 100.
inline constexpr int kCalProgressMax = 100;
inline constexpr int kAttenuatorProgressPeriodMs = 25;
inline constexpr int kLampProgressStep = 10;
int StepAttenuatorProgress(int value);
int StepLampProgress(int value);
// The lamp bar's period for a ramp of `seconds` in all.
int LampProgressPeriodMs(int seconds);

// What OK sees in the dialog.
struct CalibrationHardwareForm {
  int lightSource = 0;  // 0 when no radio is selected
  bool portSelected = false;
  _COM_SETTINGS vaSettings;
  int customMaximum = 0;  // the custom spin's upper end
  std::optional<std::pair<std::string, int16_t>> powerSupply;
  std::string mode;  // empty when none selected
  double voltage = 0.0, current = 0.0;
  int ramp = 0, stabilize = 0;
  std::optional<std::pair<std::string, int16_t>> ammeter;
  std::string calFilePath;
};

enum class HardwareOk {
  Store,    // `choice` holds everything; close (after the lamp is off)
  Nothing,  // no radio selected: nothing happens
  Refused,  // `message` says why; nothing is stored
};

// OK's checks in their order. Only when all pass is `choice` written, so a
// refused OK followed by Cancel leaves the settings as they were. With
// "None" only the light source changes.
HardwareOk ValidateCalibrationHardware(const CalibrationHardwareForm& form,
                                       CalibrationHardwareChoice& choice, std::string& message);

// The sphere file's check: empty when it opens and is a valid SphereOptics
// calibration file, else the message for the operator.
std::string CheckSphereCalibrationFile(const std::string& path);

// The radiance read-out's text for a wavelength: loads the sphere file and
// reads the ammeter through the rig.
class IIntegratingSphere;
std::string CalculateRadianceText(IIntegratingSphere& rig, int16_t ammeterAddress,
                                  const std::string& calFilePath, double wavelength);
