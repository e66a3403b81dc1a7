#include "ui/controls/StatusLines.h"

#include <algorithm>
#include <cstdio>

std::string CStatusLines::TimeStamp(const SYSTEMTIME& t) {
  char buffer[128];
  int n = std::snprintf(buffer, sizeof buffer, "[%04u-%02u-%02u %02u:%02u:%02u UTC] ", t.wYear,
                        t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return n > 0 && static_cast<size_t>(n) < sizeof buffer ? std::string(buffer) : std::string();
}

std::string CStatusLines::WithoutLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != '\r' && ch != '\n') out += ch;
  return out;
}

CStatusLines::Change CStatusLines::AddLine(const std::string& text, bool newLine,
                                           const SYSTEMTIME& nowUtc, int topIndex,
                                           int visibleRows) {
  Change change;
  const int t = topIndex;
  const int c = static_cast<int>(m_lines.size());
  const std::string clean = WithoutLineBreaks(text);
  // Completing a line of an empty list starts one, with its time stamp.
  if (newLine || m_lines.empty()) {
    m_lines.push_back(TimeStamp(nowUtc) + clean);
    change.appended = true;
  } else {
    m_lines.back() += clean;
    change.replacedLast = true;
  }
  int top = topIndex;
  while (m_lines.size() > kMaxLines) {
    m_lines.pop_front();
    ++change.removedFront;
    top = std::max(0, top - 1);
  }
  // A list taller than four lines stands at its end with its top more than
  // four lines up: the rows in view count too, or it would stop following.
  change.followEnd = t + std::max(4, visibleRows) >= c;
  change.topIndex = change.followEnd ? static_cast<int>(m_lines.size()) - 1 : top;
  return change;
}
