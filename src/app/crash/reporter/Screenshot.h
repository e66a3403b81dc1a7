#pragma once
// A picture of the screen while the crashed program's windows still show,
// taken by a screen-capture program installed on the system.
#include <filesystem>
#include <string>

namespace crashreport {

// Writes a PNG of the whole screen to `out`; false with `why` set when there
// is no display, no capture program, or the capture failed.
bool CaptureScreen(const std::filesystem::path& out, std::string& why);

}  // namespace crashreport
