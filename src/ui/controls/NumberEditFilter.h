#pragma once
// What the number edit does with a typed character: digits and editing
// keys pass to the edit, the user's decimal separator (or a "." or ","
// typed for it) goes in once, the minus sign only at the start and only
// once; everything else is refused.
// Plain C++ over UTF-32 text, so a separator or sign of several bytes is
// one character.
#include <string>

namespace number_edit {

enum class Action {
  Refuse,       // nothing changes
  PassThrough,  // the edit handles it (a digit or an editing key)
  Insert,       // `text` replaces the selection
};

struct Decision {
  Action action = Action::Refuse;
  std::u32string text;
};

// Only the first `kScanLimit` characters are searched for an existing
// separator.
constexpr size_t kScanLimit = 349;

// `ch`: the typed character; `text`, [selStart, selEnd): the edit's text
// and selection; `decimal`, `minus`: the user's locale texts (only their
// first characters are compared, the whole texts inserted).
Decision DecideChar(char32_t ch, const std::u32string& text, size_t selStart, size_t selEnd,
                    const std::u32string& decimal, const std::u32string& minus);

}  // namespace number_edit
