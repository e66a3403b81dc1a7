#pragma once
// The port lists of Rigwell's windows.
#include <string>
#include <vector>

// The COM numbers from `first` to `last` that open at 9600 baud, no parity,
// 8 data bits and one stop bit (each is opened and closed again).
std::vector<int> ProbeOpenablePorts(int first = 1, int last = 256);

// kSelectOne, then prefix + number for each port ("COM3", or "Com3" for the
// SmartMotor library's names).
std::vector<std::string> PortListEntries(const std::vector<int>& ports,
                                         const std::string& prefix = "COM");

// The number of a "COM%d" entry; -1 for any other text.
int PortFromEntry(const std::string& entry);
