// The number edit's decision for each typed character, without a display.
#include "ui/controls/NumberEditFilter.h"

#include <gtest/gtest.h>

namespace {

using number_edit::Action;
using number_edit::DecideChar;

struct Row {
  const char32_t* decimal;
  char32_t ch;
  const char32_t* text;
  size_t selStart, selEnd;
  Action action;
  const char32_t* inserted;
};

TEST(NumberEditFilter, SeparatorOnceAndMinusOnlyAtTheStart) {
  const Row rows[] = {
      // A "," locale: "," goes in once, and a "." typed for it is the
      // locale's "," (dropping it would make 5.5 into 55).
      {U",", U'.', U"12", 2, 2, Action::Insert, U","},
      {U",", U'.', U"1,2", 3, 3, Action::Refuse, U""},
      {U",", U'.', U"1,2", 1, 2, Action::Insert, U","},
      {U",", U',', U"12", 2, 2, Action::Insert, U","},
      {U",", U',', U"1,2", 3, 3, Action::Refuse, U""},
      {U",", U',', U"1,2", 1, 2, Action::Insert, U","},  // typing over the one there
      {U",", U',', U"1,2", 0, 3, Action::Insert, U","},
      // A "." locale.
      {U".", U'.', U"", 0, 0, Action::Insert, U"."},
      {U".", U',', U"3", 1, 1, Action::Insert, U"."},  // 3,5 is 3.5, not 35
      {U".", U',', U"3.", 2, 2, Action::Refuse, U""},
      // Minus sign.
      {U".", U'-', U"5", 1, 1, Action::Refuse, U""},    // after the first character
      {U".", U'-', U"5", 0, 0, Action::Insert, U"-"},   // at the start
      {U".", U'-', U"-5", 0, 0, Action::Refuse, U""},   // a second one
      {U".", U'-', U"-5", 0, 2, Action::Insert, U"-"},  // the whole text selected
      {U".", U'-', U"12", 2, 0, Action::Insert, U"-"},  // a selection made leftwards
      // Digits and editing keys pass to the edit; letters are refused.
      {U".", U'7', U"1.5", 3, 3, Action::PassThrough, U""},
      {U".", U'\b', U"1.5", 3, 3, Action::PassThrough, U""},
      {U".", U'e', U"1.5", 3, 3, Action::Refuse, U""},
  };
  for (const Row& r : rows) {
    auto d = DecideChar(r.ch, r.text, r.selStart, r.selEnd, r.decimal, U"-");
    EXPECT_EQ(d.action, r.action) << "typing " << char(r.ch) << " into "
                                  << std::string(
                                         r.text,
                                         r.text + std::char_traits<char32_t>::length(r.text));
    EXPECT_EQ(d.text, std::u32string(r.inserted));
  }
}

TEST(NumberEditFilter, SignsAndSeparatorsOfSeveralCharacters) {
  // A minus sign that is not "-": the whole text goes in.
  auto d = DecideChar(U'\u2212', U"4", 0, 0, U",", U"\u2212");
  EXPECT_EQ(d.action, Action::Insert);
  EXPECT_EQ(d.text, U"\u2212");
  // Only the first character of the separator is compared.
  d = DecideChar(U'.', U"1", 1, 1, U".x", U"-");
  EXPECT_EQ(d.text, U".x");
}

TEST(NumberEditFilter, ExistingSeparatorSoughtInTheFirstCharactersOnly) {
  std::u32string text(400, U'1');
  text[360] = U'.';
  EXPECT_EQ(DecideChar(U'.', text, 400, 400, U".", U"-").action, Action::Insert);
  text[300] = U'.';
  EXPECT_EQ(DecideChar(U'.', text, 400, 400, U".", U"-").action, Action::Refuse);
}

}  // namespace
