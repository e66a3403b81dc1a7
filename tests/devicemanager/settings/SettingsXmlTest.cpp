// The typed settings: their XML form, their checks and the exact texts of
// their errors.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "appbase/xml/XmlDocument.h"
#include "devicemanager/settings/Setting.h"
#include "devicemanager/settings/SettingExceptions.h"

using namespace Settings;

namespace {

// The message a call throws as T; empty when it throws nothing.
template <typename T>
std::string ThrownMessage(const std::function<void()>& call) {
  // Only T and types derived from it are caught; another exception escapes and fails the test. A
  // call that throws nothing gives an empty text, which cannot match an expected message.
  try {
    call();
  } catch (const T& e) {
    return e.what();
  }
  return "";
}

// A document whose root holds `body`; the setting reads from the root.
struct Doc {
  // The body may be empty or hold several sibling elements, because the added root keeps the
  // document well formed.
  explicit Doc(const std::string& body = "") {
    EXPECT_TRUE(doc.LoadXml("<Settings>" + body + "</Settings>"));
  }
  // Each call returns a new handle that the caller owns, on the same document, so a later call
  // sees what an earlier read removed.
  std::unique_ptr<XmlNode> Root() { return doc.GetDocumentElement(); }
  // Reading consumes the setting's element, so a second read of the same setting from this Doc
  // would find nothing.
  void Read(SettingInterface& s) {
    auto root = Root();
    s.SerializeXML(doc, *root, false);
  }
  // What the setting writes, as text.
  static std::string Written(SettingInterface& s) {
    // The output goes to its own document, so writing does not disturb the one being read.
    XmlDocument out;
    EXPECT_TRUE(out.Create("Settings"));
    auto root = out.GetDocumentElement();
    s.SerializeXML(out, *root, true);
    return root->GetInnerXml();
  }
  XmlDocument doc;
};

TEST(TypedSettings, TypeNames) {
  EXPECT_STREQ(GetTypeName(BOOLEAN), "BOOLEAN");
  EXPECT_STREQ(GetTypeName(INTEGER), "INTEGER");
  EXPECT_STREQ(GetTypeName(DOUBLE), "DOUBLE");
  EXPECT_STREQ(GetTypeName(STRING), "STRING");
  EXPECT_STREQ(GetTypeName(ENUM), "ENUM");
  EXPECT_STREQ(GetTypeName(COLLECTION), "COLLECTION");
  // Numbers outside the six types, on either side, give a fixed text and no failure, so error
  // messages can be built from any type number.
  EXPECT_STREQ(GetTypeName(6), "UNKNOWN");
  EXPECT_STREQ(GetTypeName(-1), "UNKNOWN");
  EXPECT_EQ(Exceptions::NotACollectionSettingException(ENUM).what(),
            std::string("Setting is not a CollectionSetting [type=ENUM]"));
}

TEST(TypedSettings, WrittenForms) {
  BoolSetting b("flag", "", true, false);
  EXPECT_EQ(Doc::Written(b), "<flag><value>true</value><defaultValue>false</defaultValue></flag>");
  // Without bounds the two limit elements are left out.
  IntSetting unbounded("n", "", -3, 7);
  EXPECT_EQ(Doc::Written(unbounded), "<n><value>-3</value><defaultValue>7</defaultValue></n>");
  IntSetting bounded("port", "", 5, 0, 0, 256);
  EXPECT_EQ(Doc::Written(bounded),
            "<port><value>5</value><defaultValue>0</defaultValue><minValue>0</minValue>"
            "<maxValue>256</maxValue></port>");
  // INT_MAX counts as no upper bound, so only minValue is written.
  IntSetting lowOnly("n", "", 1, 1, -5, INT_MAX);
  EXPECT_EQ(Doc::Written(lowOnly),
            "<n><value>1</value><defaultValue>1</defaultValue><minValue>-5</minValue></n>");
  // Only the current choice is written. The default index and the option list are not, so a reader
  // must already have both.
  EnumSetting e("parity", "", 1, 0, {{0, "None"}, {1, "Odd"}, {2, "Even"}});
  EXPECT_EQ(Doc::Written(e), "<parity><index>1</index><value>Odd</value></parity>");
  // Writing with no option chosen gives index -1 and an empty value, whereas GetValue throws in
  // that state.
  EnumSetting noOption("e", "");
  EXPECT_EQ(Doc::Written(noOption), "<e><index>-1</index><value/></e>");
}

// One row per file content: what a freshly built setting holds after reading it.
TEST(TypedSettings, ReadingTable) {
  // The expected numbers are the whole state after reading. A missing or empty element keeps the
  // old number, but text without a number gives 0: "abc" turns 4 into 0. The words true and false,
  // in any case, give 1 and 0.
  struct IntCase {
    const char* body;
    int value, defaultValue, minValue, maxValue;
  } intCases[] = {
      {"", 4, 2, 0, 256},                        // absent: unchanged
      {"<n/>", 4, 2, 0, 256},                    // empty element
      {"<n><value></value></n>", 4, 2, 0, 256},  // empty value
      {"<n><value>TRUE</value><defaultValue>false</defaultValue></n>", 1, 0, 0, 256},
      {"<n><value>abc</value></n>", 0, 2, 0, 256},                          // letters only
      {"<n><value>12xyz</value></n>", 12, 2, 0, 256},                       // leading number
      {"<n><value>999</value><maxValue>10</maxValue></n>", 999, 2, 0, 10},  // no range check
      {"<n><value>7</value><extra>1</extra></n>", 7, 2, 0, 256},            // extra element
  };
  for (const auto& c : intCases) {
    Doc doc(c.body);
    // Value 4 and default 2 differ, so a value that was kept can be told from one reset to the
    // default.
    IntSetting s("n", "", 4, 2, 0, 256);
    doc.Read(s);
    EXPECT_EQ(s.GetValue(), c.value) << c.body;
    EXPECT_EQ(s.GetDefaultValue(), c.defaultValue) << c.body;
    EXPECT_EQ(s.GetMinValue(), c.minValue) << c.body;
    EXPECT_EQ(s.GetMaxValue(), c.maxValue) << c.body;
  }

  // Only the word false, in any mix of cases, gives false. The text "0" gives true, unlike in an
  // integer setting.
  struct BoolCase {
    const char* body;
    bool value;
  } boolCases[] = {{"", true},
                   {"<b><value/></b>", true},
                   {"<b><value>FALSE</value></b>", false},
                   {"<b><value>fAlSe</value></b>", false},
                   {"<b><value>yes</value></b>", true},
                   {"<b><value>0</value></b>", true}};
  for (const auto& c : boolCases) {
    Doc doc(c.body);
    BoolSetting s("b", "", true, true);
    doc.Read(s);
    EXPECT_EQ(s.GetValue(), c.value) << c.body;
  }

  struct EnumCase {
    const char* body;
    int index;
  } enumCases[] = {{"", 2},
                   {"<e><index/></e>", 2},
                   {"<e><index>0</index><value>Even</value></e>", 0},  // the text is ignored
                   {"<e><index>9</index></e>", 1},                     // no option: the default
                   {"<e><index>-1</index></e>", 1},
                   {"<e><index>TRUE</index></e>", 1},
                   {"<e><index>false</index></e>", 0}};
  for (const auto& c : enumCases) {
    Doc doc(c.body);
    // The current index 2 and the default 1 differ on purpose: a missing or empty index keeps 2,
    // while index 9, which has no option, falls back to 1.
    EnumSetting s("e", "", 2, 1, {{0, "None"}, {1, "Odd"}, {2, "Even"}});
    doc.Read(s);
    EXPECT_EQ(s.GetIndex(), c.index) << c.body;
  }
}

TEST(TypedSettings, ReadingTakesTheElementOutOfTheDocument) {
  Doc doc("<b><value>false</value></b><other/>");
  BoolSetting s("b", "", true, true);
  doc.Read(s);
  EXPECT_FALSE(s.GetValue());
  // The root is fetched again after the read: the setting's element is gone and its sibling is
  // untouched.
  EXPECT_EQ(doc.Root()->GetInnerXml(), "<other/>");
}

TEST(TypedSettings, IntegerRange) {
  IntSetting s("port", "", 5, 0, 0, 256);
  // Both bounds belong to the range, so 0 and 256 are accepted and the first refused numbers are
  // -1 and 257.
  s.SetValue(0);
  EXPECT_EQ(s.GetValue(), 0);
  s.SetValue(256);
  EXPECT_EQ(s.GetValue(), 256);
  EXPECT_EQ(ThrownMessage<Exceptions::IntOutOfRangeException>([&] { s.SetValue(257); }),
            "Integer value 257 out of range [0,256]");
  EXPECT_EQ(ThrownMessage<Exceptions::IntOutOfRangeException>([&] { s.SetValue(-1); }),
            "Integer value -1 out of range [0,256]");
  // The two refused calls left the last accepted value in place.
  EXPECT_EQ(s.GetValue(), 256);
  // Bounds and default are stored unchecked, and no constructor checks.
  IntSetting odd("n", "", 50, 99, 0, 10);
  EXPECT_EQ(odd.GetValue(), 50);
  // SetValue checks against the bounds held at that moment, so -100 is accepted once the minimum
  // has been lowered. The value 50, above the maximum 10, did not get in the way.
  odd.SetMinValue(-100);
  odd.SetValue(-100);
  EXPECT_EQ(odd.GetValue(), -100);
}

TEST(TypedSettings, EnumerationChecksAndMessages) {
  EnumSetting parity("parity", "", 0, 0, {{0, "None"}, {1, "Odd"}, {2, "Even"}});
  EXPECT_EQ(ThrownMessage<Exceptions::InvalidIndexException>([&] { parity.SetIndex(5); }),
            "Index 5 is not valid for enum [[0,None],[1,Odd],[2,Even]]");
  EXPECT_EQ(parity.GetIndex(), 0);
  // Texts are matched exactly, including case: "none" is refused although "None" is an option.
  EXPECT_EQ(ThrownMessage<Exceptions::InvalidValueException>([&] { parity.SetValue("none"); }),
            "Value \"none\" is not valid value for enum [[0,None],[1,Odd],[2,Even]]");
  parity.SetValue("Even");
  EXPECT_EQ(parity.GetIndex(), 2);
  EXPECT_EQ(parity.GetValue(), "Even");
  // The default is given as text but kept as an index, so "Odd" becomes 1. The current choice is
  // set separately.
  parity.SetDefaultValue("Odd");
  EXPECT_EQ(parity.GetDefaultIndex(), 1);
  EXPECT_EQ(parity.GetDefaultValue(), "Odd");

  EnumSetting fresh("e", "");
  EXPECT_EQ(fresh.GetIndex(), -1);
  // Index -1 is a legal state to hold, but asking for its text throws, so callers must check the
  // index first.
  EXPECT_EQ(ThrownMessage<Exceptions::InvalidIndexException>([&] { fresh.GetValue(); }),
            "Index -1 is not valid for enum []");
  EXPECT_EQ(ThrownMessage<Exceptions::InvalidIndexException>([&] { fresh.GetDefaultValue(); }),
            "Index -1 is not valid for enum []");

  // Gaps in the indices; the first option of equal texts wins.
  EnumSetting sparse("e", "", 10, 10, {{10, "A"}, {20, "B"}, {30, "B"}});
  // Both 20 and 30 have the text "B", and the search stops at 20. Index 30 can therefore be chosen
  // only through SetIndex.
  sparse.SetValue("B");
  EXPECT_EQ(sparse.GetIndex(), 20);
  // Indices are keys, not positions or a range: 15 lies between 10 and 20 but has no option.
  EXPECT_FALSE(sparse.HasIndex(15));

  // New options stay even when the index is refused.
  EXPECT_EQ(ThrownMessage<Exceptions::InvalidIndexException>([&] {
              // The message already lists the new options, which shows that the list is replaced
              // before the index is checked.
              sparse.SetValues({{1, "x"}}, 2, 1);
            }),
            "Index 2 is not valid for enum [[1,x]]");
  EXPECT_EQ(sparse.GetValues().size(), 1u);
  // Only the current index is checked against the options; the default 7 is stored although no
  // option has it.
  sparse.SetValues({{1, "x"}, {2, "y"}}, 2, 7);
  EXPECT_EQ(sparse.GetIndex(), 2);
  EXPECT_EQ(sparse.GetDefaultIndex(), 7);
}

TEST(TypedSettings, CollectionLookups) {
  CollectionSetting c("settings", "");
  c.AddSetting(std::make_shared<BoolSetting>("b", "first", true, true));
  c.AddSetting(std::make_shared<IntSetting>("n", ""));
  c.AddSetting(std::make_shared<BoolSetting>("b", "second", false, false));  // replaces
  // Names are the keys: three additions under two names leave two children.
  EXPECT_EQ(c.GetChildren().size(), 2u);
  EXPECT_EQ(c.GetSetting("b")->GetDescription(), "second");
  // A child of another type gives a null pointer, while a missing name throws, as shown below.
  // Callers must be ready for both.
  EXPECT_EQ(c.GetIntSetting("b"), nullptr);
  EXPECT_NE(c.GetIntSetting("n"), nullptr);
  EXPECT_EQ(ThrownMessage<Exceptions::SettingNotFoundException>([&] { c.GetIntSetting("x"); }),
            "Setting not found in collection [name=x]");
  // Lookups hand out the children themselves.
  c.GetIntSetting("n")->SetValue(9);
  EXPECT_EQ(c.GetIntSetting("n")->GetValue(), 9);
  c.RemoveSetting("n");
  // Removing a name that is no longer there does nothing.
  c.RemoveSetting("n");
  EXPECT_EQ(c.GetChildren().size(), 1u);
  c.Clear();
  EXPECT_TRUE(c.GetChildren().empty());
}

// Builds a new tree on each call, so tests may change theirs freely. The names are added out of
// order, two differ only in case, and each value differs from its default, so mixed-up order,
// names or fields would show in the written text. The inner collection covers nesting.
std::shared_ptr<CollectionSetting> SampleTree() {
  auto root = std::make_shared<CollectionSetting>("settings", "");
  root->AddSetting(std::make_shared<IntSetting>("zeta", "", 3, 0));
  root->AddSetting(std::make_shared<BoolSetting>("Alpha", "", true, false));
  root->AddSetting(std::make_shared<BoolSetting>("alpha", "", false, true));
  auto inner = std::make_shared<CollectionSetting>("inner", "");
  inner->AddSetting(std::make_shared<EnumSetting>(
      "mode", "", 1, 0, EnumSetting::Values{{0, "RISE+FALL"}, {1, "RISE"}}));
  root->AddSetting(inner);
  return root;
}

TEST(TypedSettings, CollectionRoundTripInByteOrderOfNames) {
  auto tree = SampleTree();
  const std::string written = Doc::Written(*tree);
  // Upper case sorts before lower case.
  EXPECT_EQ(written,
            "<settings><Alpha><value>true</value><defaultValue>false</defaultValue></Alpha>"
            "<alpha><value>false</value><defaultValue>true</defaultValue></alpha>"
            "<inner><mode><index>1</index><value>RISE</value></mode></inner>"
            "<zeta><value>3</value><defaultValue>0</defaultValue></zeta></settings>");

  // Reading fills existing children and creates none, so the receiving tree needs the same names
  // and types beforehand. Its values start out different from the written ones.
  auto fresh = std::make_shared<CollectionSetting>("settings", "");
  fresh->AddSetting(std::make_shared<IntSetting>("zeta", ""));
  fresh->AddSetting(std::make_shared<BoolSetting>("Alpha", ""));
  fresh->AddSetting(std::make_shared<BoolSetting>("alpha", "", true, true));
  auto inner = std::make_shared<CollectionSetting>("inner", "");
  // The options have to be given again because the XML carries only the chosen index and its text.
  inner->AddSetting(std::make_shared<EnumSetting>(
      "mode", "", 0, 0, EnumSetting::Values{{0, "RISE+FALL"}, {1, "RISE"}}));
  fresh->AddSetting(inner);
  Doc doc(written);
  doc.Read(*fresh);
  EXPECT_EQ(Doc::Written(*fresh), written);
}

TEST(TypedSettings, CollectionReadKeepsChildrenWithoutElementsAndIgnoresExtras) {
  // The document names one known child and one unknown, and leaves out the rest, including the
  // whole inner collection.
  Doc doc("<settings><zeta><value>8</value></zeta><unknown><value>1</value></unknown></settings>");
  auto tree = SampleTree();
  doc.Read(*tree);
  EXPECT_EQ(tree->GetIntSetting("zeta")->GetValue(), 8);
  EXPECT_TRUE(tree->GetBoolSetting("Alpha")->GetValue());
  // GetSetting returns the base type, so a nested collection must be cast before its children can
  // be looked up.
  auto mode = std::dynamic_pointer_cast<CollectionSetting>(tree->GetSetting("inner"))
                  ->GetEnumSetting("mode");
  EXPECT_EQ(mode->GetIndex(), 1);
}

TEST(TypedSettings, ClonesShareNothing) {
  auto tree = SampleTree();
  auto copy = std::dynamic_pointer_cast<CollectionSetting>(tree->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Doc::Written(*copy), Doc::Written(*tree));
  // This compares pointers: equal content in separate objects.
  EXPECT_NE(copy->GetSetting("zeta"), tree->GetSetting("zeta"));
  copy->GetIntSetting("zeta")->SetValue(100);
  auto copyInner = std::dynamic_pointer_cast<CollectionSetting>(copy->GetSetting("inner"));
  // The nested child is changed too, because a copy of the top level alone would still share the
  // inner collection and alter the original's mode.
  copyInner->GetEnumSetting("mode")->SetIndex(0);
  EXPECT_EQ(tree->GetIntSetting("zeta")->GetValue(), 3);
  auto inner = std::dynamic_pointer_cast<CollectionSetting>(tree->GetSetting("inner"));
  EXPECT_EQ(inner->GetEnumSetting("mode")->GetIndex(), 1);

  // The description is not part of the XML, so comparing written texts cannot show that it was
  // copied; it is checked directly here.
  IntSetting bounded("p", "d", 5, 1, 0, 256);
  auto clone = std::dynamic_pointer_cast<IntSetting>(bounded.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetDescription(), "d");
  EXPECT_EQ(clone->GetMaxValue(), 256);
  EXPECT_EQ(clone->GetType(), INTEGER);
}

}  // namespace
