#pragma once
// The Omega settings file: the 37 configuration registers of a CNi32
// controller as text, one "0x%02X\t0x<value>\t<name>" line each between a
// header and "End of file", with CR LF line ends.
#include <map>
#include <string>

#include "hardware/devices/OmegaProtocol.h"

// The value a register gets when it could not be read.
inline constexpr int kRegisterNotRead = -1;

// The registers the file holds, with their widths and names.
const OmegaRegisterMap& OmegaRegisterTable();

// The file's bytes for the values read (register -> value; kRegisterNotRead
// or a missing register is written as FFFFFFFF).
std::string FormatOmegaSettingsFile(const std::map<int, int>& values);

// Reads a file's text into `map` (emptied first): every line that begins
// with "0x" and holds a second "0x" gives the register before it and the
// value from it, with the width and name of the register table (width 0 and
// no name for a register the table lacks). A later line for a register
// replaces an earlier one. A value of more than eight hex digits reads as
// FFFFFFFF.
void ParseOmegaSettings(const std::string& text, OmegaRegisterMap& map);
// The same from a file; false when it cannot be read.
bool ReadOmegaSettingsFile(const std::string& path, OmegaRegisterMap& map);
