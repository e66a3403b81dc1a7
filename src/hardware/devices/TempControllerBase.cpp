/*
 * Tries out serial settings by opening and closing the device, then puts the stored settings back
 * whether or not it opened.
 */
#include "hardware/devices/TempControllerBase.h"

bool CTempControllerBase::TestCOMSettings(const _COM_SETTINGS& settings) {
  const _COM_SETTINGS kept = GetCOMSettings();
  SetCOMSettings(settings);
  bool ok = TestConnection();
  SetCOMSettings(kept);
  return ok;
}

bool CTempControllerBase::TestConnection() {
  bool ok = OpenDevice();
  if (ok) CloseDevice();
  return ok;
}
