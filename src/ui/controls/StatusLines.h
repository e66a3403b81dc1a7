#pragma once
// The lines of the time-stamped status list and its rules: line breaks
// removed, a UTC time stamp in front of every new line, a text completing
// the last line instead, the newest 100 lines kept, and the list following
// its end while the operator looks at the end. Plain C++.
#include <cstddef>
#include <deque>
#include <string>

#include "appbase/util/SystemTime.h"

class CStatusLines {
 public:
  static constexpr size_t kMaxLines = 100;

  // What AddLine did, for the list widget to mirror.
  struct Change {
    bool appended = false;      // a new last line
    bool replacedLast = false;  // the last line completed
    size_t removedFront = 0;    // oldest lines dropped
    int topIndex = 0;           // the first visible line afterwards
    bool followEnd = false;     // scroll to the end
  };

  // `topIndex`: the first visible line before the call; `visibleRows`: how
  // many lines the list shows. The list follows the end when the last line
  // was in view (or within four lines of the top).
  Change AddLine(const std::string& text, bool newLine, const SYSTEMTIME& nowUtc, int topIndex,
                 int visibleRows = 0);

  const std::deque<std::string>& Lines() const { return m_lines; }
  void Clear() { m_lines.clear(); }

  // "[%Y-%m-%d %H:%M:%S UTC] "
  static std::string TimeStamp(const SYSTEMTIME& utc);
  static std::string WithoutLineBreaks(const std::string& text);

 private:
  std::deque<std::string> m_lines;
};
