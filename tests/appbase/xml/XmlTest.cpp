/*
 * Checks XmlNode and XmlDocument: finding and creating elements, typed values, attributes, moving
 * nodes between trees, and loading and saving files. Many tests parse a short text, act on its
 * nodes and compare the resulting markup, so that unwanted changes show as well. A read with a
 * default can change the document, because an empty element receives the default as its text.
 * Missing nodes are represented by null nodes, on which reads give defaults and writes fail, so
 * calls can be chained without a check at each step.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>

#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlText.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The caller owns
// the document and gets a separate handle to its root element.
std::unique_ptr<XmlNode> Parse(XmlDocument& doc, const std::string& xml) {
  EXPECT_TRUE(doc.LoadXml(xml)) << xml;
  return doc.GetDocumentElement();
}

// With TRUE a missing child is created at the end of the parent, and a second call finds that same
// node instead of adding another. With FALSE the result is a null node and the document stays as
// it was.
TEST(XmlNode, GetChildCreatesOnceAndWritesTheDefaultBack) {
  XmlDocument doc;
  auto root = Parse(doc, "<Settings><A>1</A></Settings>");
  auto x = root->GetChild("X", TRUE);
  ASSERT_FALSE(x->IsNull());
  EXPECT_EQ(root->GetXml(), "<Settings><A>1</A><X/></Settings>");
  // The new element is empty, so the read returns the default and also stores it as the element's
  // text.
  EXPECT_EQ(x->GetValue(5), 5);
  EXPECT_EQ(root->GetXml(), "<Settings><A>1</A><X>5</X></Settings>");
  EXPECT_EQ(root->GetChild("X", TRUE)->Handle(), x->Handle());
  EXPECT_TRUE(root->GetChild("Missing", FALSE)->IsNull());
  EXPECT_EQ(root->GetXml(), "<Settings><A>1</A><X>5</X></Settings>");
}

TEST(XmlNode, LookupIsByLocalNameAmongDirectChildren) {
  XmlDocument doc;
  auto root = Parse(doc,
                    "<r xmlns:p='urn:p'><Outer><X>deep</X></Outer><p:X>prefixed</p:X>"
                    "<X xmlns='urn:q'>second</X></r>");
  // The prefix is ignored in the search, and the first match in document order wins: p:X comes
  // before the X of the other namespace. The X inside Outer is no direct child and does not count.
  EXPECT_EQ(root->GetChild("X", FALSE)->GetValue(), "prefixed");
  EXPECT_EQ(root->GetChild("X", FALSE)->GetNodeName(), "p:X");
  auto outer = root->GetChild("Outer", FALSE);
  EXPECT_TRUE(outer->GetChild("Outer", FALSE)->IsNull());
  XmlDocument doc2;
  auto r2 = Parse(doc2, "<r><Outer><X>deep</X></Outer></r>");
  EXPECT_TRUE(r2->GetChild("X", FALSE)->IsNull());  // one level deeper: not found
  // An apostrophe would end a quoted string in a query built from the name; the lookup must simply
  // find nothing.
  EXPECT_TRUE(r2->GetChild("it's", FALSE)->IsNull());
}

TEST(XmlNode, TypedReadsOfStoredTexts) {
  struct Case {
    std::string text;
    int asInt;
  } cases[] = {{"TRUE", 1},  {"true", 1}, {"True", 1}, {"FALSE", 0}, {"false", 0},
               {"12ab", 12}, {"ab", 0},   {"-7", -7},  {" 42", 42},  {"99999999999", INT32_MAX}};
  for (auto& c : cases) {
    XmlDocument doc;
    auto root = Parse(doc, "<r>" + c.text + "</r>");
    // The default 5 appears in no result, because it serves only for empty text: "ab" gives 0. A
    // number too large for an int is clamped to the largest one.
    EXPECT_EQ(root->GetValue(5), c.asInt) << c.text;
    EXPECT_EQ(root->GetValue(), c.text) << "no write-back for a text that is not empty";
  }
  XmlDocument doc;
  auto root =
      Parse(doc, "<r><u>-1</u><l>123456789012</l><f>2.5x</f><d>1.5e3</d><i>-9000000000</i></r>");
  // Read as unsigned, "-1" wraps round to 4294967295.
  EXPECT_EQ(root->GetChild("u")->GetValue(0u), 4294967295u);
  EXPECT_EQ(root->GetChild("l")->GetValue(0L), 123456789012L);
  // As with integers, whatever follows the leading number is ignored.
  EXPECT_FLOAT_EQ(root->GetChild("f")->GetValue(0.0f), 2.5f);
  EXPECT_DOUBLE_EQ(root->GetChild("d")->GetValue(0.0), 1500.0);
  EXPECT_EQ(root->GetChild("i")->GetValue(0LL), -9000000000LL);
}

TEST(XmlNode, DefaultsAreWrittenInTheirTextForms) {
  XmlDocument doc;
  auto root = Parse(doc, "<r/>");
  EXPECT_EQ(root->GetChild("flag")->GetValue(TRUE), 1);
  // The returned value is the default after its trip through the text form: 12.3456789 is stored
  // as "1.234568e+01" and comes back as 12.34568. The first read thus gives the same value as
  // later ones.
  EXPECT_DOUBLE_EQ(root->GetChild("d")->GetValue(12.3456789), 12.34568);
  EXPECT_FLOAT_EQ(root->GetChild("f")->GetValue(0.1234567f), 0.123457f);
  EXPECT_EQ(root->GetChild("u")->GetValue(7u), 7u);
  EXPECT_EQ(root->GetChild("s")->GetValue("text"), "text");
  EXPECT_EQ(root->GetChild("none")->GetValue(), "");
  EXPECT_EQ(root->GetChild("b")->GetValue(false), false);
  EXPECT_EQ(root->GetXml(),
            "<r><flag>1</flag><d>1.234568e+01</d><f>0.123457</f><u>7</u><s>text</s><none/>"
            "<b>false</b></r>");
}

// For a bool only the words for true and false count, in the letter cases tried here. Other text,
// even "1", is replaced by the default: "1" with default false ends up as "false". This differs
// from the integer reads, which leave text that is not empty alone.
TEST(XmlNode, BoolReads) {
  struct Case {
    std::string text;
    bool def, value;
    std::string after;
  } cases[] = {{"TRUE", false, true, "TRUE"},
               {"False", true, false, "False"},
               {"yes", true, true, "true"},
               {"1", false, false, "false"},
               {"", true, true, "true"}};
  for (auto& c : cases) {
    XmlDocument doc;
    auto root = Parse(doc, "<r>" + c.text + "</r>");
    EXPECT_EQ(root->GetValue(c.def), c.value) << c.text;
    EXPECT_EQ(root->GetValue(), c.after) << c.text;
  }
}

TEST(XmlNode, WrittenForms) {
  XmlDocument doc;
  auto root = Parse(doc, "<r/>");
  auto v = root->GetChild("v");
  struct Case {
    // With TRUE as second argument an integer is written as a word, and 2 gives "FALSE" where 1
    // gives "TRUE". It is a comparison with 1, not a test for non-zero.
    std::function<BOOL()> write;
    std::string text;
  } cases[] = {
      {[&] { return v->SetValue(2, TRUE); }, "FALSE"},
      {[&] { return v->SetValue(1, TRUE); }, "TRUE"},
      {[&] { return v->SetValue(2); }, "2"},
      {[&] { return v->SetValue(4000000000u); }, "4000000000"},
      {[&] { return v->SetValue(-5L); }, "-5"},
      {[&] { return v->SetValue(1.5f); }, "1.500000"},
      {[&] { return v->SetValue(12.3456789); }, "1.234568e+01"},
      {[&] { return v->SetValue(-1e-300); }, "-1.000000e-300"},
      {[&] { return v->SetValue(0.0); }, "0.000000e+00"},
      {[&] { return v->SetValue(1LL << 40); }, "1099511627776"},
      {[&] { return v->SetValue(true); }, "true"},
      {[&] { return v->SetValue("a <b> & c"); }, "a <b> & c"},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(c.write());
    EXPECT_EQ(v->GetValue(), c.text);
  }
  // Reading the value gives the plain characters back; the escapes appear only in the markup.
  EXPECT_EQ(v->GetXml(), "<v>a &lt;b&gt; &amp; c</v>");
  XmlNode null;
  // A null node has nowhere to store a value, so the write reports failure and the reads hand back
  // their defaults.
  EXPECT_FALSE(null.SetValue(1));
  EXPECT_EQ(null.GetValue(3), 3);
  EXPECT_EQ(null.GetValue("d"), "d");
}

// Qt sets the process locale from the environment; a decimal comma must not
// reach the files.
TEST(XmlNode, NumbersIgnoreTheProcessLocale) {
  TempDir dir;
  std::string cmd =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 && !fs::exists(dir / "de_DE.UTF-8"))
    GTEST_SKIP() << "cannot build a locale with a decimal comma here";
  // LOCPATH is needed only while setlocale loads the locale. It is removed before the result is
  // tested, so that the skip below does not leave it set.
  setenv("LOCPATH", dir.path().c_str(), 1);
  // Copied into a string, because the next setlocale call may overwrite the returned buffer.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  unsetenv("LOCPATH");
  if (!set) GTEST_SKIP() << "the locale did not load";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  EXPECT_STREQ(probe, "2,5");  // the locale is really in force
  XmlDocument doc;
  auto root = Parse(doc, "<r><d>2.5</d></r>");
  EXPECT_DOUBLE_EQ(root->GetChild("d")->GetValue(0.0), 2.5);
  EXPECT_TRUE(root->GetChild("e")->SetValue(2.5));
  EXPECT_EQ(root->GetChild("e")->GetValue(), "2.500000e+00");
  EXPECT_EQ(root->GetChild("f")->GetValue(0.25f), 0.25f);
  EXPECT_EQ(root->GetChild("f")->GetValue(), "0.250000");
  // The checks since the locale was switched are EXPECTs, so a failing one still reaches this
  // line. An ASSERT would return early and leave the comma in force for later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(XmlNode, Attributes) {
  XmlDocument doc;
  auto root = Parse(doc, "<r a='12' e='' b='1' c='yes'/>");
  // Attribute defaults pass through the same text forms as element values, and so lose digits, but
  // they are not stored: the markup below is unchanged.
  EXPECT_FLOAT_EQ(root->GetAttribute("missing", 0.1234567f), 0.123457f);
  EXPECT_DOUBLE_EQ(root->GetAttribute("missing", 12.3456789), 12.34568);
  EXPECT_EQ(root->GetAttribute("a", 0), 12);
  EXPECT_EQ(root->GetAttribute("e", 3), 3);
  // For an attribute "1" does mean true, unlike for the text of an element. Accordingly, true is
  // written as "1" here and not as "true".
  EXPECT_EQ(root->GetAttribute("b", false), true);
  EXPECT_EQ(root->GetAttribute("c", true), true);
  EXPECT_EQ(root->GetAttribute("e", "dflt"), "dflt");
  std::string value = "x";
  // A missing attribute empties the output string instead of leaving the old "x" in it.
  EXPECT_FALSE(root->GetAttribute("missing", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(root->GetXml(), "<r a=\"12\" e=\"\" b=\"1\" c=\"yes\"/>");  // nothing written back

  EXPECT_TRUE(root->SetAttribute("flag", true));
  EXPECT_TRUE(root->SetAttribute("d", 0.5));
  // With a prefix and a namespace URI the declaration of the prefix is added along with the
  // attribute.
  EXPECT_TRUE(root->SetAttribute("n", "v", "p", "urn:p"));
  EXPECT_TRUE(root->RemoveAttribute("a"));
  EXPECT_FALSE(root->RemoveAttribute("a"));
  EXPECT_EQ(root->GetXml(),
            "<r e=\"\" b=\"1\" c=\"yes\" flag=\"1\" d=\"5.000000e-01\" p:n=\"v\" "
            "xmlns:p=\"urn:p\"/>");
}

TEST(XmlNode, StructureOperations) {
  XmlDocument doc;
  auto root = Parse(doc, "<r><a>x<b>y</b>z</a><c/></r>");
  auto a = root->GetChild("a", FALSE);
  std::string text;
  EXPECT_TRUE(a->GetText(text));
  EXPECT_EQ(text, "xyz");
  EXPECT_EQ(a->GetInnerXml(), "x<b>y</b>z");
  // For an element without content the result is its own markup, not an empty string.
  EXPECT_EQ(root->GetChild("c", FALSE)->GetInnerXml(), "<c/>");
  EXPECT_TRUE(a->HasChildElements());
  EXPECT_TRUE(a->RemoveChildren());
  EXPECT_EQ(a->GetXml(), "<a/>");
  EXPECT_FALSE(a->HasChildElements());

  auto list = root->GetChildElements();
  ASSERT_EQ(list->GetLength(), 2);
  EXPECT_EQ(list->GetItem(1)->GetNodeName(), "c");
  EXPECT_TRUE(list->GetItem(2)->IsNull());
  EXPECT_TRUE(list->GetItem(-1)->IsNull());
  EXPECT_FALSE(list->FindByName("c")->IsNull());
  EXPECT_TRUE(list->FindByName("C")->IsNull());

  XmlNode null;
  // The length is -1 for a list that could not be formed, as opposed to 0 for an empty one. Loops
  // over it need a signed index: with i = 0 the test 0 < -1 fails at once, while an unsigned
  // comparison would run on.
  EXPECT_EQ(null.GetChildElements()->GetLength(), -1);
  int visited = 0;
  auto none = null.GetChildElements();
  for (int i = 0; i < none->GetLength(); ++i) ++visited;
  EXPECT_EQ(visited, 0);
  EXPECT_EQ(null.GetXml(), "");
  EXPECT_EQ(root->SelectNodes("*[")->GetLength(), -1);  // a bad query throws nothing
  // Queries on the document start at its root element, so "a" and "c" are found without naming
  // "r".
  EXPECT_EQ(doc.SelectNodes("a | c")->GetLength(), 2);
  EXPECT_EQ(doc.SelectSingleNode("c")->GetNodeName(), "c");

  auto pair = root->GetChild("p");
  // The element is still empty here, so the default pair is returned. After SetIndexValuePair the
  // stored 4 and 0.25 win over the default of zeros.
  EXPECT_EQ(pair->GetIndexValuePair(std::pair<int, std::string>{3, "three"}),
            (std::pair<int, std::string>{3, "three"}));
  EXPECT_TRUE(pair->SetIndexValuePair(std::pair<int, double>{4, 0.25}));
  EXPECT_EQ(pair->GetXml(), "<p><Index>4</Index><Value>2.500000e-01</Value></p>");
  EXPECT_EQ(pair->GetIndexValuePair(std::pair<int, double>{0, 0.0}),
            (std::pair<int, double>{4, 0.25}));
}

// A detached node keeps its content alive by itself. The section leaves its tree at once, has no
// parent, and stays usable for reading, adding and queries after the document object is gone.
TEST(XmlNode, DetachedNodesOutliveTheirDocument) {
  std::unique_ptr<XmlNode> section;
  {
    XmlDocument doc;
    auto root = Parse(doc, "<Settings><Filters><Filter1>B</Filter1></Filters></Settings>");
    section = root->GetChild("Filters", FALSE)->Detach();
    EXPECT_EQ(root->GetXml(), "<Settings/>");
    EXPECT_TRUE(section->GetParent()->IsNull());
    EXPECT_EQ(doc.SelectNodes("//Filter1")->GetLength(), 0);
    root->Detach();
    EXPECT_TRUE(doc.GetDocumentElement()->IsNull());
  }
  EXPECT_EQ(section->GetChild("Filter1", FALSE)->GetValue(), "B");
  // The missing child is created even though the document is gone, which is why two children are
  // counted next.
  EXPECT_EQ(section->GetChild("ValidSettings")->GetValue(0), 0);
  EXPECT_EQ(section->SelectNodes("*")->GetLength(), 2);
}

TEST(XmlNode, AppendChildMovesWithinAndCopiesAcrossDocuments) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Settings"));
  auto root = doc.GetDocumentElement();
  // A new element belongs to no parent until it is appended, so it can be filled first.
  auto section = doc.CreateElement("DataOutputSettings");
  EXPECT_TRUE(section->GetParent()->IsNull());
  section->GetChild("EnablePNG")->SetValue(1);
  root->AppendChild(section);
  EXPECT_EQ(root->GetXml(),
            "<Settings><DataOutputSettings><EnablePNG>1</EnablePNG>"
            "</DataOutputSettings></Settings>");
  root->AppendChild(root);     // refused
  // Accepting this would make the root a child of its own descendant and close the tree into a
  // ring.
  section->AppendChild(root);  // an ancestor: refused
  EXPECT_EQ(doc.GetDocumentElement()->GetNodeName(), "Settings");

  XmlDocument other;
  auto otherRoot = Parse(other, "<x><Filters><F>1</F></Filters></x>");
  auto filters = otherRoot->GetChild("Filters", FALSE);
  // Across documents the element disappears from its source, and the caller's handle follows it:
  // the G added through it below turns up in the new tree.
  root->AppendChild(filters);
  EXPECT_EQ(otherRoot->GetXml(), "<x/>");
  filters->GetChild("G")->SetValue(2);
  EXPECT_EQ(root->GetChild("Filters", FALSE)->GetXml(), "<Filters><F>1</F><G>2</G></Filters>");
}

TEST(XmlDocument, SavesIndentedUtf16WithByteOrderMark) {
  TempDir dir;
  std::string path = (dir / "p.crv").string();
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Settings"));
  auto root = doc.GetDocumentElement();
  root->GetChild("Version")->SetValue("1.4.0");
  // The outer spaces must survive saving and loading. The last character lies beyond U+FFFF and
  // takes two UTF-16 units, so it tests surrogate pairs too.
  root->GetChild("Label")->SetValue("  Caf\xc3\xa9 \xf0\x9f\x94\xad  ");
  root->GetChild("Section")->GetChild("Value")->SetValue(3);
  ASSERT_TRUE(doc.SaveFormatted(path, "UTF-16"));
  EXPECT_EQ(doc.GetPath(), path);
  std::string bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  std::string ascii;  // the low bytes of the ASCII characters
  // Starts after the two bytes of the byte order mark and steps by whole units. Units with a
  // non-zero high byte, such as the surrogates, are skipped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    if (bytes[i + 1] == 0) ascii += bytes[i];
  // The declaration takes 39 characters, the line end 2 and "<Se" 3, which makes 44.
  EXPECT_EQ(ascii.substr(0, 44), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Se");
  EXPECT_NE(ascii.find("\r\n\t<Section>\r\n\t\t<Value>3</Value>\r\n\t</Section>\r\n"),
            std::string::npos);

  XmlDocument loaded;
  ASSERT_TRUE(loaded.Load(path));
  auto r = loaded.GetDocumentElement();
  EXPECT_EQ(r->GetNodeName(), "Settings");
  EXPECT_EQ(r->GetChild("Version", FALSE)->GetValue(), "1.4.0");
  EXPECT_EQ(r->GetChild("Label", FALSE)->GetValue(), "  Caf\xc3\xa9 \xf0\x9f\x94\xad  ");
  EXPECT_EQ(r->GetChild("Section", FALSE)->GetChild("Value", FALSE)->GetValue(0), 3);
}

TEST(XmlDocument, LoadsEveryEncodingAndRefusesWhatItCannotRead) {
  TempDir dir;
  std::string utf16be("\xFE\xFF", 2), utf16leNoBom;
  std::string xml = "<?xml version=\"1.0\"?><r><v>\xc3\xa9</v></r>";
  // é is U+00E9
  std::u16string wide = u"<?xml version=\"1.0\"?><r><v>\u00e9</v></r>";
  // Each unit is split into its high and low byte and appended in both orders. The little-endian
  // text gets no byte order mark, so the loader has to recognise it from the bytes themselves.
  for (char16_t c : wide) {
    utf16be += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c & 0xFF);
    utf16leNoBom += static_cast<char>(c & 0xFF);
    utf16leNoBom += static_cast<char>(c >> 8);
  }
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"utf8", xml}, {"utf8bom", "\xEF\xBB\xBF" + xml}, {"be", utf16be}, {"le", utf16leNoBom}};
  for (auto& c : cases) {
    testing_support::WriteFile(dir / c.name, c.bytes);
    XmlDocument doc;
    ASSERT_TRUE(doc.Load((dir / c.name).string())) << c.name;
    EXPECT_EQ(doc.GetDocumentElement()->GetChild("v", FALSE)->GetValue(), "\xc3\xa9") << c.name;
  }
  XmlDocument doc;
  EXPECT_FALSE(doc.Load((dir / "missing.crv").string()));
  // A file that cannot be opened leaves the path empty, whereas one that opens but does not parse
  // is remembered, as the last check on this document shows.
  EXPECT_EQ(doc.GetPath(), "");
  testing_support::WriteFile(dir / "broken", "<r><v>1</v>");
  EXPECT_FALSE(doc.Load((dir / "broken").string()));
  EXPECT_EQ(doc.GetPath(), (dir / "broken").string());

  XmlDocument empty;  // every read on an empty document yields nothing
  EXPECT_EQ(empty.GetVersion(), 0);
  EXPECT_TRUE(empty.GetDocumentElement()->IsNull());
  EXPECT_EQ(empty.GetDocumentElement()->GetChild("x")->GetValue(4), 4);
  EXPECT_FALSE(empty.SaveFormatted((dir / "e").string()));
  EXPECT_TRUE(empty.CreateElement("x")->IsNull());
}

// `depth` nodes nested: the root, elements inside it, and the text "v".
std::string Nested(size_t depth) {
  std::string open, close;
  // Adds depth - 2 elements, since the root and the text count as one node each: depth 3 gives
  // "<r><e>v</e></r>". The depth must be at least 2; for 0 the unsigned subtraction would wrap to
  // a huge count.
  for (size_t i = 1; i < depth - 1; ++i) {
    open += "<e>";
    close += "</e>";
  }
  return "<r>" + open + "v" + close + "</r>";
}

// A document nested deeper than any real file is refused with its reason,
// whatever walks it later; the deepest document accepted still loads.
TEST(XmlDocument, NestingBeyondTheLimitIsRefused) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(Nested(kMaxXmlDepth)));
  std::string text;
  doc.GetDocumentElement()->GetText(text);
  EXPECT_EQ(text, "v");
  for (size_t depth : {kMaxXmlDepth + 1, size_t{44000}}) {
    SCOPED_TRACE(depth);
    EXPECT_FALSE(doc.LoadXml(Nested(depth)));
    EXPECT_EQ(doc.GetLoadError(), "Elements nested more than 256 deep.");
    // A refused load also drops the tree loaded before, so no old content can be mistaken for the
    // new.
    EXPECT_TRUE(doc.GetDocumentElement()->IsNull());
  }
  EXPECT_FALSE(doc.LoadXml("<r><v>1</v>"));
  EXPECT_NE(doc.GetLoadError().find("at offset"), std::string::npos) << doc.GetLoadError();
}

// The text of an element is collected without recursion: a tree that code
// builds three hundred thousand elements deep gives its text, in order.
TEST(XmlNode, TextOfADeepTreeIsCollectedInOrder) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("r"));
  auto top = doc.GetDocumentElement();
  top->SetText("a");
  std::unique_ptr<XmlNode> node = top->AddChild("e");
  // Only the handle to the current deepest element is kept; the elements above it are held by the
  // tree.
  for (int i = 0; i < 300000; ++i) node = node->AddChild("e");
  node->SetText("b");
  // This sibling comes after the deep branch, so its "c" is reached only if the walk finds its way
  // back up through all the levels.
  ASSERT_TRUE(top->AddChild("last")->SetText("c"));
  std::string text;
  ASSERT_TRUE(top->GetText(text));
  EXPECT_EQ(text, "abc");
}

TEST(XmlDocument, RejectedEncodingWritesNothing) {
  TempDir dir;
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Settings"));
  EXPECT_EQ(doc.GetVersion(), 60);
  EXPECT_FALSE(doc.SaveFormatted((dir / "x.crv").string(), "EBCDIC-42"));
  EXPECT_FALSE(fs::exists(dir / "x.crv"));
  EXPECT_TRUE(doc.SaveFormatted((dir / "x.crv").string(), "UTF-8"));
  // The formatted save names the encoding, ends lines with CR LF and puts a space before "/>". The
  // plain save below does none of these.
  EXPECT_EQ(ReadFile(dir / "x.crv"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Settings />\r\n");
  EXPECT_TRUE(doc.Save((dir / "plain.xml").string()));
  EXPECT_EQ(ReadFile(dir / "plain.xml"), "<?xml version=\"1.0\"?><Settings/>");
}

// A save that runs out of room half-way (the file-size limit stands in for a
// full disk) must leave the old project file as it was.
TEST(XmlDocument, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  std::string path = (dir / "project.crv").string();
  testing_support::WriteFile(path, "old project");
  // The size limit and the ignored signal apply to the whole process, so the save runs in a child
  // and the test process keeps its own settings.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal would kill the child at the limit. Ignored, it lets the write fail
    // with an error that the save has to notice.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    XmlDocument doc;
    doc.Create("Settings");
    auto root = doc.GetDocumentElement();
    // Each value takes at least 19 characters, or 38 bytes in UTF-16, so 2000 of them need over
    // 76000 bytes, far above the limit of 4096.
    for (int i = 0; i < 2000; ++i) root->AddChild("Value")->SetValue(i);
    // Leaves without running the exit handlers and destructors inherited from the test process.
    // Code 3 stands for a save that reported failure.
    _exit(doc.SaveFormatted(path, "UTF-16") ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the save reported success";
  EXPECT_EQ(ReadFile(path), "old project");
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"project.crv"}) << "temporary file left behind";
}

TEST(XmlDocument, Base64AndNamespaces) {
  const BYTE bytes[] = {0, 1, 2, 250, 251, 252, 253};
  std::string text = XmlDocument::Base64Encode(bytes, sizeof bytes);
  EXPECT_EQ(text, "AAEC+vv8/Q==");
  size_t count = 0;
  // Without an output buffer the call only reports the size needed, here 7 bytes for 12 characters
  // of which two are padding.
  ASSERT_TRUE(XmlDocument::Base64Decode(text, nullptr, count));
  ASSERT_EQ(count, sizeof bytes);
  // The filler is not among the expected bytes, so a position that was never written shows up in
  // the comparison.
  std::vector<BYTE> out(count, 0xAA);
  // Line breaks inside the text are skipped, while a foreign character or data after the padding
  // makes the decoding fail.
  ASSERT_TRUE(XmlDocument::Base64Decode("AAEC\r\n+vv8/Q==", out.data(), count));
  EXPECT_EQ(out, std::vector<BYTE>(bytes, bytes + sizeof bytes));
  EXPECT_FALSE(XmlDocument::Base64Decode("AA*=", nullptr, count));
  EXPECT_FALSE(XmlDocument::Base64Decode("AA==AA", nullptr, count));

  XmlDocument doc;
  doc.AddNamespace("z", "urn:z");
  doc.AddNamespace("a", "urn:a");
  // The second "z" replaces the first instead of adding to it. The list comes out ordered by
  // prefix, not by order of insertion.
  doc.AddNamespace("z", "urn:z2");
  EXPECT_EQ(doc.GetSelectionNamespaces(), "xmlns:a='urn:a' xmlns:z='urn:z2' ");
}

}  // namespace
