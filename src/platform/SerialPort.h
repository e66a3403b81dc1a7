#pragma once
// Serial lines on termios. The program names its ports COM1, COM2, ...; the
// settings store maps each to a device path (section "Serial Ports", value
// "COM7" = "/dev/ttyUSB0"), and an unmapped COMn is /dev/ttyS{n-1}. A line is
// used by one opener at a time, enforced with flock: TIOCEXCL does not stop
// root, and the instrument PCs run the program as root.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr const char* kSerialPortsSection = "Serial Ports";

// "COM7" for 7.
std::string ComPortName(int port);
// The device path of COM port `port` (see above).
std::string ComPortDevicePath(int port);

// Framing of a line. Flow control is never used: every line runs without
// hardware or software handshake.
struct SerialLineSettings {
  int baud = 9600;
  char parity = 'n';  // 'n', 'o' or 'e'
  int dataBits = 8;   // 5 to 8
  int stopBits = 0;   // index: 0 "1", 1 "1.5", 2 "2"
};

// A configuration step that failed: its name and the errno value.
struct SerialConfigError {
  const char* step = nullptr;
  int code = 0;
  explicit operator bool() const { return code != 0; }
};

// Why COM `com` at `path` cannot be opened, from SerialLine::Open's errno
// value: the port, the device and the cause, with the program that holds a
// line in use ("COM3 (/dev/ttyUSB0): in use by another program (rigwell,
// pid 4711)").
std::string SerialOpenFailureText(int com, const std::string& path, int code);

// What a probe of a device path found.
enum class SerialProbe { Absent, Free, Busy };

// One open serial line. Non-blocking: readers wait with poll() on Fd().
class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine() { Close(); }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens `path` for exclusive use: 0, or the errno value (EBUSY when another
  // opener holds the line).
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }

  // Raw mode with the given rate and framing, receiver on, modem lines
  // ignored, no flow control. Rates without a termios constant are set
  // exactly through termios2. Steps, named as the log names them:
  // "GetCommState()" (read the terminal), "BuildCommDCB()" (the settings
  // are not valid), "SetCommState()" (write and check them).
  SerialConfigError Configure(const SerialLineSettings& settings);
  // Asserts RTS; false where the line has no modem lines (pseudo-terminals).
  bool AssertRts();
  // Discards received bytes that nobody has read yet: 0 or errno.
  int FlushInput();
  // Writes all bytes within `timeout` (real time: the line's own speed) and
  // waits until they have left the port: 0 or errno. `written` gets the
  // number of bytes the line took.
  int Write(const uint8_t* data, size_t length, std::chrono::milliseconds timeout, size_t& written);
  // Reads what has arrived without blocking: the count, 0 when nothing is
  // there, -1 with errno set on failure (EIO after a hang-up).
  ssize_t ReadAvailable(uint8_t* buffer, size_t size);

 private:
  int m_fd = -1;
};

// Opens and closes `path` at once to see whether a line is there and free.
SerialProbe ProbeSerialDevice(const std::string& path);

// Reads the framing of an open terminal back (tests and simulators).
bool ReadLineSettings(int fd, SerialLineSettings& settings);
// Puts an open terminal into raw mode with no echo (the simulators' side).
bool MakeRaw(int fd);
// Number of received bytes waiting on an open terminal; -1 on failure.
int PendingInput(int fd);

namespace detail {
// termios2 access lives in a file of its own: its kernel header and glibc's
// <termios.h> cannot be included together.
int SetExactBaud(int fd, int baud);
int GetExactBaud(int fd, int& baud);
}  // namespace detail

}  // namespace platform
