#include "appbase/xml/XmlText.h"

#include "appbase/util/NumberText.h"

#include <strings.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace xml_text {

std::string FormatFlag(int value) {
  return value == 1 ? "TRUE" : "FALSE";
}

std::string FormatInt(long long value) {
  return std::to_string(value);
}

std::string FormatUnsigned(unsigned long long value) {
  return std::to_string(value);
}

static std::string FormatScientific(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 6);
  if (r.ec != std::errc()) return "0";
  std::string s(buf, r.ptr);
  // printf writes at least two exponent digits, as to_chars does; keep
  // the forms identical in any case.
  size_t e = s.find('e');
  if (e != std::string::npos && s.size() - e == 3) s.insert(e + 2, "0");
  return s;
}

std::string FormatFloat(double value) {
  return number_text::FormatFixed(value, 6);
}

std::string FormatDouble(double value) {
  return FormatScientific(value);
}

std::string FormatBool(bool value) {
  return value ? "true" : "false";
}

int ParseInt(const std::string& text) {
  if (strcasecmp(text.c_str(), "TRUE") == 0) return 1;
  if (strcasecmp(text.c_str(), "FALSE") == 0) return 0;
  long long v = ParseInt64(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

long ParseLong(const std::string& text) {
  return std::strtol(text.c_str(), nullptr, 10);
}

long long ParseInt64(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

unsigned int ParseUnsigned(const std::string& text) {
  unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  return v > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(v);
}

unsigned long ParseUnsignedLong(const std::string& text) {
  return std::strtoul(text.c_str(), nullptr, 10);
}

double ParseDouble(const std::string& text) {
  return number_text::ParseLeadingNumber(text);
}

}  // namespace xml_text
