#pragma once
// One ".crvdat" photometer data file: a 512-byte header block (the format
// line, the version, the labelled header lines, zero fill and the data
// marker at offset 502), then one line per gate, "<UTC ISO time> <count>",
// every line ending in CR LF, 8-bit characters.
//
// The acquisition thread appends values (AddValue only queues them under a
// lock); a save thread of the file writes them every "SaveTimeoutMs"
// milliseconds, and FlushPending writes the rest at close. A file is never
// overwritten or appended to. A write that fails (a full disk) is logged,
// and from then on AddValue answers FALSE so that the run ends with an
// error.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "appbase/util/Types.h"
#include "photometry/counter/PhotometerData.h"
#include "platform/Event.h"

class CLogFile;

class CPhotometerDataFile {
 public:
  static constexpr size_t kHeaderOffset = 13;  // after the format line and the version
  static constexpr size_t kHeaderLinesOffset = 23;
  static constexpr size_t kDataMarkerOffset = 502;
  static constexpr size_t kDataOffset = 512;

  // Starts the save thread. Null log: the application's.
  CPhotometerDataFile(std::string path, const PHOTOMETER_FILE_HEADER& header,
                      std::shared_ptr<CLogFile> log = nullptr);
  // Stops the save thread, closes the file.
  ~CPhotometerDataFile();
  CPhotometerDataFile(const CPhotometerDataFile&) = delete;
  CPhotometerDataFile& operator=(const CPhotometerDataFile&) = delete;

  // Opens the file and writes its header block; on a failed write the file
  // just made is removed again.
  BOOL Create();
  BOOL OpenFile();
  BOOL WriteHeader();
  BOOL AddValue(SYSTEMTIME stamp, uint32_t count);
  BOOL FlushPending();
  // Removes the file when it never received a value (only a file that this
  // object made).
  BOOL DeleteIfEmpty();
  // Stops the save thread first, so that it never writes to a closing file.
  BOOL Close();
  void StopSaveThread();
  // The photometer's closing order: the save thread stopped, the pending
  // values written, the file closed, and removed when it received none.
  // TRUE when every step succeeded.
  BOOL Finish();

  const std::string& GetPath() const { return m_strPath; }
  BOOL HasData() const { return m_bHasData.load(); }
  BOOL HasFailed() const { return m_bFailed.load(); }
  bool IsSaveThreadRunning() const { return m_bSaveThreadRunning.load(); }
  int GetSavePeriodMs() const { return m_nSavePeriodMs; }

  // The header block from offset 13 to 512: "[HEADER]", the header lines,
  // zero fill and the data marker. Lines that do not fit
  // before the marker are left out from the first one that does not fit;
  // `leftOut` then receives its label.
  static std::string FormatHeaderBlock(const PHOTOMETER_FILE_HEADER& header,
                                       std::string* leftOut = nullptr);
  // The data line of one value, CR LF included.
  static std::string FormatDataLine(SYSTEMTIME stamp, uint32_t count);

 private:
  void SaveThread();
  bool Write(const std::string& bytes);
  std::shared_ptr<CLogFile> Log() const;

  const std::string m_strPath;
  const PHOTOMETER_FILE_HEADER m_header;
  const std::shared_ptr<CLogFile> m_log;
  int m_fd = -1;
  bool m_bCreated = false;  // this object made the file
  std::mutex m_pendingLock;
  std::deque<std::pair<SYSTEMTIME, uint32_t>> m_pending;  // under m_pendingLock
  std::mutex m_writeLock;  // the file itself, and the order of flushes
  std::atomic<BOOL> m_bHasData{FALSE};
  std::atomic<BOOL> m_bFailed{FALSE};
  platform::Event m_stopEvent{platform::Event::Reset::Auto};
  int m_nSavePeriodMs = 5000;
  std::atomic<bool> m_bSaveThreadRunning{false};
  std::jthread m_saveThread;
};
