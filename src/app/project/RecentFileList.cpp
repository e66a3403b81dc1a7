/*
 * Holds the list in memory and writes it to the settings store after Add or Remove changes it. The
 * constructor reads nothing, so ReadList must be called to fill it.
 */
#include "app/project/RecentFileList.h"

#include <algorithm>

#include "app/AppSettings.h"

namespace {
const char kSection[] = "Recent File List";
std::string Key(int i) {
  return "File" + std::to_string(i + 1);
}
}  // namespace

CRecentFileList::CRecentFileList(CProfileStore& profile) : m_profile(profile) {}

void CRecentFileList::ReadList() {
  m_paths.clear();
  for (int i = 0; i < kSize; ++i) {
    std::string path = m_profile.GetProfileString(kSection, Key(i), "");
    // Blank slots are skipped, so a gap between stored entries closes up.
    if (!path.empty()) m_paths.push_back(path);
  }
}

void CRecentFileList::WriteList() {
  // Slots past the end are written empty, so a shortened list leaves no old path behind.
  for (int i = 0; i < kSize; ++i)
    m_profile.WriteProfileString(kSection, Key(i),
                                 i < static_cast<int>(m_paths.size()) ? m_paths[i] : "");
}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  // With A, B, C in the list, adding C gives C, A, B.
  m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
  m_paths.insert(m_paths.begin(), path);
  if (m_paths.size() > kSize) m_paths.resize(kSize);
  WriteList();
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= static_cast<int>(m_paths.size())) return;
  m_paths.erase(m_paths.begin() + index);
  WriteList();
}
