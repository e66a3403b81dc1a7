#pragma once
// The Athena 16's reply forms, as pure functions of one received line.
#include <string>

// "#01R00=" or "#01R01=" followed by a decimal integer: the line must hold
// the tag, and the integer follows its first seven characters.
bool ParseAthenaRegisterReply(const std::string& line, const char* tag, int& value);
// The answer to "#01M01 %03.1fC": the line holds "#01M01" and the number
// follows its first six characters ("#01M01 23.5C").
bool ParseAthenaSetpointReply(const std::string& line, double& value);
// The answer to "#01?9": the line holds "#01"; the version is what follows
// its first three characters.
bool ParseAthenaVersionReply(const std::string& line, std::string& version);
// A raw register read: the line as a hexadecimal number.
bool ParseAthenaHex(const std::string& line, int& value);

// "#01M01 %03.1fC"
std::string AthenaSetpointCommand(double value);
