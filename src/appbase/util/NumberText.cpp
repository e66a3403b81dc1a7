#include "appbase/util/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace number_text {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Locales that group with a no-break space: people type a plain one.
bool SpaceLike(std::string_view separator) {
  return separator == "\xC2\xA0" || separator == "\xE2\x80\xAF";
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (prefix.empty() || text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// from_chars takes no sign of its own beyond "-", and accepts "inf" and
// "nan"; the file form takes "+" too and only finite values.
std::optional<double> ParseCanonical(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) return std::nullopt;
  double value = 0.0;
  auto r =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return negative ? -value : value;
}

std::optional<double> ParseInUserForm(std::string_view text, std::string_view decimalSeparator,
                                      std::string_view groupSeparator, std::string_view minusSign) {
  // A locale cannot group with its decimal separator; treat it as none.
  if (groupSeparator == decimalSeparator) groupSeparator = {};
  text = Trim(text);

  std::string canonical;
  if (TakePrefix(text, minusSign) || TakePrefix(text, "-")) {
    canonical += '-';
  } else {
    TakePrefix(text, "+");
  }

  // Whole part with optional grouping.
  size_t wholeDigits = 0;  // all digits before the decimal separator
  size_t groupDigits = 0;  // digits since the last group separator
  bool grouped = false;
  while (!text.empty()) {
    if (IsDigit(text.front())) {
      canonical += text.front();
      text.remove_prefix(1);
      ++wholeDigits;
      ++groupDigits;
      continue;
    }
    std::string_view rest = text;
    if (TakePrefix(rest, groupSeparator) || (SpaceLike(groupSeparator) && TakePrefix(rest, " "))) {
      // Between digits only, and the group before it complete.
      bool firstGroupOk = !grouped && groupDigits >= 1 && groupDigits <= 3;
      bool laterGroupOk = grouped && groupDigits == 3;
      if (!(firstGroupOk || laterGroupOk) || rest.empty() || !IsDigit(rest.front()))
        return std::nullopt;
      grouped = true;
      groupDigits = 0;
      text = rest;
      continue;
    }
    break;
  }
  if (grouped && groupDigits != 3) return std::nullopt;

  size_t fractionDigits = 0;
  if (TakePrefix(text, decimalSeparator)) {
    canonical += '.';
    while (!text.empty() && IsDigit(text.front())) {
      canonical += text.front();
      text.remove_prefix(1);
      ++fractionDigits;
    }
  }
  if (!text.empty() || wholeDigits + fractionDigits == 0) return std::nullopt;
  return ParseCanonical(canonical);
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 60);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::optional<double> ParseNumber(std::string_view text) {
  return ParseCanonical(Trim(text));
}

std::optional<long long> ParseInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !IsDigit(text.front())) return std::nullopt;
  // Read the magnitude unsigned so that the most negative value fits.
  unsigned long long magnitude = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  constexpr unsigned long long kMax = 9223372036854775807ULL;
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  if (negative)
    return magnitude == kMax + 1 ? (-static_cast<long long>(kMax) - 1)
                                 : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

double ParseLeadingNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) return 0.0;
  double value = 0.0;
  auto r =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return 0.0;
  return negative ? -value : value;
}

std::optional<double> ParseUserNumber(std::string_view text, std::string_view decimalSeparator,
                                      std::string_view groupSeparator, std::string_view minusSign) {
  if (decimalSeparator.empty()) decimalSeparator = ".";
  // Without the user's separator a "." is the file form's decimal point,
  // unless the text also reads as the user's grouping ("5.500" in a locale
  // that groups with "."): that one could be meant either way.
  if (decimalSeparator != "." && text.find(decimalSeparator) == std::string_view::npos &&
      text.find('.') != std::string_view::npos) {
    const auto pointForm = ParseInUserForm(text, ".", {}, minusSign);
    const auto userForm = ParseInUserForm(text, decimalSeparator, groupSeparator, minusSign);
    if (pointForm && userForm) return std::nullopt;
    return pointForm ? pointForm : userForm;
  }
  return ParseInUserForm(text, decimalSeparator, groupSeparator, minusSign);
}

std::string FormatUserNumber(double value, int decimals, std::string_view decimalSeparator,
                             std::string_view minusSign) {
  std::string fixed = FormatFixed(value, decimals);
  std::string out;
  out.reserve(fixed.size() + 8);
  for (char c : fixed) {
    if (c == '.' && !decimalSeparator.empty()) {
      out += decimalSeparator;
    } else if (c == '-' && !minusSign.empty()) {
      out += minusSign;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ToUserForm(std::string_view fileFormText, std::string_view decimalSeparator) {
  std::string out;
  out.reserve(fileFormText.size() + 8);
  for (size_t i = 0; i < fileFormText.size(); ++i) {
    const char c = fileFormText[i];
    if (c == '.' && i > 0 && i + 1 < fileFormText.size() && IsDigit(fileFormText[i - 1]) &&
        IsDigit(fileFormText[i + 1]))
      out += decimalSeparator;
    else
      out += c;
  }
  return out;
}

}  // namespace number_text
