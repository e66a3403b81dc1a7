#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Settings.h"

namespace platform {

std::string ComPortName(int port) {
  return "COM" + std::to_string(port);
}

std::string ComPortDevicePath(int port) {
  std::string def = port >= 1 ? "/dev/ttyS" + std::to_string(port - 1) : std::string();
  return Settings::Instance().GetString(kSerialPortsSection, ComPortName(port), def);
}

namespace {

struct SpeedEntry {
  int baud;
  speed_t constant;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedConstant(int baud, speed_t& constant) {
  for (const auto& e : kSpeeds) {
    if (e.baud == baud) {
      constant = e.constant;
      return true;
    }
  }
  return false;
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

int OpenTerminal(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

namespace {

// The process that holds a flock on `path`'s device, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 4711 00:05:88 0 EOF"), and its
// process id.
std::string LockHolder(const std::string& path, long& holderPid) {
  holderPid = 0;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string number, kind, advisory, mode, pid, device;
    if (!(in >> number >> kind)) continue;
    if (kind == "->") in >> kind;  // a waiter
    if (!(in >> advisory >> mode >> pid >> device) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode != st.st_ino || makedev(major, minor) != st.st_dev) continue;
    holderPid = std::strtol(pid.c_str(), nullptr, 10);
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return (name.empty() ? "" : name + ", ") + "pid " + pid;
  }
  return "";
}

}  // namespace

std::string SerialOpenFailureText(int com, const std::string& path, int code) {
  std::string why;
  switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      why = "no such device";
      break;
    case EACCES:
    case EPERM:
      why =
          "permission denied (the user needs read and write access to the device, on Debian "
          "through the group dialout)";
      break;
    case EBUSY: {
      long holderPid = 0;
      const std::string holder = LockHolder(path, holderPid);
      // The program's own connection holds it (a service dialog opened
      // while connected): naming the program as "another" misleads.
      if (holderPid == static_cast<long>(getpid()))
        why = "in use by this program's own connection; disconnect first";
      else
        why = "in use by another program" + (holder.empty() ? "" : " (" + holder + ")");
      break;
    }
    default:
      why = std::strerror(code);
  }
  return ComPortName(com) + " (" + (path.empty() ? "no device" : path) + "): " + why;
}

int SerialLine::Open(const std::string& path) {
  Close();
  int fd = OpenTerminal(path);
  if (fd < 0) return errno;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int code = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return code;
  }
  m_fd = fd;
  return 0;
}

void SerialLine::Close() {
  if (m_fd < 0) return;
  close(m_fd);  // also releases the flock
  m_fd = -1;
}

SerialConfigError SerialLine::Configure(const SerialLineSettings& s) {
  termios t{};
  if (tcgetattr(m_fd, &t) != 0) return {"GetCommState()", errno};
  const bool parityOk = s.parity == 'n' || s.parity == 'o' || s.parity == 'e';
  if (s.baud <= 0 || s.dataBits < 5 || s.dataBits > 8 || !parityOk || s.stopBits < 0 ||
      s.stopBits > 2)
    return {"BuildCommDCB()", EINVAL};
  speed_t speed = B38400;
  const bool exact = !SpeedConstant(s.baud, speed);
  const tcflag_t before = t.c_cflag;
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
  t.c_cflag |= CLOCAL | CREAD | SizeFlag(s.dataBits);
  if (s.parity != 'n') t.c_cflag |= PARENB;
  if (s.parity == 'o') t.c_cflag |= PARODD;
  // A pseudo-terminal has no framing: it keeps 8 bits without parity (and
  // whatever PARODD was left) and may refuse with EINVAL a request whose
  // only change is framing it cannot take, as a second connect to a 7-bit
  // odd-parity line is. Its framing stays as it is.
  constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR;
  if (IsPseudoTerminal(m_fd)) t.c_cflag = (t.c_cflag & ~kFraming) | (before & kFraming);
  // termios has no 1.5 stop bits. CSTOPB gives 1.5 with 5 data bits on
  // 8250-type UARTs and 2 otherwise, which a receiver expecting 1.5 accepts.
  if (s.stopBits != 0) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(m_fd, TCSANOW, &t) != 0) return {"SetCommState()", errno};
  if (exact) {
    if (int code = detail::SetExactBaud(m_fd, s.baud)) return {"SetCommState()", code};
  }
  // tcsetattr succeeds when any part of the request was taken; check it all.
  SerialLineSettings back;
  if (!ReadLineSettings(m_fd, back)) return {"SetCommState()", errno};
  // Pseudo-terminals always report 8 bits without parity.
  const bool framingOk =
      IsPseudoTerminal(m_fd) || (back.dataBits == s.dataBits && back.parity == s.parity &&
                                 (back.stopBits != 0) == (s.stopBits != 0));
  // A UART's divisor may miss the rate slightly; more than 3% is a failure.
  const bool rateOk = std::abs(back.baud - s.baud) * 100 <= s.baud * 3;
  if (!framingOk || !rateOk) return {"SetCommState()", EINVAL};
  return {};
}

bool SerialLine::AssertRts() {
  int bits = TIOCM_RTS;
  return ioctl(m_fd, TIOCMBIS, &bits) == 0;
}

int SerialLine::FlushInput() {
  return tcflush(m_fd, TCIFLUSH) == 0 ? 0 : errno;
}

int SerialLine::Write(const uint8_t* data, size_t length, std::chrono::milliseconds timeout,
                      size_t& written) {
  using std::chrono::steady_clock;
  written = 0;
  const auto deadline = steady_clock::now() + timeout;
  auto remainingMs = [&] {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    return static_cast<int>(std::max<long>(0, left.count()));
  };
  while (written < length) {
    ssize_t n = write(m_fd, data + written, length - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno;
    int left = remainingMs();
    if (left == 0) return ETIMEDOUT;
    pollfd p{m_fd, POLLOUT, 0};
    if (poll(&p, 1, left) < 0 && errno != EINTR) return errno;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return EIO;
  }
  // The driver's buffer first (bounded by the time-out), then the UART.
  for (;;) {
    int queued = 0;
    if (ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (remainingMs() == 0) return ETIMEDOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (tcdrain(m_fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

ssize_t SerialLine::ReadAvailable(uint8_t* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(m_fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    return -1;
  }
}

SerialProbe ProbeSerialDevice(const std::string& path) {
  // A device file that is not there is not opened at all: an open that
  // fails costs an interposed open (umockdev's emulated bus) an entry it
  // never frees.
  struct stat st {};
  if (path.empty() || (stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)))
    return SerialProbe::Absent;
  int fd = OpenTerminal(path);
  if (fd < 0) {
    // The device is there but somebody else has it, or we may not use it.
    if (errno == EACCES || errno == EPERM || errno == EBUSY || errno == EAGAIN)
      return SerialProbe::Busy;
    return SerialProbe::Absent;
  }
  SerialProbe result = SerialProbe::Free;
  if (!isatty(fd))
    result = SerialProbe::Absent;
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    result = SerialProbe::Busy;
  close(fd);
  return result;
}

bool ReadLineSettings(int fd, SerialLineSettings& s) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s.dataBits = 5;
      break;
    case CS6:
      s.dataBits = 6;
      break;
    case CS7:
      s.dataBits = 7;
      break;
    default:
      s.dataBits = 8;
  }
  s.parity = !(t.c_cflag & PARENB) ? 'n' : (t.c_cflag & PARODD) ? 'o' : 'e';
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  int baud = 0;
  if (detail::GetExactBaud(fd, baud) != 0) return false;
  s.baud = baud;
  return true;
}

bool MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

int PendingInput(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace platform
