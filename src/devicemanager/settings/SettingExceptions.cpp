/*
 * Composes the message texts of the settings errors from the values handed to the constructors;
 * the two enum errors list the permitted options through FormatOptions.
 */
#include "devicemanager/settings/SettingExceptions.h"

#include "devicemanager/settings/Setting.h"

namespace Settings::Exceptions {

std::string FormatOptions(const std::map<int, std::string>& values) {
  std::string text;
  for (const auto& [index, option] : values) {
    // Each option adds at least its brackets, so empty text means that this is the first one. An
    // empty map gives an empty string, and the enum messages then end in "[]".
    if (!text.empty()) text += ",";
    text += "[" + std::to_string(index) + "," + option + "]";
  }
  return text;
}

SettingNotFoundException::SettingNotFoundException(const std::string& name) {
  m_message = "Setting not found in collection [name=" + name + "]";
}

IntOutOfRangeException::IntOutOfRangeException(int value, int minimum, int maximum) {
  m_message = "Integer value " + std::to_string(value) + " out of range [" +
              std::to_string(minimum) + "," + std::to_string(maximum) + "]";
}

InvalidIndexException::InvalidIndexException(int index, const std::map<int, std::string>& values) {
  // FormatOptions brackets each option itself, so the list appears in double brackets: "enum
  // [[0,RISE+FALL],[1,RISE]]".
  m_message =
      "Index " + std::to_string(index) + " is not valid for enum [" + FormatOptions(values) + "]";
}

InvalidValueException::InvalidValueException(const std::string& text,
                                             const std::map<int, std::string>& values) {
  m_message = "Value \"" + text + "\" is not valid value for enum [" + FormatOptions(values) + "]";
}

NotACollectionSettingException::NotACollectionSettingException(int type) {
  m_message = std::string("Setting is not a CollectionSetting [type=") + GetTypeName(type) + "]";
}

}  // namespace Settings::Exceptions
