/*
 * Plays the server side of an SMTP dialogue and records it. HandleSession runs on the listener's
 * thread, takes complete lines or a complete message out of a buffer and answers each; finished
 * mails and command lines go into lists guarded by m_lock, which test threads wait on and copy.
 */
#include "LoopbackSmtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace crash_test {

LoopbackSmtpServer::LoopbackSmtpServer() : m_listener([this](int fd) { HandleSession(fd); }, 16) {}

void LoopbackSmtpServer::HandleSession(int fd) {
  auto say = [fd](const std::string& line) {
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
  };
  say("220 localhost ESMTP\r\n");
  std::string buffer;
  Mail mail;
  bool inData = false;
  int loginSteps = 0;  // lines of a login still to come
  for (;;) {
    if (!ReadSome(fd, buffer)) return;
    // One read may bring half a line or several lines, so this loop uses up whatever is complete
    // and leaves the rest for the next read.
    for (;;) {
      if (inData) {
        size_t end = buffer.find("\r\n.\r\n");
        if (end == std::string::npos) break;
        // Keeps the message's last CR LF and drops the dot line: for "Hi", CR LF, dot, CR LF, end
        // is 2, 4 characters are kept and 7 erased.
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
      {
        std::lock_guard lock(m_lock);
        m_commands.push_back(line);
      }
      std::string verb = line.substr(0, 4);
      for (char& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      // Tested before the verbs, so that a login line is never taken for a command.
      if (loginSteps > 0) {
        // The user name and password of AUTH LOGIN, or the answer of PLAIN.
        say(--loginSteps > 0 ? "334 UGFzc3dvcmQ6\r\n" : "235 Authenticated\r\n");
      } else if (verb == "EHLO" || verb == "HELO") {
        say("250-localhost\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n");
      } else if (verb == "AUTH") {
        const bool login = line.find("LOGIN") != std::string::npos;
        const bool initial = line.find(' ', 5) != std::string::npos;
        // LOGIN needs two more lines, or one if the command already carries a first answer; PLAIN
        // needs one or none. The search from 5 starts behind "AUTH ".
        loginSteps = login ? (initial ? 1 : 2) : (initial ? 0 : 1);
        say(loginSteps == 0 ? "235 Authenticated\r\n" : "334 \r\n");
      } else if (verb == "MAIL") {
        // Starts afresh, so recipients of an earlier mail in the session do not carry over.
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

std::vector<std::string> LoopbackSmtpServer::commands() {
  std::lock_guard lock(m_lock);
  return m_commands;
}

}  // namespace crash_test
