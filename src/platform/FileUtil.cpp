#include "platform/FileUtil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

namespace platform {

namespace {

constexpr std::string_view kTemporaryPrefix = ".corvane-tmp-";

// Digits only, not empty, no leading zero, within a pid's range.
pid_t ParsePid(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
  long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return static_cast<pid_t>(v);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::mutex g_observerLock;
std::function<void(const std::filesystem::path&)> g_folderObserver;

// The folders this process has already cleared of other processes'
// leftovers; a leftover can only come from a process that ended, so once
// a folder is clear it stays so while this process runs. Bounded: a new
// hour folder every hour for years.
void RemoveStaleTemporaryFilesOnce(const std::filesystem::path& folder) {
  static std::mutex lock;
  static std::set<std::string> cleared;
  {
    std::lock_guard guard(lock);
    if (cleared.size() >= 256) cleared.clear();
    if (!cleared.insert(folder.lexically_normal().string()).second) return;
  }
  std::function<void(const std::filesystem::path&)> observer;
  {
    std::lock_guard guard(g_observerLock);
    observer = g_folderObserver;
  }
  if (observer) observer(folder);
  RemoveStaleTemporaryFiles(folder);
}

}  // namespace

void SetTemporaryFolderObserver(std::function<void(const std::filesystem::path&)> observer) {
  std::lock_guard guard(g_observerLock);
  g_folderObserver = std::move(observer);
}

std::string TemporaryFileName(pid_t pid, unsigned n) {
  return std::string(kTemporaryPrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

pid_t TemporaryFileWriter(std::string_view name) {
  if (name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) {
    std::string_view rest = name.substr(kTemporaryPrefix.size());
    size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !AllDigits(rest.substr(dash + 1))) return 0;
    return ParsePid(rest.substr(0, dash));
  }
  // Earlier versions: "." + the final name + "." + pid + "-" + counter.
  if (name.size() < 2 || name[0] != '.') return 0;
  size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !AllDigits(name.substr(dash + 1))) return 0;
  size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot < 2) return 0;
  return ParsePid(name.substr(dot + 1, dash - dot - 1));
}

bool ProcessIsRunning(pid_t pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> removed;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t writer = TemporaryFileWriter(name);
    if (writer == 0 || writer == getpid() || ProcessIsRunning(writer)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (unlink(it->path().c_str()) == 0) removed.push_back(it->path());
  }
  return removed;
}

TemporaryFile::TemporaryFile(const std::filesystem::path& finalPath) : m_final(finalPath) {
  const std::filesystem::path folder = finalPath.parent_path();
  const std::filesystem::path dir = folder.empty() ? "." : folder;
  m_dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0) {
    m_errno = errno;
    return;
  }
  RemoveStaleTemporaryFilesOnce(folder);
  // Unique among the threads of this process; the process id keeps other
  // processes' names apart, O_EXCL anything else (a leftover of an earlier
  // process that had this id).
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    m_tmpName = TemporaryFileName(getpid(), counter.fetch_add(1));
    // Created as any new file is (0666 less the umask), as the file would
    // have been had it been written in place.
    m_fd = openat(m_dirFd, m_tmpName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0 && errno != EEXIST) break;
  }
  if (m_fd >= 0) {
    m_tmp = folder / m_tmpName;
  } else {
    m_errno = errno;
    m_tmpName.clear();
    close(m_dirFd);
    m_dirFd = -1;
  }
}

TemporaryFile::~TemporaryFile() {
  if (!m_committed) Discard();
  if (m_dirFd >= 0) close(m_dirFd);
}

bool TemporaryFile::Write(std::string_view data) {
  if (m_fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(m_fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_errno = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TemporaryFile::Commit() {
  if (m_fd < 0 || m_committed) return false;
  bool ok = fsync(m_fd) == 0;
  if (!ok) m_errno = errno;
  if (close(m_fd) != 0 && ok) {
    ok = false;
    m_errno = errno;
  }
  m_fd = -1;
  const std::string finalName = m_final.filename().string();
  if (ok && renameat(m_dirFd, m_tmpName.c_str(), m_dirFd, finalName.c_str()) != 0) {
    ok = false;
    m_errno = errno;
  }
  if (!ok) {
    Discard();
    return false;
  }
  m_committed = true;
  // Make the rename itself durable.
  fsync(m_dirFd);
  return true;
}

void TemporaryFile::Discard() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_tmpName.empty()) unlinkat(m_dirFd, m_tmpName.c_str(), 0);
  m_tmpName.clear();
  m_tmp.clear();
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data) {
  TemporaryFile file(path);
  if (!file.Write(data)) return false;
  // A replaced file keeps its permissions; a new one has those the
  // temporary file was created with (0666 less the umask).
  struct stat st;
  if (stat(path.c_str(), &st) == 0) fchmod(file.Fd(), st.st_mode & 07777);
  return file.Commit();
}

}  // namespace platform
