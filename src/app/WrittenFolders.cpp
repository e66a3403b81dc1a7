/*
 * Keeps a journal of folders, one path per line, that outlives the process. Read loads it, Record
 * appends to it and Clear deletes it; all three share the set of known paths under one lock.
 */
#include "app/WrittenFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

CWrittenFolders::CWrittenFolders(fs::path journal) : m_journal(std::move(journal)) {}

fs::path CWrittenFolders::JournalFor(const fs::path& store) {
  fs::path p = store;
  p += ".folders";
  return p;
}

// Paths read become known, so Record does not append them again and a second Read does not return
// them.
std::vector<fs::path> CWrittenFolders::Read() {
  std::lock_guard guard(m_lock);
  std::vector<fs::path> folders;
  std::ifstream in(m_journal);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && m_known.insert(line).second) folders.emplace_back(line);
  return folders;
}

void CWrittenFolders::Record(const fs::path& folder) {
  // Normalizing makes "/a/x/../b" and "/a/b" one entry.
  const std::string line = fs::absolute(folder).lexically_normal().string();
  std::lock_guard guard(m_lock);
  // A line break inside a path would read back as two folders.
  if (line.find('\n') != std::string::npos || !m_known.insert(line).second) return;
  // One append a folder: a process killed meanwhile leaves whole lines.
  int fd = open(m_journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
  close(fd);
}

void CWrittenFolders::Clear() {
  std::lock_guard guard(m_lock);
  std::error_code ec;
  fs::remove(m_journal, ec);
  m_known.clear();
}
