#pragma once
// The settings of one serial port as the project file, the settings dialogs
// and the devices keep them, with the name tables and text conversions.
#include <cstdint>
#include <string>

// One port's settings, copied by value. The flow-control choice is stored,
// saved and shown, but every port runs without flow control.
struct _COM_SETTINGS {
  int32_t nPort = 0;         // COM port number (1 for COM1)
  int32_t nBaud = 9600;      // bits per second
  int32_t nDataBits = 8;     // 5 to 8
  int32_t nParity = 0;       // index: 0 "None", 1 "Odd", 2 "Even"
  int32_t nStopBits = 0;     // index: 0 "1", 1 "1.5", 2 "2"
  int32_t nFlowControl = 0;  // index: 0 "None", 1 "Xon/Xoff", 2 "RTS/CTS"

  bool operator==(const _COM_SETTINGS&) const = default;
};

// The defaults: COM1, 9600 baud, 8 data bits, no parity, one stop bit, no
// flow control.
void InitCOMSettings(_COM_SETTINGS& settings);
_COM_SETTINGS DefaultCOMSettings();

// The name tables.
inline constexpr const char* kFlowControlNames[] = {"None", "Xon/Xoff", "RTS/CTS"};
inline constexpr const char* kParityNames[] = {"None", "Odd", "Even"};
inline constexpr const char* kStopBitsNames[] = {"1", "1.5", "2"};
inline constexpr char kParityLetters[] = {'n', 'o', 'e'};

// Name to index: exact, case-sensitive. Not found: false and index 0.
bool ParityNameToIndex(const std::string& name, int& index);
bool StopBitsNameToIndex(const std::string& name, int& index);
bool FlowControlNameToIndex(const std::string& name, int& index);

// Index to name: 0 to 2 give the name and true; a larger index gives the
// first name and false; a negative index gives false and leaves `name` as it
// was.
bool ParityIndexToName(int index, std::string& name);
bool StopBitsIndexToName(int index, std::string& name);
bool FlowControlIndexToName(int index, std::string& name);

// Parity index to its letter for the line configuration ("n", "o", "e";
// out of range: 'n' and false), and back (not found: 0 and false).
bool ParityIndexToLetter(int index, char& letter);
bool ParityLetterToIndex(char letter, int& index);

// The six texts the settings dialogs show.
struct COM_SETTINGS_TEXT {
  std::string port;         // "COM7"
  std::string baud;         // "9600"
  std::string dataBits;     // "8"
  std::string parity;       // "None"
  std::string stopBits;     // "1"
  std::string flowControl;  // "None"
};

// The port is the decimal number after the first three characters of the
// port text ("COM7" gives 7); baud and data bits are decimal numbers (0 when
// the text is not one); a name not in its table gives index 0.
_COM_SETTINGS ParseCOMSettings(const std::string& port, const std::string& baud,
                               const std::string& dataBits, const std::string& parity,
                               const std::string& stopBits, const std::string& flowControl);
_COM_SETTINGS ParseCOMSettings(const COM_SETTINGS_TEXT& text);

// "COM%d", "%d", "%d" and the three names (an index above 2: the first name;
// a negative index leaves that text as it was).
void COMSettingsToText(const _COM_SETTINGS& settings, COM_SETTINGS_TEXT& text);
