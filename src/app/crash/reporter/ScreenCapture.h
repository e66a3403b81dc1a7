#pragma once
#include <string>

namespace crashreport {

// The reporter's "--capture-screen FILE" mode: writes a PNG of the whole X
// screen and ends the process (exit code 0 when the file was written).
[[noreturn]] void RunScreenCapture(const std::string& out);

}  // namespace crashreport
