#pragma once
// The serial-port settings a device keeps in its root collection: the
// collection "serialSettings" with its six children, and its conversion to
// and from the serial layer's _COM_SETTINGS.
#include <string>

#include "devicemanager/settings/Setting.h"
#include "hardware/serial/ComSettings.h"

namespace Settings {

class SerialCollectionSetting : public CollectionSetting {
 public:
  SerialCollectionSetting();

  // The six children at their defaults: port 0, 9600 baud, 8 data bits, no
  // parity, one stop bit, no flow control.
  void InitSettings();
  // Throws what the children throw (a missing child: SettingNotFoundException;
  // a baud text that is no number: std::invalid_argument).
  _COM_SETTINGS GetSerialSettings() const;
  // Stores the record field by field; the first field the children refuse
  // throws, and the fields after it keep their old values.
  void SetSerialSettings(const _COM_SETTINGS& settings);
  // For values a user typed: false with the reason in `error` and nothing
  // changed when any field is refused.
  bool TrySetSerialSettings(const _COM_SETTINGS& settings, std::string& error);
};

// The port enumeration "Port" ("RS232 Port"), without options.
class SerialPortSetting : public EnumSetting {
 public:
  SerialPortSetting();
};

}  // namespace Settings
