#pragma once
// The drivers' own settings records among the records the instrument hands
// around.
#include "cameras/base/CameraTypes.h"

// `record` as the driver's record type T when it is of camera type `type`;
// null for no record, another camera type or another record type.
template <class T>
T* SettingsOfType(_CAMERA_SETTINGS* record, int type) {
  if (!record || record->CameraType != type) return nullptr;
  return dynamic_cast<T*>(record);
}
