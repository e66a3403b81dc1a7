#pragma once
// One serial port's settings as the project file and the settings store keep
// them, with the name tables of the parity, stop-bit and flow-control choices.
#include <string>
#include <vector>

struct _COM_SETTINGS {
  int port = 1;
  int baud = 9600;
  int dataBits = 8;
  int parity = 0;       // 0 "None", 1 "Odd", 2 "Even"
  int stopBits = 0;     // 0 "1", 1 "1.5", 2 "2"
  int flowControl = 0;  // 0 "None", 1 "Xon/Xoff", 2 "RTS/CTS"; stored, never used to open
  bool operator==(const _COM_SETTINGS&) const = default;
};

// Port 1, 9600 baud, 8 data bits, no parity, one stop bit, no flow control.
void InitCOMSettings(_COM_SETTINGS& settings);

const std::vector<std::string>& ParityNames();
const std::vector<std::string>& StopBitsNames();
const std::vector<std::string>& FlowControlNames();

// The name of an index of one of the tables above; false (text unchanged)
// outside the table.
bool ParityIndexToName(int index, std::string& name);
bool StopBitsIndexToName(int index, std::string& name);
bool FlowControlIndexToName(int index, std::string& name);
// The index of a name (exact match); -1 when it is not in the table.
int ParityNameToIndex(const std::string& name);
int StopBitsNameToIndex(const std::string& name);
int FlowControlNameToIndex(const std::string& name);
