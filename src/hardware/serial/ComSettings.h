#pragma once
// One serial port's settings as the project file, the settings store, the
// settings dialogs and the devices keep them, with the name tables of the
// parity, stop-bit and flow-control choices and the text conversions.
#include <string>
#include <vector>

// Copied by value. The flow-control choice is stored, saved and shown, but
// every port runs without flow control.
struct _COM_SETTINGS {
  int port = 1;         // COM port number (1 for COM1)
  int baud = 9600;      // bits per second
  int dataBits = 8;     // 5 to 8
  int parity = 0;       // 0 "None", 1 "Odd", 2 "Even"
  int stopBits = 0;     // 0 "1", 1 "1.5", 2 "2"
  int flowControl = 0;  // 0 "None", 1 "Xon/Xoff", 2 "RTS/CTS"; stored, never used to open
  bool operator==(const _COM_SETTINGS&) const = default;
};

// Port 1, 9600 baud, 8 data bits, no parity, one stop bit, no flow control.
void InitCOMSettings(_COM_SETTINGS& settings);

// The name tables, in index order.
const std::vector<std::string>& ParityNames();
const std::vector<std::string>& StopBitsNames();
const std::vector<std::string>& FlowControlNames();

// The name of an index: 0 to 2 give the name and true; a larger index gives
// the first name ("None" or "1") and false; a negative index gives false and
// leaves the text unchanged.
bool ParityIndexToName(int index, std::string& name);
bool StopBitsIndexToName(int index, std::string& name);
bool FlowControlIndexToName(int index, std::string& name);
// The index of a name (exact, case-sensitive): true and the index; not
// found: false and index 0.
bool ParityNameToIndex(const std::string& name, int& index);
bool StopBitsNameToIndex(const std::string& name, int& index);
bool FlowControlNameToIndex(const std::string& name, int& index);
// The same, answering -1 when the name is not in the table.
int ParityNameToIndex(const std::string& name);
int StopBitsNameToIndex(const std::string& name);
int FlowControlNameToIndex(const std::string& name);

// The parity index as the letter of the line configuration ("n", "o", "e";
// out of range: 'n' and false), and back (not found: 0 and false).
bool ParityIndexToLetter(int index, char& letter);
bool ParityLetterToIndex(char letter, int& index);

// The port number of a port text: the decimal number after its first three
// characters ("COM7" gives 7, "COM12" 12); 0 when there is none.
int PortNumberFromText(const std::string& text);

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
