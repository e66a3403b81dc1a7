/*
 * Serves a loopback socket on its own thread: the constructor opens the socket and a stop pipe and
 * starts Serve, which passes connections to the session callback until the limit is reached or the
 * destructor writes to the pipe.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace crash_test {

LoopbackListener::LoopbackListener(std::function<void(int fd)> session, size_t maxSessions)
    : m_session(std::move(session)), m_maxSessions(maxSessions) {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_listen, 8) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(m_stop, O_CLOEXEC) != 0)
    throw std::runtime_error("loopback server cannot start");
  m_port = ntohs(addr.sin_port);
  // Started last, because Serve uses the socket and the pipe at once.
  m_thread = std::thread([this] { Serve(); });
}

LoopbackListener::~LoopbackListener() {
  char c = 'x';
  ssize_t n = write(m_stop[1], &c, 1);
  (void)n;
  // Joined before the descriptors close, since Serve polls them. A session under way finishes
  // first.
  m_thread.join();
  close(m_listen);
  close(m_stop[0]);
  close(m_stop[1]);
}

void LoopbackListener::Serve() {
  size_t served = 0;
  while (served < m_maxSessions) {
    pollfd fds[2] = {{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before the socket, so a waiting connection does not delay the stop.
    if (fds[0].revents) return;
    if (!(fds[1].revents & POLLIN)) continue;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    m_session(fd);
    // The listener owns the descriptor; a session must not close it.
    close(fd);
    ++served;
  }
}

bool ReadSome(int fd, std::string& into) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 30000) <= 0) return false;
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  // Zero bytes mean that the peer closed its side.
  if (n <= 0) return false;
  into.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace crash_test
