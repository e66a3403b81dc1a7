#pragma once
// The lines a log holds in memory before they go to its file, kept where a
// crash handler can write them out: in a fixed pool of buffers in static
// memory, each guarded by an atomic word rather than a lock, so that the
// handler never waits on a lock the crashed thread may hold and never reads
// a buffer that is being freed.
//
// Thread safety: one LogBuffer is used by one thread at a time (its log's
// lock); WriteOutForCrash may run at any moment on any thread, in a signal
// handler.
#include <sys/types.h>

#include <cstddef>
#include <string>

class LogBuffer {
 public:
  // Takes a buffer of the pool; when all are taken the lines go straight to
  // the file, one write each.
  LogBuffer();
  // Writes out what is held and gives the buffer back.
  ~LogBuffer();
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // The file the lines go to (-1: none, lines are dropped). What is held
  // for the file before is written out to it first.
  void SetFd(int fd);
  int Fd() const { return m_fd; }
  // Holds the text (whole lines), writing out first when it does not fit;
  // false when a write to the file failed. A write that fails part of the
  // way (a full disk, the file-size limit) never leaves a torn line: the
  // file is cut back to the last whole line, and the lines that did not go
  // are counted. The first write that works again is preceded by a line
  // saying how many were lost and since when.
  bool Append(const char* data, size_t size);
  // Writes out what is held; false when the write failed.
  bool Flush();

  // Writes out what every log holds, for a crash handler: async-signal-safe,
  // takes no lock. A buffer another thread is writing at that moment is
  // waited for up to a fraction of a second; one the calling thread was
  // writing when it crashed is left. From then on the logs write every line
  // straight to their files.
  static void WriteOutForCrash();

  static constexpr size_t kSize = 8192;
  // One buffer of the pool (defined with the pool).
  struct Slot;

 private:
  bool Hold();
  void Let();
  bool WriteOutHeld();
  // Writes whole lines to the file, after the notice of earlier losses.
  bool WriteOut(const char* data, size_t size);
  void CountLost(const char* data, size_t size, int error);

  Slot* m_slot = nullptr;
  int m_fd = -1;
  // Lines that could not be written since the last write that worked.
  size_t m_lostLines = 0;
  std::string m_lostSince;  // the time of the first of them
  int m_lostError = 0;
};
