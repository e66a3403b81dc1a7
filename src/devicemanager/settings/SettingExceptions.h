#pragma once
// The errors of the typed settings. Each composes its message once, when it
// is built.
#include <map>
#include <string>

#include "appbase/util/CustomException.h"

namespace Settings {

namespace Exceptions {

class SettingNotFoundException : public Utilities::CustomException {
 public:
  explicit SettingNotFoundException(const std::string& name);
};

class IntOutOfRangeException : public Utilities::CustomException {
 public:
  IntOutOfRangeException(int value, int minimum, int maximum);
};

class InvalidIndexException : public Utilities::CustomException {
 public:
  InvalidIndexException(int index, const std::map<int, std::string>& values);
};

class InvalidValueException : public Utilities::CustomException {
 public:
  InvalidValueException(const std::string& text, const std::map<int, std::string>& values);
};

class NotACollectionSettingException : public Utilities::CustomException {
 public:
  explicit NotACollectionSettingException(int type);
};

// "[0,None],[1,Odd],[2,Even]": every option in ascending index order.
std::string FormatOptions(const std::map<int, std::string>& values);

}  // namespace Exceptions
}  // namespace Settings
