#pragma once
// The two text forms of a number.
//
// Files (project file, settings store, logs, data files) hold one form
// whatever the process or user locale is: "." before the decimals, "-" for
// negative values, no grouping. A file written in a decimal-comma locale
// would otherwise not read back.
//
// What a person types into an edit follows that person's locale. The
// caller passes the locale's separators (a Qt edit passes QLocale's), so
// this code needs no locale of its own and is the same for every edit.
#include <optional>
#include <string>
#include <string_view>

namespace number_text {

// ---- File form ----------------------------------------------------------

// "%.*f" in the C locale: FormatFixed(52.5, 2) is "52.50". Values that
// are not finite give "inf", "-inf" or "nan".
std::string FormatFixed(double value, int decimals);

// The whole text, blanks around it allowed, must be one number: an
// optional sign, digits with an optional "." and decimals, an optional
// exponent. Anything else (empty, "52,5", "12abc", a value too large for a
// double, "nan") gives no value.
std::optional<double> ParseNumber(std::string_view text);

// Whole text, blanks around it allowed, an optional sign and decimal
// digits only, within the range of long long.
std::optional<long long> ParseInteger(std::string_view text);

// The C library's reading of older files: the number at the start of the
// text (after blanks), whatever follows it; 0 when the text starts with no
// number. Always the file form, never the locale's.
double ParseLeadingNumber(std::string_view text);

// ---- What a person types --------------------------------------------------

// A number typed by a person. `decimalSeparator` and `groupSeparator` are
// the user's locale texts (either may be several bytes of UTF-8; an empty
// group separator admits no grouping). A sign may lead: `minusSign`, "-"
// or "+". Group separators may stand only between digits before the
// decimal separator, each followed by exactly three digits. A text without
// the user's decimal separator may use "." for it, as the file form does:
// in a locale with "," decimals and "." groups "52.5" is 52.5, never 525,
// and "5.500", which reads either way, is refused. No exponent. Blanks
// around the number are allowed. Gives no value for anything else, so a
// caller can say the entry is not a number instead of silently scaling it.
std::optional<double> ParseUserNumber(std::string_view text, std::string_view decimalSeparator,
                                      std::string_view groupSeparator,
                                      std::string_view minusSign = "-");

// The text an edit shows for a value: FormatFixed with the user's decimal
// separator and minus sign, no grouping, so that ParseUserNumber reads it
// back.
std::string FormatUserNumber(double value, int decimals, std::string_view decimalSeparator,
                             std::string_view minusSign = "-");

// A text written with file-form numbers ("Latitude: 52.000\xC2\xB0") as a
// person reads it: each "." between two digits becomes the user's decimal
// separator; every other character stays.
std::string ToUserForm(std::string_view fileFormText, std::string_view decimalSeparator);

}  // namespace number_text
