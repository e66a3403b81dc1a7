#pragma once
// printf-style formatting into a std::string of whatever length it needs.
#include <cstdarg>
#include <string>

namespace text_format {

std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace text_format
