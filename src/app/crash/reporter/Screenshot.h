#pragma once
// A picture of the screen while the crashed program's windows still show:
// of an X display by Qt's screen grab, of a Wayland display by grim where
// that is installed.
#include <filesystem>
#include <string>

namespace crashreport {

// Writes a PNG of the whole screen to `out`; false with `why` set when there
// is no display, no way to capture it, or the capture failed.
bool CaptureScreen(const std::filesystem::path& out, std::string& why);

}  // namespace crashreport
