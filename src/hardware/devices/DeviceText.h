#pragma once
// Device lines as the log shows them. A device line goes inside quotes in a
// log line, so every byte that could break the line or the quotes' meaning
// (control characters, CR and LF included, and bytes above 126) is written
// as "[0x%02X]": a peer cannot forge log lines with an embedded line end.
#include <string>
#include <string_view>

std::string LogSafeText(std::string_view bytes);

// Splits "key=value" at the first "="; false (key and value empty) when the
// line has none. With `trim` both sides lose their surrounding white space.
bool SplitKeyValue(std::string_view line, std::string& key, std::string& value, bool trim = true);

std::string TrimText(std::string_view text);

// The decimal integer at the start of the text (after white space, with an
// optional sign); false when there is none.
bool ParseLeadingInt(std::string_view text, int& value);
// Like ParseLeadingInt, but the whole text (white space aside) must be the number.
bool ParseWholeInt(std::string_view text, int& value);
