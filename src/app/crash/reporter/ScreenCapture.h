#pragma once
#include <sys/types.h>

#include <string>

namespace crashreport {

// Exit codes of the capture mode.
inline constexpr int kCaptureWritten = 0;
inline constexpr int kCaptureFailed = 1;
inline constexpr int kCaptureNoWindow = 3;  // no window of the program shows

// The reporter's "--capture-windows PID FILE" mode: writes a PNG of the
// X display's windows of process `pid` on this machine (found by their
// _NET_WM_PID and WM_CLIENT_MACHINE), only what of them shows: other
// programs' windows and the rest of the screen are black. Ends the process.
[[noreturn]] void RunWindowCapture(pid_t pid, const std::string& out);

}  // namespace crashreport
