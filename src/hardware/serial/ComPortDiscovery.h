#pragma once
// Finds the PC's COM ports: every COM number from 1 to 255 whose device
// exists, including ports that another program holds.
#include <vector>

// The port numbers in ascending order; true.
bool EnumerateComPorts(std::vector<int>& ports);
