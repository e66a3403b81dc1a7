#pragma once
// The Omega CNi32's side of the wire that needs no port: the 24-bit set-point
// word, the reply forms and the built-in register maps.
#include <map>
#include <string>

// The set-point word: bits 20 to 22 hold the decimal-point code d of the
// reading configuration (its low three bits), bit 23 the sign, and the low
// 20 bits the magnitude times 10 to the power (d - 1), rounded.
//
// False for a value the word cannot hold: one above 2^(19-d) - 1 (the
// controller's own range) or one whose scaled magnitude does not fit the
// 20 bits, which would spill into the decimal-point code.
bool EncodeSetpointWord(double value, unsigned readingConfig, unsigned& word);
double DecodeSetpointWord(unsigned word);

// A reply as a hexadecimal number: optional blanks, at least one digit and
// nothing after the digits but blanks (a line feed left in the line counts
// as a blank). At most eight digits.
bool ParseOmegaHex(const std::string& line, unsigned& value);
// A reading ("*X01") as a decimal number, on the same terms.
bool ParseOmegaReading(const std::string& line, double& value);

// The reply to "*R1F".
enum class BusFormatReply {
  Ignored,   // "*R1F": the controller echoing the command letters
  Prefixed,  // "R1F" followed by the value: replies carry the command letters
  Bare,      // the bare value: replies carry no command letters
  Foreign,   // no answer of this controller (another device on the line)
};
BusFormatReply ParseBusFormatReply(const std::string& line, unsigned& value);

// One register of a configuration.
struct OMEGA_REGISTER {
  int nRegister = 0;
  int nValue = 0;
  int nDigits = 0;  // hexadecimal digits of the value, 1 to 6
  std::string strName;
  bool operator==(const OMEGA_REGISTER&) const = default;
};
using OmegaRegisterMap = std::map<int, OMEGA_REGISTER>;

// The built-in configurations of a filter wheel's controller.
OmegaRegisterMap RtdHeatSettings();
OmegaRegisterMap RtdHeatCoolSettings();
OmegaRegisterMap ThermocoupleHeatSettings();

// "*W%02X" and the value in exactly `digits` hexadecimal digits; empty for
// a digit count outside 1 to 6.
std::string RegisterWriteCommand(int reg, int value, int digits);
// "Setting register 0x%02X (%s) to value 0x%0<digits>X ..."
std::string RegisterProgressText(const OMEGA_REGISTER& entry);
// The value in the entry's digit count (none below 1), as the error box shows it.
std::string RegisterValueText(const OMEGA_REGISTER& entry);
// Whether an entry can be written: a width of 1 to 6 digits and a value that
// fits it (a register that was not read, -1, does not).
bool IsRegisterWritable(const OMEGA_REGISTER& entry);
