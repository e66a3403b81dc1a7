#pragma once
// The folders the program has written files in (through temporary files)
// since its last clean exit, kept in a file beside the settings store, so
// that the start after a crash or a kill sweeps every one of them of the
// dead process's temporary files, not only the folders written again.
//
// Thread safety: Record may be called from any thread.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CWrittenFolders {
 public:
  // `journal`: "<settings store>.folders".
  explicit CWrittenFolders(std::filesystem::path journal);
  static std::filesystem::path JournalFor(const std::filesystem::path& store);

  // The folders written since the last clean exit (read once).
  std::vector<std::filesystem::path> Read();
  // Adds a folder, once.
  void Record(const std::filesystem::path& folder);
  // A clean exit: nothing is left to sweep.
  void Clear();

 private:
  std::filesystem::path m_journal;
  std::mutex m_lock;
  std::set<std::string> m_known;
};
