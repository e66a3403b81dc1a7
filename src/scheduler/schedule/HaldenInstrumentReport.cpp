/*
 * Translates the text values of a key=value report into numbers and table indices. Each device has
 * a test and a getter that look up the same key afresh, the test returning whether the table knows
 * it and the getter its index. A getter's 0 alone does not prove that the key was known, so ask
 * the test first.
 */
#include "scheduler/schedule/HaldenInstrumentReport.h"

#include <cstdlib>

#include "hardware/instrument/InstrumentNames.h"

namespace {

// The index a table gives the key, and whether it knows it.
template <class Lookup>
std::pair<bool, int> Look(Lookup lookup, const std::string& key) {
  int index = 0;
  bool known = lookup(key, index);
  // Whatever a failed lookup leaves in index is replaced by 0.
  return {known, known ? index : 0};
}

}  // namespace

int CHaldenInstrumentReport::GetNumberOfFilters() const {
  // strtol stops at the first character that is no digit, so "5x" gives 5.
  return static_cast<int>(std::strtol(GetValue("nof").c_str(), nullptr, 10));
}

BOOL CHaldenInstrumentReport::IsMotorValid() const {
  return Look(MotorKeyToIndex, GetValue("mot")).first;
}
int CHaldenInstrumentReport::GetMotor() const {
  return Look(MotorKeyToIndex, GetValue("mot")).second;
}
BOOL CHaldenInstrumentReport::IsTempControllerValid() const {
  return Look(TempControllerKeyToIndex, GetValue("tmp")).first;
}
int CHaldenInstrumentReport::GetTempController() const {
  return Look(TempControllerKeyToIndex, GetValue("tmp")).second;
}
BOOL CHaldenInstrumentReport::IsCameraValid() const {
  return Look(CameraTypeKeyToType, GetValue("cam")).first;
}
int CHaldenInstrumentReport::GetCameraType() const {
  return Look(CameraTypeKeyToType, GetValue("cam")).second;
}
BOOL CHaldenInstrumentReport::IsShutterValid() const {
  return Look(ShutterKeyToIndex, GetValue("sht")).first;
}
int CHaldenInstrumentReport::GetShutter() const {
  return Look(ShutterKeyToIndex, GetValue("sht")).second;
}

BOOL CHaldenInstrumentReport::IsValid() {
  return HasFilters() && IsMotorValid() && IsTempControllerValid() && IsCameraValid() &&
         IsShutterValid();
}
