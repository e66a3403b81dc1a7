#pragma once
// The text forms of typed values in XML files. Numbers are written and read
// the same way whatever the process locale is (a file written with a
// decimal comma would not read back).
#include <string>

namespace xml_text {

std::string FormatFlag(int value);                     // "TRUE" for exactly 1, else "FALSE"
std::string FormatInt(long long value);                // "%d" / "%ld" / "%lld"
std::string FormatUnsigned(unsigned long long value);  // "%u" / "%lu"
std::string FormatFloat(double value);                 // "%f"
std::string FormatDouble(double value);                // "%e"
std::string FormatBool(bool value);                    // "true" / "false"

// "TRUE"/"FALSE" in any case give 1/0, else the leading decimal integer
// (0 when there is none), clamped to int.
int ParseInt(const std::string& text);
long ParseLong(const std::string& text);
long long ParseInt64(const std::string& text);
unsigned int ParseUnsigned(const std::string& text);
unsigned long ParseUnsignedLong(const std::string& text);
double ParseDouble(const std::string& text);  // leading number, 0 when none

}  // namespace xml_text
