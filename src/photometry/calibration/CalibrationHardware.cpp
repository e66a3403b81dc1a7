/*
 * Holds the decisions of the calibration hardware dialog apart from its controls. Field texts,
 * limits, progress steps and the enabling are computed from their arguments alone, while the file
 * check and the radiance read-out touch the disk or the rig. ValidateCalibrationHardware gathers
 * the checks of OK and writes the settings only after the last one has passed.
 */
#include "photometry/calibration/CalibrationHardware.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "appbase/util/NumberText.h"
#include "photometry/calibration/CalNumbers.h"
#include "photometry/calibration/CalibrationPaths.h"
#include "photometry/calibration/ISCalFile.h"
#include "photometry/calibration/IntegratingSphere.h"

CalibrationHardwareEnables CalibrationHardwareEnabling(const CalibrationHardwareState& s) {
  CalibrationHardwareEnables e{};
  const bool S = s.sphere, V = s.attenuatorReady, M = s.attenuatorMoving, P = s.powerSupply,
             L = s.lampOn, B = s.powerSupplyBusy, A = s.ammeter;
  // Finding and connecting are offered only until the attenuator is ready; the moves need it ready
  // and at rest. The position read-out stays enabled during a move.
  e.findAttenuator = S && !V;
  e.connect = S && !V && !M;
  e.attenuatorMoves = S && V && !M;
  e.customPosition = S && V && !M && s.custom;
  e.position = S && V;
  // The supply cannot be changed while its lamp is on or a ramp runs, as the lamp would then be
  // left on a supply no longer selected.
  e.powerSupplyList = S && !L && !B;
  e.lampSettings = S && P && !L && !B;
  e.readouts = S && P;
  e.lampOff = S && P && L && !B;
  e.ammeterAndFile = S;
  e.radiance = S && A;
  return e;
}

std::string VoltageFieldText(std::optional<double> value) {
  return value ? number_text::FormatFixed(*value, 3) : "0.000";
}

std::string CurrentFieldText(std::optional<double> value) {
  // Only the upper end is limited here; a value below the maximum is shown as it is.
  return value ? number_text::FormatFixed(std::min(*value, sphere::kMaxLampAmps), 3) : "0.000";
}

std::string SecondsFieldText(const std::string& text) {
  return text.empty() ? "0" : text;
}

WavelengthField WavelengthFromValue(double value) {
  WavelengthField f;
  f.value = std::clamp(value, kCalWavelengthMin, kCalWavelengthMax);
  // Adding 0.5 before the cut rounds to the nearest tenth, which works because the clamped value
  // is positive: 550.06 gives 5501.1, so 5501, and the text "550.1".
  f.spin = static_cast<int>(f.value * 10 + 0.5);
  f.text = number_text::FormatFixed(f.value, 1);
  return f;
}

std::string WavelengthSpinText(int position) {
  return number_text::FormatFixed(position / 10.0, 1);
}

std::string RadianceText(double radiance) {
  // A negative value marks a failed reading; zero is shown as a real result.
  if (radiance < 0) return "Error Reading Ammeter";
  // micro sign, superscript two and two bullet operators
  return cal_numbers::FormatScientific(radiance, 3, false) +
         " \u03BCW/cm\u00B2 \u2219 sr \u2219 nm";
}

int ClampAperture(int position, int maximum) {
  // std::clamp needs its lower bound not above the upper one, so a negative maximum such as -1 is
  // raised to 0 and the answer is 0.
  return std::clamp(position, 0, std::max(maximum, 0));
}

int StepAttenuatorProgress(int value) {
  // 99 goes to 100 and 100 goes back to 0; a negative start is lifted to 0.
  return value + 1 > kCalProgressMax ? 0 : std::max(value + 1, 0);
}

int StepLampProgress(int value) {
  return std::clamp(value + kLampProgressStep, 0, kCalProgressMax);
}

int LampProgressPeriodMs(int seconds) {
  // A timer needs a period; a ramp of no time still shows its steps.
  return seconds > 0 ? seconds * 100 : 1;
}

std::string CheckSphereCalibrationFile(const std::string& stored) {
  // Checked where the rig's own load finds it: a stored Windows path as its
  // native form.
  const std::string path = calibration_paths::NativePath(stored);
  // The probe comes first because its failure carries the system's reason in errno, which the
  // operator gets to see.
  std::ifstream probe(path);
  if (!probe) return "Couldn't open the calibration file: " + std::string(std::strerror(errno));
  CISCalFile file;
  if (!file.Open(path) || !file.IsValid())
    return "Calibration file is not a valid SphereOptics Cal File!";
  return "";
}

HardwareOk ValidateCalibrationHardware(const CalibrationHardwareForm& form,
                                       CalibrationHardwareChoice& choice, std::string& message) {
  message.clear();
  if (form.lightSource == kCalLightNone) {
    choice.LightSource = kCalLightNone;
    return HardwareOk::Store;
  }
  // Any other light source, not just a missing selection, leaves `choice` alone and stores
  // nothing.
  if (form.lightSource != kCalLightSphereOptics) return HardwareOk::Nothing;
  if (!form.portSelected)
    message = "No Variable Attenutator COM port selected!";
  else if (!form.powerSupply)
    message = "No Power Supply Device selected!";
  else if (form.mode.empty())
    message = "No Power Supply Mode selected!";
  else if (!form.ammeter)
    message = "No Ammeter Device selected!";
  else
    message = CheckSphereCalibrationFile(form.calFilePath);
  // Past this point both optional devices are known to be set, so they can be dereferenced below.
  if (!message.empty()) return HardwareOk::Refused;

  CalibrationHardwareChoice c = choice;
  c.LightSource = kCalLightSphereOptics;
  c.VASettings = form.vaSettings;
  c.VAMaxSteps = form.customMaximum;
  c.PSAddr = form.powerSupply->second;
  c.PSID = form.powerSupply->first;
  c.PSMode = form.mode;
  c.PSVoltage = form.voltage;
  c.PSCurrent = form.current;
  c.PSRamp = form.ramp;
  c.PSStabilize = form.stabilize;
  c.AmmeterAddr = form.ammeter->second;
  c.AmmeterID = form.ammeter->first;
  c.CalFilePath = form.calFilePath;
  // One assignment after all checks, so a refusal never leaves `choice` half written.
  choice = c;
  return HardwareOk::Store;
}

std::string CalculateRadianceText(IIntegratingSphere& rig, int16_t ammeterAddress,
                                  const std::string& calFilePath, double wavelength) {
  rig.SetAmmeterAddress(ammeterAddress);
  if (!rig.LoadCalibrationFile(calFilePath)) {
    // A file that opened but holds no usable table says why.
    CISCalFile file;
    std::string problem;
    if (file.Open(calibration_paths::NativePath(calFilePath)) &&
        !CISCalFile::Validate(file.ReadTable(), &problem))
      return "Cal file refused: " + problem + ".";
    return "Error opening cal file.";
  }
  // The address must be set and the table loaded before this; without a ready ammeter no reading
  // is tried and dashes are shown.
  if (rig.InitAmmeter() != sphere::kAmmeterReady) return "---";
  return RadianceText(rig.ReadRadiance(wavelength));
}
