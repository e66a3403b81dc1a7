/*
 * Checks the conversions between numbers and text in number_text, mostly with tables of input and
 * expected result. The NumberTextFile tests cover the form with a fixed decimal point, and the
 * NumberTextUser tests the form whose separators and minus sign are passed in as arguments.
 * CommaLocale makes the C library itself use a decimal comma, so a conversion that quietly asks
 * the process locale gives a wrong result. The tests that need it skip when no such locale can be
 * loaded.
 */
#include "appbase/util/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "support/TestSupport.h"

namespace {

using number_text::FormatFixed;
using number_text::FormatUserNumber;
using number_text::ParseInteger;
using number_text::ParseLeadingNumber;
using number_text::ParseNumber;
using number_text::ParseUserNumber;
using number_text::ToUserForm;

// Switches the C library to a decimal-comma locale for one test, so that
// any use of the process locale's separator shows. Without an installed
// one, a German locale is compiled into a private folder.
class CommaLocale {
 public:
  // The old locale name is copied into a string, because a later setlocale call may overwrite the
  // buffer it returned. It must be stored before the first Try, which goes back to it after a
  // miss.
  CommaLocale() {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    m_old = old ? old : "C";
    if (TrySystemLocales()) return;
    // The folder carries the locale's name because setlocale looks up "de_DE.UTF-8" as a subfolder
    // of LOCPATH.
    std::string target = (m_dir.path() / "de_DE.UTF-8").string();
    std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    // A non-zero exit status alone does not end the attempt: if the LC_NUMERIC data was written
    // all the same, the locale can be loaded.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(target + "/LC_NUMERIC"))
      return;
    const char* oldPath = std::getenv("LOCPATH");
    // Records whether LOCPATH existed at all, so the destructor can tell "restore the value" from
    // "remove the variable".
    m_hadPath = oldPath != nullptr;
    if (m_hadPath) m_oldPath = oldPath;
    setenv("LOCPATH", m_dir.path().c_str(), 1);
    // Set before Try, so that the destructor puts LOCPATH back even when the locale does not load.
    m_setPath = true;
    Try("de_DE.UTF-8");
  }
  // The body runs before m_dir is destroyed, so the process has left the private locale, and
  // LOCPATH no longer points at the folder, by the time the folder object goes.
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, m_old.c_str());
    if (m_setPath) {
      if (m_hadPath) {
        setenv("LOCPATH", m_oldPath.c_str(), 1);
      } else {
        unsetenv("LOCPATH");
      }
    }
  }
  bool Active() const { return m_active; }

 private:
  bool TrySystemLocales() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
      if (Try(name)) return true;
    return false;
  }
  // A successful setlocale is not enough: the locale counts only if its decimal separator starts
  // with a comma. After a miss the old locale is set again, so a rejected candidate leaves nothing
  // changed.
  bool Try(const char* name) {
    if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
      m_active = true;
      return true;
    }
    std::setlocale(LC_NUMERIC, m_old.c_str());
    return false;
  }

  testing_support::TempDir m_dir;
  std::string m_old, m_oldPath;
  bool m_hadPath = false, m_setPath = false;
  bool m_active = false;
};

TEST(NumberTextFile, FormatFixedMatchesPrintfInTheCLocale) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {52.5, 2, "52.50"},
      {-13.4, 1, "-13.4"},
      {0.0, 3, "0.000"},
      {1013.25, 2, "1013.25"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},  // round half to even, as printf
      {-0.04, 1, "-0.0"},
      {1e6, 1, "1000000.0"},
      {0.123456789, 6, "0.123457"},
      {100.0, -3, "100"},  // a negative count of decimals is none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    char printed[64];
    // printf treats a negative precision as missing and prints six decimals, so the count is
    // raised to 0 first. For 100.0 with -3 this gives "100" instead of "100.000000".
    std::snprintf(printed, sizeof printed, "%.*f", std::max(c.decimals, 0), c.value);
    EXPECT_EQ(FormatFixed(c.value, c.decimals), printed);
  }
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 2), "inf");
  // The largest double has 309 digits before the point; the minus sign makes 310 characters.
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::max(), 0).size(), 310u);
}

TEST(NumberTextFile, ParseNumberTakesOnlyAWholeNumber) {
  struct Case {
    const char* text;
    // An empty optional marks a text that must be refused. That includes "nan", "inf" and "0x10",
    // which strtod would accept, and "1e999", which overflows a double.
    std::optional<double> value;
  } cases[] = {
      {"52.5", 52.5},  {" -13.4\r\n", -13.4}, {"+7", 7.0},   {".5", 0.5}, {"5.", 5.0},
      {"1e3", 1000.0}, {"-2.5E-2", -0.025},   {"0", 0.0},    {"", {}},    {"  ", {}},
      {"52,5", {}},    {"12abc", {}},         {"abc", {}},   {"-", {}},   {".", {}},
      {"--5", {}},     {"+-5", {}},           {"1 000", {}}, {"nan", {}}, {"inf", {}},
      {"-inf", {}},    {"1e999", {}},         {"0x10", {}},  {"1e", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

// Both ends of the range are tested with their neighbours. The smallest value has a magnitude one
// above the largest, so a parser that reads the digits as a positive long long and then negates
// would fail on it. Values beyond the range are refused, not clamped.
TEST(NumberTextFile, ParseIntegerRange) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  } cases[] = {
      {"0", 0},
      {" 12 ", 12},
      {"-4", -4},
      {"+4", 4},
      {"9223372036854775807", std::numeric_limits<long long>::max()},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", {}},
      {"-9223372036854775809", {}},
      {"1.0", {}},
      {"1e3", {}},
      {"", {}},
      {"-", {}},
      {"2x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

// Reading stops at the first character that does not fit, so "52,5" gives 52. Text without a
// leading number gives 0.0, which a caller cannot tell from a real zero.
TEST(NumberTextFile, LeadingNumberReadsAsTheCLibraryDid) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"52.5", 52.5}, {"  -1.5xyz", -1.5}, {"12abc", 12.0}, {"abc", 0.0},
      {"", 0.0},      {"--1", 0.0},        {"+3e2", 300.0}, {"52,5", 52.0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLeadingNumber(c.text), c.value) << c.text;
}

TEST(NumberTextFile, TheFileFormIgnoresTheProcessLocale) {
  CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale and no localedef";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 52.5);
  ASSERT_STREQ(printed, "52,50");  // the C library does use the comma now
  EXPECT_EQ(FormatFixed(52.5, 2), "52.50");
  EXPECT_EQ(ParseNumber("52.5"), 52.5);
  EXPECT_EQ(ParseNumber("52,5"), std::nullopt);
  EXPECT_EQ(ParseLeadingNumber("52.5"), 52.5);
}

TEST(NumberTextUser, LocaleSeparators) {
  const char* nbsp = "\xC2\xA0";
  const char* narrowNbsp = "\xE2\x80\xAF";
  const char* minus = "\xE2\x88\x92";           // U+2212, the minus sign of some locales
  // The table keeps only a pointer to these characters, so the string has to outlive it.
  static const std::string tooLarge(400, '9');  // beyond a double
  struct Case {
    // Some texts are split into two literals because a hex escape takes in every hex digit that
    // follows: "\xA0" directly before "234" would be read as one escape.
    const char* text;
    const char* decimal;
    // Groups after the first need exactly three digits and the first one to three, so "1,234"
    // passes while "1,23" and "1234,567" fail. With a point as group separator, "5.500" could be
    // 5500 or 5.5 and is refused, but "52.50" cannot be grouping and is read as 52.5.
    const char* group;
    const char* minusSign;
    std::optional<double> value;
  } cases[] = {
      // A decimal point locale.
      {"52.5", ".", ",", "-", 52.5},
      {"-13.4", ".", ",", "-", -13.4},
      {"1,234.5", ".", ",", "-", 1234.5},
      {"1,234,567", ".", ",", "-", 1234567.0},
      {"52,5", ".", ",", "-", {}},  // a comma here is a group separator: 52,5 is no number
      {"1,23", ".", ",", "-", {}},
      {"1234,567", ".", ",", "-", {}},  // first group too long
      {",123", ".", ",", "-", {}},
      {"1,,234", ".", ",", "-", {}},
      {"1,234,", ".", ",", "-", {}},
      {"1.234,5", ".", ",", "-", {}},  // no grouping after the decimals
      // A decimal comma locale: the case that was read as 52 before.
      {"52,5", ",", ".", "-", 52.5},
      {"-0,25", ",", ".", "-", -0.25},
      {"1.234,5", ",", ".", "-", 1234.5},
      // A point without the locale's comma is the point a person meant
      // (never 525); a text that reads both ways is refused.
      {"52.5", ",", ".", "-", 52.5},
      {"52.50", ",", ".", "-", 52.5},
      {"-5.25", ",", ".", "-", -5.25},
      {".5", ",", ".", "-", 0.5},
      {"5.500", ",", ".", "-", {}},
      {"-123.456", ",", ".", "-", {}},
      {"1.234.567", ",", ".", "-", 1234567.0},  // grouping only
      {"5.500", ",", "\xC2\xA0", "-", 5.5},     // no point grouping here: the point form
      {"1.234,5,", ",", ".", "-", {}},
      {"52,5,1", ",", ".", "-", {}},
      // No-break space groups; a plain space typed for it is taken.
      {"1\xC2\xA0"
       "234,5",
       ",", nbsp, "-", 1234.5},
      {"1 234,5", ",", narrowNbsp, "-", 1234.5},
      {"1 234,5", ",", ".", "-", {}},
      // No grouping at all.
      {"1234.5", ".", "", "-", 1234.5},
      {"1,234.5", ".", "", "-", {}},
      // Signs.
      {"\xE2\x88\x92"
       "2,5",
       ",", nbsp, minus, -2.5},
      {"-2,5", ",", nbsp, minus, -2.5},  // the keyboard's hyphen is a minus too
      {"+2,5", ",", nbsp, minus, 2.5},
      {"2-", ".", ",", "-", {}},
      {"--2", ".", ",", "-", {}},
      {"-", ".", ",", "-", {}},
      // Shapes.
      {"  7  ", ".", ",", "-", 7.0},
      {".5", ".", ",", "-", 0.5},
      {"5.", ".", ",", "-", 5.0},
      {".", ".", ",", "-", {}},
      {"", ".", ",", "-", {}},
      {"1e3", ".", ",", "-", {}},
      {"12abc", ".", ",", "-", {}},
      {"nan", ".", ",", "-", {}},
      {"inf", ".", ",", "-", {}},
      {tooLarge.c_str(), ".", ",", "-", {}},
      // A multi-character separator, as a locale may define one.
      {"3<>75", "<>", "", "-", 3.75},
      {"3<75", "<>", "", "-", {}},
      // A group separator equal to the decimal one means none.
      {"3,75", ",", ",", "-", 3.75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUserNumber(c.text, c.decimal, c.group, c.minusSign), c.value)
        << '"' << c.text << "\" decimal \"" << c.decimal << "\" group \"" << c.group << '"';
  }
}

TEST(NumberTextUser, FormatReadsBackInEveryLocale) {
  struct Locale {
    const char* decimal;
    const char* group;
    const char* minus;
  } locales[] = {{".", ",", "-"}, {",", ".", "-"}, {",", "\xC2\xA0", "\xE2\x88\x92"}};
  for (const auto& l : locales) {
    for (double v : {0.0, 52.5, -13.4, 1234567.125, -0.001}) {
      // The text has no group separators. In the comma locales it does contain the comma, for
      // example "52,500", so reading it back does not depend on how a lone point is understood.
      std::string text = FormatUserNumber(v, 3, l.decimal, l.minus);
      auto back = ParseUserNumber(text, l.decimal, l.group, l.minus);
      ASSERT_TRUE(back.has_value()) << text;
      // Three decimals can be off by at most half of 0.001, which is the tolerance used here.
      EXPECT_NEAR(*back, v, 5e-4) << text;
    }
  }
  EXPECT_EQ(FormatUserNumber(-1234.5, 2, ",", "\xE2\x88\x92"),
            "\xE2\x88\x92"
            "1234,50");
  EXPECT_EQ(FormatUserNumber(52.5, 1, "."), "52.5");
}

// A point is replaced only with a digit on both sides. In "1.2.3" the 2 serves both points, so
// both change, while "v1.", ".5" and "5." stay as they are.
TEST(NumberTextUser, ToUserFormChangesOnlyDecimalPoints) {
  struct Case {
    const char* text;
    const char* decimal;
    const char* shown;
  } cases[] = {
      {"Latitude: 52.000\xC2\xB0", ",", "Latitude: 52,000\xC2\xB0"},
      {"-0.5 and 1.25e-03", ",", "-0,5 and 1,25e-03"},
      {"v1. .5 5. a.b 1.2.3", ",", "v1. .5 5. a.b 1,2,3"},  // only between two digits
      {"23.4", ".", "23.4"},
      {"3.75", "<>", "3<>75"},
      {"", ",", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUserForm(c.text, c.decimal), c.shown) << c.text;
}

TEST(NumberTextUser, TheProcessLocaleDoesNotChangeTheResult) {
  CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale and no localedef";
  // The separators passed in must win over the process locale, which has the comma as its decimal
  // sign at this moment.
  EXPECT_EQ(ParseUserNumber("52.5", ".", ","), 52.5);
  EXPECT_EQ(ParseUserNumber("52,5", ",", "."), 52.5);
  EXPECT_EQ(FormatUserNumber(52.5, 1, "."), "52.5");
}

}  // namespace
