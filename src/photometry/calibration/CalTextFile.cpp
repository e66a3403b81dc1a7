#include "photometry/calibration/CalTextFile.h"

#include "photometry/calibration/CalibrationPaths.h"

namespace {

constexpr const char* kBlanks = " \t\r\n\v\f";

std::string Trim(const std::string& s) {
  size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int more = c < 0x80             ? 0
                     : (c & 0xE0) == 0xC0 ? 1
                     : (c & 0xF0) == 0xE0 ? 2
                     : (c & 0xF8) == 0xF0 ? 3
                                          : -1;
    if (more < 0 || i + more >= s.size() + (more == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

bool CCalTextFile::Open(const std::string& path) {
  Close();
  std::string text;
  if (!calibration_paths::ReadWholeFile(path, text)) return false;
  if (!IsUtf8(text)) text = Latin1ToUtf8(text);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    m_lines.push_back(CutComment(text.substr(start, end - start)));
    start = end + 1;
  }
  m_path = path;
  m_open = true;
  return true;
}

void CCalTextFile::Close() {
  m_open = false;
  m_path.clear();
  m_lines.clear();
}

std::string CCalTextFile::CutComment(const std::string& line) {
  return Trim(line.substr(0, line.find(';')));
}

BOOL CCalTextFile::SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return FALSE;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  size_t first = value.find_first_not_of('\'');
  if (first == std::string::npos) {
    value.clear();
  } else {
    size_t last = value.find_last_not_of('\'');
    value = value.substr(first, last - first + 1);
  }
  return TRUE;
}

void CCalTextFile::CollectKeys(CalKeyMap& keys) const {
  for (const auto& line : m_lines) {
    std::string key, value;
    if (SplitKeyValue(line, key, value)) keys.emplace(key, value);
  }
}
