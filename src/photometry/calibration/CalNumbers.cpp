#include "photometry/calibration/CalNumbers.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

#include "appbase/util/NumberText.h"

namespace cal_numbers {

namespace {

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// White space and an optional sign; `negative` tells which sign.
size_t SkipSpaceAndSign(std::string_view text, size_t pos, bool& negative) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  return pos;
}

}  // namespace

bool ScanInt(std::string_view text, size_t& pos, int& value) {
  bool negative = false;
  size_t p = SkipSpaceAndSign(text, pos, negative);
  if (p >= text.size() || !IsDigit(text[p])) return false;
  long long v = 0;
  while (p < text.size() && IsDigit(text[p])) {
    v = v * 10 + (text[p] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
    ++p;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  pos = p;
  return true;
}

bool ScanDouble(std::string_view text, size_t& pos, double& value) {
  bool negative = false;
  size_t p = SkipSpaceAndSign(text, pos, negative);
  if (p >= text.size() || text[p] == '+' || text[p] == '-') return false;
  double v = 0.0;
  auto r =
      std::from_chars(text.data() + p, text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return false;
  // Out of range: from_chars leaves v alone; scanf gives +-HUGE_VAL.
  if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
  value = negative ? -v : v;
  pos = static_cast<size_t>(r.ptr - text.data());
  return true;
}

int LeadingInt(const std::string& text) {
  bool negative = false;
  size_t p = SkipSpaceAndSign(text, 0, negative);
  long long v = 0;
  while (p < text.size() && IsDigit(text[p])) {
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (text[p] - '0');
    ++p;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double LeadingDouble(const std::string& text) {
  const double value = number_text::ParseLeadingNumber(text);
  return std::isfinite(value) ? value : 0.0;
}

std::string FormatScientific(double value, int precision, bool upper) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  if (r.ec != std::errc()) return std::string();
  std::string s(buf, r.ptr);
  if (upper)
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace cal_numbers
