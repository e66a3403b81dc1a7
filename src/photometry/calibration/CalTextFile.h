#pragma once
// The text rules that calibration run files (".calcfg") and calibration
// configuration files (".cal") share: 8-bit text read line by line; from
// the first ";" on a line is a comment (inside quotes too); lines are
// trimmed; a line with "=" is a key line, "key = value", both trimmed and
// apostrophes trimmed off the ends of the value. Keys are case-sensitive
// and the first occurrence of a key wins.
//
// A file that is not UTF-8 is read as Latin-1, one character per byte.
#include <map>
#include <string>
#include <vector>

#include "appbase/util/Types.h"

using CalKeyMap = std::map<std::string, std::string>;

class CCalTextFile {
 public:
  // Reads the whole file; false when it cannot be read.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_open; }
  const std::string& GetFilePath() const { return m_path; }

  // The line with its comment cut off, trimmed.
  static std::string CutComment(const std::string& line);
  // FALSE when the line has no "="; else the trimmed key and value.
  static BOOL SplitKeyValue(const std::string& line, std::string& key, std::string& value);

 protected:
  // The lines of the open file after CutComment, in file order.
  const std::vector<std::string>& Lines() const { return m_lines; }
  // Every key line of the open file; a key already present is not replaced.
  void CollectKeys(CalKeyMap& keys) const;

 private:
  bool m_open = false;
  std::string m_path;
  std::vector<std::string> m_lines;
};
