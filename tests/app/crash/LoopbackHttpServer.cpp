/*
 * Answers HTTP requests on the loopback address and keeps them for a test to inspect. The
 * listener's thread runs HandleConnection for one connection at a time: it reads until headers and
 * body are complete, splits a multipart body into parts, stores the request under m_lock, wakes
 * waiters and then replies. Test threads see the results through WaitForRequests and requests(),
 * which take the same lock. RefusingLoopbackPort is the counterpart for a server that cannot be
 * reached.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace crash_test {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The value of `key="..."` in a header such as Content-Disposition.
std::string HeaderParam(const std::string& header, const std::string& key) {
  std::string pattern = key + "=";
  size_t pos = 0;
  // The character before a match must be a space, a semicolon or the start of the header. With
  // filename="a.txt"; name="f", a search for name skips the hit inside filename, which follows an
  // "e", and returns f.
  while ((pos = header.find(pattern, pos)) != std::string::npos) {
    if (pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ';') {
      size_t start = pos + pattern.size();
      if (start < header.size() && header[start] == '"') {
        size_t end = header.find('"', start + 1);
        return header.substr(start + 1, end - start - 1);
      }
      // An unquoted value runs to the next semicolon or to the end of the header, as in
      // boundary=abc.
      size_t end = header.find(';', start);
      return Trim(header.substr(start, end == std::string::npos ? end : end - start));
    }
    pos += pattern.size();
  }
  return "";
}

std::map<std::string, std::string> ParseHeaders(const std::string& block) {
  std::map<std::string, std::string> headers;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find("\r\n", pos);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(pos, end - pos);
    // When the last line has no CR LF, end is the block size, so this steps past it and ends the
    // loop.
    pos = end + 2;
    size_t colon = line.find(':');
    // Lines without a colon are dropped. Names are stored in lower case for lookup, values keep
    // their case, and a repeated header keeps its last value.
    if (colon != std::string::npos)
      headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
  return headers;
}

// Walks from delimiter to delimiter. For boundary B, a part holding "hi" ends in CR LF --B, and
// the closing --B-- stops the loop. A part whose headers or closing delimiter are absent is left
// out, while the parts before it are kept.
std::vector<FormPart> ParseMultipart(const std::string& body, const std::string& boundary) {
  std::vector<FormPart> parts;
  const std::string delim = "--" + boundary;
  size_t pos = body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CR LF after the delimiter
    size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string::npos) break;
    auto headers = ParseHeaders(body.substr(pos, headersEnd - pos));
    size_t dataStart = headersEnd + 4;
    // The CR LF before a delimiter belongs to the delimiter, so it is searched for together with
    // it and stays out of the data.
    size_t next = body.find("\r\n" + delim, dataStart);
    if (next == std::string::npos) break;
    FormPart part;
    part.name = HeaderParam(headers["content-disposition"], "name");
    part.filename = HeaderParam(headers["content-disposition"], "filename");
    part.contentType = headers["content-type"];
    part.data = body.substr(dataStart, next - dataStart);
    parts.push_back(std::move(part));
    // Steps over the CR LF only, so that pos is again at the start of a delimiter, as the top of
    // the loop expects.
    pos = next + 2;
  }
  return parts;
}

}  // namespace

// Returns the first part of that name, or null. The pointer refers into this request, so the
// request must outlive it; requests() hands out copies.
const FormPart* HttpRequest::Part(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

LoopbackHttpServer::LoopbackHttpServer(int status, size_t maxRequests)
    : m_status(status), m_listener([this](int fd) { HandleConnection(fd); }, maxRequests) {}

void LoopbackHttpServer::HandleConnection(int fd) {
  std::string data;
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  HttpRequest req;
  // Bounded reads: a client that stalls for 30 s is dropped.
  for (;;) {
    if (!ReadSome(fd, data)) return;
    // The headers are parsed once. Later rounds have headerEnd set and only check whether the body
    // is complete.
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd == std::string::npos) continue;
      size_t lineEnd = data.find("\r\n");
      std::string requestLine = data.substr(0, lineEnd);
      // The path lies between the first and the last space: "POST /submit HTTP/1.1" has them at 4
      // and 12, which gives the 7 characters of /submit.
      size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
      req.method = requestLine.substr(0, sp1);
      req.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      req.headers = ParseHeaders(data.substr(lineEnd + 2, headerEnd - lineEnd - 2));
      contentLength = std::stoul(req.headers.count("content-length") ? req.headers["content-length"]
                                                                     : std::string("0"));
      // A client that sent this header holds its body back for the interim answer, so without it
      // the read loop would stall.
      if (Lower(req.headers["expect"]) == "100-continue") {
        const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ssize_t w = write(fd, cont, sizeof cont - 1);
        (void)w;
      }
    }
    // The 4 counts the blank line's CR LF CR LF: headers ending at 100 with a length of 20 need
    // 124 bytes.
    if (data.size() >= headerEnd + 4 + contentLength) break;
  }
  req.body = data.substr(headerEnd + 4, contentLength);
  std::string type = req.headers["content-type"];
  if (Lower(type).rfind("multipart/form-data", 0) == 0)
    req.parts = ParseMultipart(req.body, HeaderParam(type, "boundary"));
  std::string answer = m_status >= 200 && m_status < 300 ? "Success" : "Refused";
  std::string reply =
      "HTTP/1.1 " + std::to_string(m_status) + " " + answer +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(answer.size()) +
      "\r\nConnection: close\r\n\r\n" + answer;
  // Recorded before the answer goes out: a client that has its answer (and
  // a test that waited for that client) must find the request here.
  {
    std::lock_guard lock(m_lock);
    m_requests.push_back(std::move(req));
  }
  m_cv.notify_all();
  ssize_t w = write(fd, reply.data(), reply.size());
  (void)w;
}

bool LoopbackHttpServer::WaitForRequests(size_t count, std::chrono::seconds timeout) {
  // The count covers all requests since construction, so it returns at once if enough are already
  // there, and false on timeout.
  std::unique_lock lock(m_lock);
  return m_cv.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::vector<HttpRequest> LoopbackHttpServer::requests() {
  std::lock_guard lock(m_lock);
  return m_requests;
}

RefusingLoopbackPort::RefusingLoopbackPort() {
  m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in addr lets the kernel choose a free port; getsockname then writes the chosen one back
  // into addr.
  if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no loopback port");
  m_port = ntohs(addr.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
  close(m_socket);
}

}  // namespace crash_test
