#include "platform/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {

namespace {

// Unique among the threads of this process; the process id keeps other
// processes' names apart, O_EXCL anything else.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

TemporaryFile::TemporaryFile(const std::filesystem::path& finalPath) : m_final(finalPath) {
  const std::filesystem::path folder = finalPath.parent_path();
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    m_tmp = folder / ("." + finalPath.filename().string() + "." + UniqueSuffix());
    // Created as any new file is (0666 less the umask), as the file would
    // have been had it been written in place.
    m_fd = open(m_tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0 && errno != EEXIST) break;
  }
  if (m_fd < 0) {
    m_errno = errno;
    m_tmp.clear();
  }
}

TemporaryFile::~TemporaryFile() {
  if (!m_committed) Discard();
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
  if (ok && rename(m_tmp.c_str(), m_final.c_str()) != 0) {
    ok = false;
    m_errno = errno;
  }
  if (!ok) {
    Discard();
    return false;
  }
  m_committed = true;
  // Make the rename itself durable.
  std::filesystem::path dir = m_final.parent_path().empty() ? "." : m_final.parent_path();
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

void TemporaryFile::Discard() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_tmp.empty()) unlink(m_tmp.c_str());
  m_tmp.clear();
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data) {
  TemporaryFile file(path);
  if (!file.Write(data)) return false;
  // Keep the permissions of the file being replaced.
  struct stat st;
  fchmod(file.Fd(), stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644);
  return file.Commit();
}

}  // namespace platform
