#include "ui/controls/NumberEditFilter.h"

#include <algorithm>

namespace number_edit {

namespace {

bool IsDigit(char32_t ch) {
  return ch >= U'0' && ch <= U'9';
}
bool IsEditingKey(char32_t ch) {
  return ch < 0x20 || ch == 0x7f;
}

// Whether `ch` stands in the text outside the selection.
bool OutsideSelection(const std::u32string& text, size_t selStart, size_t selEnd, char32_t ch) {
  const size_t end = std::min(text.size(), kScanLimit);
  for (size_t i = 0; i < end; ++i)
    if ((i < selStart || i >= selEnd) && text[i] == ch) return true;
  return false;
}

}  // namespace

Decision DecideChar(char32_t ch, const std::u32string& text, size_t selStart, size_t selEnd,
                    const std::u32string& decimal, const std::u32string& minus) {
  if (selStart > selEnd) std::swap(selStart, selEnd);
  // A "." or "," typed where the locale writes another separator is that
  // separator: people type the point of the file form, or the comma of
  // their habit, for it. Dropping the key would turn 5.5 into 55; the edit
  // shows at once how the number is read.
  const bool isDecimal = !decimal.empty() && (ch == decimal[0] || ch == U'.' || ch == U',');
  if (isDecimal && !OutsideSelection(text, selStart, selEnd, decimal[0]))
    return {Action::Insert, decimal};
  if (!minus.empty() && ch == minus[0]) {
    if (selStart != 0) return {};
    if (selEnd > selStart) return {Action::Insert, minus};
    if (!text.empty() && text[0] == minus[0]) return {};
    return {Action::Insert, minus};
  }
  if (IsDigit(ch) || IsEditingKey(ch)) return {Action::PassThrough, {}};
  return {};
}

}  // namespace number_edit
