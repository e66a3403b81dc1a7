#pragma once
// Number texts of the calibration files, read and written the same way
// whatever the process locale is.
#include <string>
#include <string_view>

namespace cal_numbers {

// "%d" of scanf: white space, an optional sign and at least one digit, in
// int range. On success `pos` moves past the number.
bool ScanInt(std::string_view text, size_t& pos, int& value);
// "%lf" of scanf: white space, an optional sign and a decimal number.
bool ScanDouble(std::string_view text, size_t& pos, double& value);

// The leading integer of a text (white space, optional sign, digits); 0
// when there are no digits, clamped to int when it does not fit.
int LeadingInt(const std::string& text);
// The leading decimal number of a text; 0 when the text does not begin with
// one (also for "inf" and "nan").
double LeadingDouble(const std::string& text);

// printf's "%.<precision>e" (or "%.<precision>E" when `upper`).
std::string FormatScientific(double value, int precision, bool upper);

}  // namespace cal_numbers
