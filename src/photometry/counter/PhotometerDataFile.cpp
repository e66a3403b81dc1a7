#include "photometry/counter/PhotometerDataFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "photometry/counter/C8855Counter.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kCrLf[] = "\r\n";
constexpr const char kDataMarker[] = "\r\n[DATA]\r\n";

// Numbers as "%.Nf" would write them in the C locale, whatever the
// program's locale says about the decimal point.
std::string Fixed(double value, int precision) {
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

// Each character U+0000 to U+00FF becomes its byte; anything else (or a
// broken UTF-8 sequence) becomes "?".
std::string ToLatin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t code = length == 2 ? (c & 0x1Fu) : length == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool valid = length > 0 && i + length <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    out += code <= 0xFF ? static_cast<char>(code) : '?';
    i += static_cast<size_t>(length);
  }
  return out;
}

}  // namespace

CPhotometerDataFile::CPhotometerDataFile(std::string path, const PHOTOMETER_FILE_HEADER& header,
                                         std::shared_ptr<CLogFile> log)
    : m_strPath(std::move(path)), m_header(header), m_log(std::move(log)) {
  m_nSavePeriodMs = platform::Settings::Instance().GetInt("Photometer", "SaveTimeoutMs", 5000);
  // A period of 0 or less would keep the save thread writing without pause.
  if (m_nSavePeriodMs <= 0) m_nSavePeriodMs = 5000;
  try {
    m_bSaveThreadRunning = true;
    m_saveThread = std::jthread([this] { SaveThread(); });
  } catch (const std::system_error&) {
    m_bSaveThreadRunning = false;
    if (auto l = Log())
      l->LogError("CPhotometerDataFile::CPhotometerDataFile() Error creating save thread.\n");
  }
}

CPhotometerDataFile::~CPhotometerDataFile() {
  Close();
}

std::shared_ptr<CLogFile> CPhotometerDataFile::Log() const {
  return m_log ? m_log : CLogFile::GetMainLog();
}

void CPhotometerDataFile::SaveThread() {
  for (;;) {
    const int r = platform::WaitAny({&m_stopEvent}, std::chrono::milliseconds(m_nSavePeriodMs));
    if (r == 0) break;
    if (r == platform::WAIT_TIMEOUT) FlushPending();
  }
  m_bSaveThreadRunning = false;
}

void CPhotometerDataFile::StopSaveThread() {
  if (!m_saveThread.joinable()) return;
  m_stopEvent.Set();
  m_saveThread.join();
}

BOOL CPhotometerDataFile::OpenFile() {
  auto log = Log();
  const fs::path path(m_strPath);
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec && !fs::is_directory(folder)) {
      if (log)
        log->LogError("CPhotometerDataFile::OpenFile() Error creating directory: \"%s\"",
                      folder.c_str());
      return FALSE;
    }
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (log)
      log->LogError("CPhotometerDataFile::OpenFile() File with filename \"%s\" already exists.",
                    m_strPath.c_str());
    return FALSE;
  }
  // O_EXCL: a file that appears meanwhile is not taken over either.
  const int fd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (log) {
      if (errno == EEXIST)
        log->LogError("CPhotometerDataFile::OpenFile() File with filename \"%s\" already exists.",
                      m_strPath.c_str());
      else
        log->LogError("CPhotometerDataFile::OpenFile() Error opening file with filename \"%s\".",
                      m_strPath.c_str());
    }
    return FALSE;
  }
  // Other writers are kept out, as far as they ask.
  ::flock(fd, LOCK_EX | LOCK_NB);
  std::lock_guard lock(m_writeLock);
  m_fd = fd;
  m_bCreated = true;
  return TRUE;
}

bool CPhotometerDataFile::Write(const std::string& bytes) {
  if (m_fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

BOOL CPhotometerDataFile::Create() {
  if (!OpenFile()) return FALSE;
  bool ok;
  {
    std::lock_guard lock(m_writeLock);
    ok = Write(
        "\x89"
        "CRVDAT\r\n01\r\n");
  }
  ok = ok && WriteHeader();
  if (ok) return TRUE;
  if (!m_bFailed.exchange(TRUE)) {
    if (auto log = Log())
      log->LogError("CPhotometerDataFile::Create() Error writing the header of \"%s\".",
                    m_strPath.c_str());
  }
  // Half a header would block the path for the next try.
  Close();
  std::error_code ec;
  fs::remove(m_strPath, ec);
  m_bCreated = false;
  return FALSE;
}

std::string CPhotometerDataFile::FormatHeaderBlock(const PHOTOMETER_FILE_HEADER& h,
                                                   std::string* leftOut) {
  const std::pair<const char*, std::string> lines[] = {
      {"Filter Number: ", std::to_string(h.FilterNumber + 1)},
      {"Filter Label: ", ToLatin1(h.FilterLabel)},
      {"Filter Description: ", ToLatin1(h.FilterDescription)},
      {"Filter Wavelength: ", Fixed(h.FilterWavelength, 1)},
      {"Number of Gates: ", std::to_string(h.NumGates)},
      {"Gate Time: ", CC8855Counter::GateText(h.GateTime)},
      {"Field of View: ", Fixed(h.FoV, 1)},
      {"Shutter: ", h.Shutter == 1 ? "OPEN" : "CLOSED"},
      {"Site ID: ", ToLatin1(h.SiteID)},
      {"Latitude: ", Fixed(h.Latitude, 2)},
      {"Longitude: ", Fixed(h.Longitude, 2)},
      {"Imager ID: ", ToLatin1(h.ImagerID)},
  };
  std::string block = "[HEADER]\r\n";
  for (const auto& [label, value] : lines) {
    const std::string line = label + value + kCrLf;
    if (kHeaderOffset + block.size() + line.size() > kDataMarkerOffset) {
      if (leftOut) *leftOut = std::string(label, std::strlen(label) - 2);
      break;
    }
    block += line;
  }
  block.resize(kDataMarkerOffset - kHeaderOffset, '\0');
  block += kDataMarker;
  return block;
}

std::string CPhotometerDataFile::FormatDataLine(SYSTEMTIME stamp, uint32_t count) {
  return SystemTimeToIsoString(stamp) + " " + std::to_string(count) + kCrLf;
}

BOOL CPhotometerDataFile::WriteHeader() {
  std::string leftOut;
  const std::string block = FormatHeaderBlock(m_header, &leftOut);
  if (!leftOut.empty()) {
    if (auto log = Log())
      log->LogError(
          "CPhotometerDataFile::WriteHeader() The header of \"%s\" does not fit in its %zu bytes; "
          "the lines from \"%s\" on are left out.",
          m_strPath.c_str(), kDataOffset, leftOut.c_str());
  }
  std::lock_guard lock(m_writeLock);
  return Write(block) ? TRUE : FALSE;
}

BOOL CPhotometerDataFile::AddValue(SYSTEMTIME stamp, uint32_t count) {
  if (m_bFailed.load()) return FALSE;
  std::lock_guard lock(m_pendingLock);
  m_bHasData = TRUE;
  m_pending.emplace_back(stamp, count);
  return TRUE;
}

BOOL CPhotometerDataFile::FlushPending() {
  std::lock_guard write(m_writeLock);
  std::deque<std::pair<SYSTEMTIME, uint32_t>> batch;
  {
    std::lock_guard lock(m_pendingLock);
    batch.swap(m_pending);
  }
  if (batch.empty()) return m_bFailed.load() ? FALSE : TRUE;
  if (m_bFailed.load()) return FALSE;
  std::string text;
  text.reserve(batch.size() * 36);
  for (const auto& [stamp, count] : batch) text += FormatDataLine(stamp, count);
  if (Write(text)) return TRUE;
  const int error = errno;
  m_bFailed = TRUE;
  if (auto log = Log())
    log->LogError(
        "CPhotometerDataFile::FlushPending() Error writing %zu values to \"%s\": %s. The run "
        "ends here.",
        batch.size(), m_strPath.c_str(), m_fd < 0 ? "file not open" : std::strerror(error));
  return FALSE;
}

BOOL CPhotometerDataFile::Close() {
  StopSaveThread();
  std::lock_guard lock(m_writeLock);
  if (m_fd < 0) return TRUE;
  bool ok = ::fsync(m_fd) == 0 || errno == EINVAL;
  int error = ok ? 0 : errno;
  if (::close(m_fd) != 0) {
    ok = false;
    error = errno;
  }
  m_fd = -1;
  if (!ok) {
    if (auto log = Log())
      log->LogError("CPhotometerDataFile::Close() Error closing \"%s\": %s.", m_strPath.c_str(),
                    std::strerror(error));
  }
  return ok ? TRUE : FALSE;
}

BOOL CPhotometerDataFile::Finish() {
  // The save thread first, so that it never writes to a closing file.
  StopSaveThread();
  const BOOL flushed = FlushPending();
  const BOOL closed = Close();
  const BOOL tidied = DeleteIfEmpty();
  return flushed && closed && tidied ? TRUE : FALSE;
}

BOOL CPhotometerDataFile::DeleteIfEmpty() {
  if (m_bHasData.load() || !m_bCreated) return TRUE;
  std::error_code ec;
  if (fs::remove(m_strPath, ec) && !ec) {
    m_bCreated = false;
    return TRUE;
  }
  if (auto log = Log())
    log->LogError("CPhotometerDataFile::DeleteIfEmpty() Error removing empty file \"%s\"",
                  m_strPath.c_str());
  return FALSE;
}
