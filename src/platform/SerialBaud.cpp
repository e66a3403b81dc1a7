// Exact line rates through termios2 (BOTHER). This file must not include
// <termios.h>: the kernel's termbits header defines the same names.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/SerialPort.h"

namespace platform::detail {

int SetExactBaud(int fd, int baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  // Input speed follows the output speed.
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int GetExactBaud(int fd, int& baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  baud = static_cast<int>(t.c_ospeed);
  return 0;
}

}  // namespace platform::detail
