#pragma once
// The program's text log: one time-stamped line per call, filtered by level,
// with control characters escaped, a new part when the file reaches the size
// limit and a new file every day at the configured UTC hour.
//
// The application object, which sits above this layer, plugs in three
// hooks: where the size limit and rotation hour come from, the main log
// that rotation lines go to, and the error caption bar.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appbase/log/LogBuffer.h"
#include "appbase/util/Types.h"

// Supplies "MaxLogSize" and "LogUTCHour"; read at every check, so a change
// takes effect at the next write.
class LogSettingsSource {
 public:
  virtual ~LogSettingsSource() = default;
  virtual int GetMaxLogSize() = 0;
  virtual int GetLogUTCHour() = 0;
};

// A source holding the two values (the defaults of the application's
// settings until set).
class LogSettingsValues final : public LogSettingsSource {
 public:
  static constexpr int kDefaultMaxLogSize = 0x500000;
  static constexpr int kDefaultLogUTCHour = 0;
  int GetMaxLogSize() override { return m_maxLogSize.load(std::memory_order_relaxed); }
  int GetLogUTCHour() override { return m_logUtcHour.load(std::memory_order_relaxed); }
  void SetMaxLogSize(int bytes) { m_maxLogSize.store(bytes, std::memory_order_relaxed); }
  void SetLogUTCHour(int hour) { m_logUtcHour.store(hour, std::memory_order_relaxed); }

 private:
  std::atomic<int> m_maxLogSize{kDefaultMaxLogSize};
  std::atomic<int> m_logUtcHour{kDefaultLogUTCHour};
};

// The main window's error caption bar. Called from any thread after the
// error line is written and the log's lock is released; an implementation
// must not block (the window layer queues the call to its thread).
class ErrorBarSink {
 public:
  virtual ~ErrorBarSink() = default;
  virtual void ShowErrorBar(BOOL show) = 0;
};

class CLogFile : public std::enable_shared_from_this<CLogFile> {
 public:
  CLogFile(const std::string& folder, const std::string& baseName, int level);
  virtual ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogDebug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogDebugIf(bool enabled, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void LogSuperDebug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends the text as it is: no time, tag, line end or escaping.
  void WriteRaw(const char* format, ...) __attribute__((format(printf, 2, 3)));

  bool IsDebugEnabled() const { return GetLogLevel() > 2; }
  bool IsSuperDebugEnabled() const { return GetLogLevel() > 3; }
  int GetLogLevel() const { return m_nLevel.load(std::memory_order_relaxed); }
  void SetLogLevel(int level);

  static std::string GetLogLevelName(int index);
  static int GetLogLevelIndex(const std::string& name);
  static constexpr int kLevelCount = 5;

  // Writes out the lines held in memory. A crash handler does the same for
  // every log with LogBuffer::WriteOutForCrash.
  void Flush();
  // Parts 1 to the current part of the current file, in order.
  std::vector<std::string> GetLogFilePaths();
  // The path of the part being written.
  std::string GetLogFilePath();

  // Hooks set by the application object.
  static void SetSettingsSource(std::shared_ptr<LogSettingsSource> source);
  static std::shared_ptr<LogSettingsSource> GetSettingsSource();
  static void SetErrorBarSink(std::shared_ptr<ErrorBarSink> sink);
  // The log that rotation lines and level changes are written to; without
  // one, each log writes them itself.
  static void SetMainLog(const std::shared_ptr<CLogFile>& log);
  static std::shared_ptr<CLogFile> GetMainLog();

 protected:
  // The length of the open file; false when its status cannot be read.
  virtual bool GetFileLength(int64_t& length);

 private:
  class Guard;
  void WriteLine(const std::string& text);
  bool OpenFile();
  void WriteToFile(const std::string& text);
  void WriteStampedLine(const std::string& text);
  void CloseFile();
  time_t ComputeNextRotation(std::chrono::system_clock::time_point now);
  std::string PartPath(int part) const;
  std::shared_ptr<CLogFile> RotationLog();
  void Log(int minLevel, const char* tag, const char* format, va_list args, bool trimRight);

  std::recursive_mutex m_lock;
  int m_lockDepth = 0;  // under m_lock
  int m_fd = -1;
  LogBuffer m_buffer;
  int64_t m_fileLength = 0;
  std::string m_strPath;
  std::atomic<int> m_nLevel;
  BOOL m_bSizeRotation = FALSE;
  BOOL m_bDayRotation = FALSE;
  int m_nPart = 1;
  std::string m_strCurrentBaseName;
  std::string m_strBaseName;
  std::string m_strFolder;
  time_t m_nextRotation = 0;
  // An open failure is reported once until the file opens again; the
  // report and the error bar are delivered after the lock is released.
  bool m_openFailureReported = false;
  std::string m_pendingNotice;
  bool m_pendingErrorBar = false;
};
