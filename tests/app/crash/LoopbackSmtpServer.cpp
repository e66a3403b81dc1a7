#include "LoopbackSmtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace crash_test {

LoopbackSmtpServer::LoopbackSmtpServer() {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_listen, 8) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(m_stop, O_CLOEXEC) != 0)
    throw std::runtime_error("loopback mail server cannot start");
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

LoopbackSmtpServer::~LoopbackSmtpServer() {
  char c = 'x';
  ssize_t n = write(m_stop[1], &c, 1);
  (void)n;
  m_thread.join();
  close(m_listen);
  close(m_stop[0]);
  close(m_stop[1]);
}

void LoopbackSmtpServer::Serve() {
  for (int sessions = 0; sessions < 16; ++sessions) {
    pollfd fds[2] = {{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[0].revents) return;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    HandleSession(fd);
    close(fd);
  }
}

void LoopbackSmtpServer::HandleSession(int fd) {
  auto say = [fd](const std::string& line) {
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
  };
  say("220 localhost ESMTP\r\n");
  std::string buffer;
  Mail mail;
  bool inData = false;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return;
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
    for (;;) {
      if (inData) {
        size_t end = buffer.find("\r\n.\r\n");
        if (end == std::string::npos) break;
        mail.data = buffer.substr(0, end + 2);
        buffer.erase(0, end + 5);
        inData = false;
        {
          std::lock_guard lock(m_lock);
          m_mails.push_back(mail);
        }
        m_cv.notify_all();
        say("250 OK\r\n");
        continue;
      }
      size_t eol = buffer.find("\r\n");
      if (eol == std::string::npos) break;
      std::string line = buffer.substr(0, eol);
      buffer.erase(0, eol + 2);
      std::string verb = line.substr(0, 4);
      for (char& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (verb == "EHLO" || verb == "HELO") {
        say("250-localhost\r\n250 OK\r\n");
      } else if (verb == "MAIL") {
        mail = Mail{};
        mail.from = line.substr(line.find(':') + 1);
        say("250 OK\r\n");
      } else if (verb == "RCPT") {
        mail.recipients.push_back(line.substr(line.find(':') + 1));
        say("250 OK\r\n");
      } else if (verb == "DATA") {
        inData = true;
        say("354 End data with <CR><LF>.<CR><LF>\r\n");
      } else if (verb == "QUIT") {
        say("221 Bye\r\n");
        return;
      } else {
        say("250 OK\r\n");
      }
    }
  }
}

bool LoopbackSmtpServer::WaitForMails(size_t count, std::chrono::seconds timeout) {
  std::unique_lock lock(m_lock);
  return m_cv.wait_for(lock, timeout, [&] { return m_mails.size() >= count; });
}

std::vector<Mail> LoopbackSmtpServer::mails() {
  std::lock_guard lock(m_lock);
  return m_mails;
}

}  // namespace crash_test
