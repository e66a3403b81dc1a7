#pragma once
// The most recently opened or saved projects, newest first, kept in the
// settings store's section "Recent File List" as "File1" to "File4".
#include <string>
#include <vector>

class CProfileStore;

class CRecentFileList {
 public:
  static constexpr int kSize = 4;
  explicit CRecentFileList(CProfileStore& profile);
  void ReadList();
  void WriteList();
  // Puts the path first (once); the oldest beyond kSize goes.
  void Add(const std::string& path);
  void Remove(int index);
  const std::vector<std::string>& Paths() const { return m_paths; }

 private:
  CProfileStore& m_profile;
  std::vector<std::string> m_paths;
};
