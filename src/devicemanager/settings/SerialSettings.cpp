#include "devicemanager/settings/SerialSettings.h"

#include <cctype>
#include <climits>
#include <stdexcept>

#include "appbase/util/CustomException.h"
#include "devicemanager/settings/SettingExceptions.h"

namespace Settings {

namespace {

// std::stoi as the baud texts were converted: leading blanks, a sign, the
// digits up to the first other character.
int ToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
    throw std::invalid_argument("invalid stoi argument");
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1)
      throw std::out_of_range("stoi argument out of range");
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) throw std::out_of_range("stoi argument out of range");
  return static_cast<int>(value);
}

// The child of that name as the kind it must be; a child of another kind
// counts as missing.
template <typename T>
std::shared_ptr<T> Child(const CollectionSetting& c, const std::string& name) {
  auto child = std::dynamic_pointer_cast<T>(c.GetSetting(name));
  if (!child) throw Exceptions::SettingNotFoundException(name);
  return child;
}

}  // namespace

SerialCollectionSetting::SerialCollectionSetting() : CollectionSetting("serialSettings", "") {
  InitSettings();
}

void SerialCollectionSetting::InitSettings() {
  Clear();
  AddSetting(std::make_shared<IntSetting>("port", "COM port of device.", 0, 0, 0, 256));
  AddSetting(std::make_shared<EnumSetting>("baud", "Baud rate of device.", 2, 2,
                                           EnumSetting::Values{{0, "300"},
                                                               {1, "2400"},
                                                               {2, "9600"},
                                                               {3, "14400"},
                                                               {4, "19200"},
                                                               {5, "28800"},
                                                               {6, "38400"},
                                                               {7, "57600"},
                                                               {8, "152000"}}));
  AddSetting(std::make_shared<EnumSetting>("dataBits", "Number of data bits", 8, 8,
                                           EnumSetting::Values{{7, "7"}, {8, "8"}}));
  AddSetting(std::make_shared<EnumSetting>(
      "parity", "Data Parity", 0, 0, EnumSetting::Values{{0, "None"}, {1, "Odd"}, {2, "Even"}}));
  AddSetting(std::make_shared<EnumSetting>("stopBits", "Number of stop bits.", 0, 0,
                                           EnumSetting::Values{{0, "1"}, {1, "1.5"}, {2, "2"}}));
  AddSetting(std::make_shared<EnumSetting>(
      "flowControl", "Flow Control", 0, 0,
      EnumSetting::Values{{0, "None"}, {1, "Xon/Xoff"}, {2, "RTS/CTS"}}));
}

_COM_SETTINGS SerialCollectionSetting::GetSerialSettings() const {
  _COM_SETTINGS s;
  s.port = Child<IntSetting>(*this, "port")->GetValue();
  s.baud = ToInt(Child<EnumSetting>(*this, "baud")->GetValue());
  s.dataBits = Child<EnumSetting>(*this, "dataBits")->GetIndex();
  s.parity = Child<EnumSetting>(*this, "parity")->GetIndex();
  s.stopBits = Child<EnumSetting>(*this, "stopBits")->GetIndex();
  s.flowControl = Child<EnumSetting>(*this, "flowControl")->GetIndex();
  return s;
}

void SerialCollectionSetting::SetSerialSettings(const _COM_SETTINGS& settings) {
  Child<IntSetting>(*this, "port")->SetValue(settings.port);
  Child<EnumSetting>(*this, "baud")->SetValue(std::to_string(static_cast<unsigned>(settings.baud)));
  Child<EnumSetting>(*this, "dataBits")
      ->SetValue(std::to_string(static_cast<unsigned>(settings.dataBits)));
  Child<EnumSetting>(*this, "parity")->SetIndex(settings.parity);
  Child<EnumSetting>(*this, "stopBits")->SetIndex(settings.stopBits);
  Child<EnumSetting>(*this, "flowControl")->SetIndex(settings.flowControl);
}

bool SerialCollectionSetting::TrySetSerialSettings(const _COM_SETTINGS& settings,
                                                   std::string& error) {
  // Tried on a copy first, so that a refused field changes nothing here.
  auto trial = std::make_shared<SerialCollectionSetting>();
  try {
    for (const auto& [name, child] : GetChildren()) trial->AddSetting(child->Clone());
    trial->SetSerialSettings(settings);
    SetSerialSettings(settings);
  } catch (const Utilities::CustomException& e) {
    error = e.what();
    return false;
  }
  return true;
}

SerialPortSetting::SerialPortSetting() : EnumSetting("Port", "RS232 Port", -1, -1, {}) {}

}  // namespace Settings
