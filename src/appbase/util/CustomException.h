#pragma once
// Base of the exceptions of the device manager and its settings framework.
#include <exception>
#include <string>

namespace Utilities {

class CustomException : public std::exception {
 public:
  CustomException() = default;
  ~CustomException() override = default;
  const char* what() const noexcept override { return m_message.c_str(); }

 protected:
  std::string m_message;
};

}  // namespace Utilities
