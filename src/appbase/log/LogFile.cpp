#include "appbase/log/LogFile.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "appbase/util/PathUtil.h"
#include "appbase/util/SystemTime.h"
#include "appbase/util/TextFormat.h"
#include "platform/Clock.h"
#include "platform/KnownFolders.h"
#include "platform/Prompt.h"

namespace {

const char* const kLevelNames[CLogFile::kLevelCount] = {"Error", "Warning", "Normal", "+ Debug",
                                                        "+ Super Debug"};

std::atomic<std::shared_ptr<LogSettingsSource>> g_settingsSource{
    std::make_shared<LogSettingsValues>()};
std::atomic<std::shared_ptr<ErrorBarSink>> g_errorBar;
std::mutex g_mainLogLock;
std::weak_ptr<CLogFile> g_mainLog;

int ClampLevel(int level) {
  return level < 0 ? 0 : level >= CLogFile::kLevelCount ? CLogFile::kLevelCount - 1 : level;
}

using text_format::Format;
using text_format::FormatV;

bool NeedsEscape(unsigned char c) {
  return (c < 32 && c != '\r' && c != '\n') || c == 127;
}

// A text whose only control characters are CR, LF and TAB stays as it is;
// otherwise every control character but CR and LF (a TAB too) and DEL
// becomes "[0x%02X]".
std::string EscapeControlCharacters(const std::string& text) {
  bool rebuild = false;
  for (unsigned char c : text)
    if (NeedsEscape(c) && c != '\t') {
      rebuild = true;
      break;
    }
  if (!rebuild) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (unsigned char c : text) {
    if (NeedsEscape(c)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "[0x%02X]", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UtcStamp(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return buf;
}

time_t ToTimeT(platform::UtcTime t) {
  return static_cast<time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

void RaiseErrorBar() {
  if (auto sink = g_errorBar.load()) sink->ShowErrorBar(TRUE);
}

}  // namespace

// Holds the log's lock; what must not run under it (the open-failure notice,
// the error bar) is delivered when the outermost holder lets go.
class CLogFile::Guard {
 public:
  explicit Guard(CLogFile& log) : m_log(log) {
    m_log.m_lock.lock();
    ++m_log.m_lockDepth;
  }
  ~Guard() {
    std::string notice;
    bool errorBar = false;
    if (--m_log.m_lockDepth == 0) {
      notice.swap(m_log.m_pendingNotice);
      errorBar = std::exchange(m_log.m_pendingErrorBar, false);
    }
    m_log.m_lock.unlock();
    if (!notice.empty()) platform::GetPrompt().Notify(notice, "Error", platform::MB_ICONWARNING);
    if (errorBar) RaiseErrorBar();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  CLogFile& m_log;
};

CLogFile::CLogFile(const std::string& folder, const std::string& baseName, int level)
    : m_nLevel(ClampLevel(level)), m_strBaseName(baseName), m_strFolder(folder) {
  Guard guard(*this);
  platform::UtcTime now = platform::GetClock().UtcNow();
  m_strCurrentBaseName = m_strBaseName + "_" + UtcStamp(ToTimeT(now));
  m_strPath = PartPath(1);
  OpenFile();
  m_nextRotation = ComputeNextRotation(now);
}

CLogFile::~CLogFile() {
  std::lock_guard lock(m_lock);
  CloseFile();
}

std::string CLogFile::PartPath(int part) const {
  std::string name = m_strCurrentBaseName;
  if (part > 1) name += "-" + std::to_string(part);
  return CombinePath(m_strFolder, name + ".log");
}

time_t CLogFile::ComputeNextRotation(std::chrono::system_clock::time_point now) {
  int hour = GetSettingsSource()->GetLogUTCHour();
  // An hour outside the day would make every line rotate (or never).
  hour = ((hour % 24) + 24) % 24;
  const time_t seconds = ToTimeT(now);
  time_t day = seconds - ((seconds % 86400) + 86400) % 86400;
  time_t next = day + hour * 3600;
  // Compared with the fractions of a second: a rotation at 00:00:00.300
  // must move the instant to the next day, not leave it at 00:00:00.
  if (std::chrono::system_clock::from_time_t(next) < now) next += 86400;
  return next;
}

std::shared_ptr<CLogFile> CLogFile::RotationLog() {
  if (auto main = GetMainLog()) return main;
  return nullptr;
}

bool CLogFile::GetFileLength(int64_t& length) {
  length = m_fileLength;
  return m_fd >= 0;
}

void CLogFile::CloseFile() {
  if (m_fd < 0) return;
  m_buffer.SetFd(-1);
  ::close(m_fd);
  m_fd = -1;
}

bool CLogFile::OpenFile() {
  if (m_fd >= 0) {
    bool rotating = m_bSizeRotation || m_bDayRotation;
    bool sizeOk = true;
    if (!rotating) {
      int64_t length = 0;
      if (!GetFileLength(length)) {
        // Written straight to the file: going through the checks again
        // would fail the same way and recurse without end.
        WriteStampedLine("[ERROR] CLogFile::OpenFile() Error getting status of file.\n");
        m_pendingErrorBar = true;
      } else {
        sizeOk = length < static_cast<int64_t>(GetSettingsSource()->GetMaxLogSize());
      }
    }
    platform::UtcTime now = platform::GetClock().UtcNow();
    bool dayOk = rotating || now <= std::chrono::system_clock::from_time_t(m_nextRotation);
    if (sizeOk && dayOk) return true;

    auto main = RotationLog();
    CLogFile& target = main ? *main : *this;
    if (!dayOk) {
      m_bDayRotation = TRUE;
      m_nPart = 1;
      std::string baseName = m_strBaseName + "_" + UtcStamp(m_nextRotation);
      std::string path = CombinePath(m_strFolder, baseName + ".log");
      target.LogInfo("Log file time threshold exceeded. Creating new logfile \"%s\".",
                     path.c_str());
      m_strCurrentBaseName = baseName;
      m_strPath = path;
      m_nextRotation = ComputeNextRotation(now);
      m_bDayRotation = FALSE;
    } else {
      m_bSizeRotation = TRUE;
      std::string path = PartPath(m_nPart + 1);
      target.LogInfo("Log file has exceeded maximum allowable size. Creating new logfile \"%s\".",
                     path.c_str());
      ++m_nPart;
      m_strPath = path;
      m_bSizeRotation = FALSE;
    }
    CloseFile();
  }

  if (!m_strPath.empty()) {
    std::string folder = GetPathFolder(m_strPath);
    bool folderOk = folder.empty() || platform::CreateFolderWithParents(folder);
    if (folderOk) {
      int fd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        m_fd = fd;
        m_buffer.SetFd(fd);
        m_fileLength = end < 0 ? 0 : end;
      }
    }
    if (m_fd >= 0) {
      m_openFailureReported = false;
    } else if (!m_openFailureReported) {
      // Told once, without waiting and off the lock; the lines are dropped
      // until a later write opens the file.
      m_openFailureReported = true;
      m_pendingNotice = Format("Error opening log file with path: %s", m_strPath.c_str());
    }
  }
  return m_fd >= 0;
}

void CLogFile::WriteToFile(const std::string& text) {
  if (m_fd < 0) return;
  // The files are text files of the observatory's tools: CR LF line ends.
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  if (m_buffer.Append(out.data(), out.size())) m_fileLength += static_cast<int64_t>(out.size());
}

void CLogFile::WriteStampedLine(const std::string& text) {
  std::string line = "[" + SystemTimeToIsoString(GetUtcSystemTime()) + "] ";
  line += EscapeControlCharacters(text);
  WriteToFile(line);
}

void CLogFile::WriteLine(const std::string& text) {
  Guard guard(*this);
  if (!OpenFile()) return;
  WriteStampedLine(text);
}

void CLogFile::Log(int minLevel, const char* tag, const char* format, va_list args,
                   bool trimRight) {
  if (GetLogLevel() < minLevel) return;
  std::string text = FormatV(format, args);
  // A line is one line: a message's own line end would leave an empty one.
  size_t end = text.find_last_not_of(trimRight ? " \t\r\n\v\f" : "\r\n");
  text.erase(end == std::string::npos ? 0 : end + 1);
  WriteLine(tag + text + "\n");
}

#define CORVANE_LOG_BODY(minLevel, tag, trim) \
  va_list args;                               \
  va_start(args, format);                     \
  Log(minLevel, tag, format, args, trim);     \
  va_end(args)

void CLogFile::LogError(const char* format, ...) {
  CORVANE_LOG_BODY(0, "[ERROR] ", false);
  RaiseErrorBar();
}
void CLogFile::LogWarning(const char* format, ...) {
  CORVANE_LOG_BODY(1, "[WARN] ", false);
}
void CLogFile::LogInfo(const char* format, ...) {
  CORVANE_LOG_BODY(2, "[INFO] ", false);
}
void CLogFile::LogStatus(const char* format, ...) {
  CORVANE_LOG_BODY(2, "[STATUS] ", true);
}
void CLogFile::LogDebug(const char* format, ...) {
  CORVANE_LOG_BODY(3, "[DEBUG] ", false);
}
void CLogFile::LogSuperDebug(const char* format, ...) {
  CORVANE_LOG_BODY(4, "[DEBUG] ", false);
}
void CLogFile::LogDebugIf(bool enabled, const char* format, ...) {
  if (!enabled) return;
  CORVANE_LOG_BODY(3, "[DEBUG] ", false);
}
#undef CORVANE_LOG_BODY

void CLogFile::WriteRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  Guard guard(*this);
  if (!OpenFile()) return;
  WriteToFile(text);
}

void CLogFile::SetLogLevel(int level) {
  level = ClampLevel(level);
  m_nLevel.store(level, std::memory_order_relaxed);
  auto main = GetMainLog();
  CLogFile& target = main ? *main : *this;
  target.LogInfo("CLogFile::SetLogLevel() Logging level has been set to %s.",
                 GetLogLevelName(level).c_str());
}

std::string CLogFile::GetLogLevelName(int index) {
  if (index < 0 || index >= kLevelCount) return std::string();
  return kLevelNames[index];
}

int CLogFile::GetLogLevelIndex(const std::string& name) {
  for (int i = 0; i < kLevelCount; ++i)
    if (strcasecmp(name.c_str(), kLevelNames[i]) == 0) return i;
  return -1;
}

void CLogFile::Flush() {
  Guard guard(*this);
  m_buffer.Flush();
}

std::vector<std::string> CLogFile::GetLogFilePaths() {
  Guard guard(*this);
  std::vector<std::string> paths;
  for (int part = 1; part <= m_nPart; ++part) paths.push_back(PartPath(part));
  return paths;
}

std::string CLogFile::GetLogFilePath() {
  Guard guard(*this);
  return m_strPath;
}

void CLogFile::SetSettingsSource(std::shared_ptr<LogSettingsSource> source) {
  if (!source) source = std::make_shared<LogSettingsValues>();
  g_settingsSource.store(std::move(source));
}

std::shared_ptr<LogSettingsSource> CLogFile::GetSettingsSource() {
  return g_settingsSource.load();
}

void CLogFile::SetErrorBarSink(std::shared_ptr<ErrorBarSink> sink) {
  g_errorBar.store(std::move(sink));
}

void CLogFile::SetMainLog(const std::shared_ptr<CLogFile>& log) {
  std::lock_guard lock(g_mainLogLock);
  g_mainLog = log;
}

std::shared_ptr<CLogFile> CLogFile::GetMainLog() {
  std::lock_guard lock(g_mainLogLock);
  return g_mainLog.lock();
}
