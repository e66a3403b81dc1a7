#pragma once
// A picture of the crashed program's own windows while they still show (an
// X display; the reporter's "--capture-windows" mode, ScreenCapture.h).
// Nothing of other programs goes into a report.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace crashreport {

// Writes a PNG of the windows of process `pid` to `out`; false with `why`
// set when there is no X display, no window of the program shows on it, or
// the capture failed.
bool CaptureWindows(pid_t pid, const std::filesystem::path& out, std::string& why);

}  // namespace crashreport
