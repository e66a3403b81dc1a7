// The ribbon resource against the tables it was written from: every
// command in its category and panel with its label, tooltip and keytip,
// the application menu, the quick-access row, and a rule for every command.
#include "ui/ribbon/RibbonDefinition.h"

#include <gtest/gtest.h>

#include <set>

#include "ui/ribbon/RibbonBar.h"
#include "ui/view/ViewCommands.h"

namespace {

using namespace ribbon;

// The lambda runs once, on the first call, and the parsed definition is then shared by the tests
// in this file that need it. A load error is therefore reported inside whichever test asks first;
// later tests get the same object without a second report. The check has to be an EXPECT, since a
// fatal ASSERT returns void and cannot stand in a lambda that returns a Definition.
const Definition& Ribbon() {
  static const Definition def = [] {
    std::string error;
    Definition d = CRibbonBar::LoadResource(&error);
    EXPECT_EQ(error, "");
    return d;
  }();
  return def;
}

// Category, panel, then the buttons in order (0 a separator), with labels.
struct PanelRow {
  const char* category;
  const char* panel;
  // A separator carries an empty string as its label; the button test skips id 0 before it
  // compares labels.
  std::vector<std::pair<int, const char*>> buttons;
};

// The rows serve two checks: the buttons inside each panel, and the sequence of panel titles
// within a category. Rows of one category must therefore stay in the order the ribbon shows them.
// A command may stand in several panels, as 32796 does under Setup and Calibration Setup, but its
// label belongs to the command and so has to be the same in each row.
const std::vector<PanelRow>& Panels() {
  static const std::vector<PanelRow> rows = {
      {"Home",
       "Project Management",
       {{57603, "Save Project"},
        {57601, "Open Project"},
        {57600, "New Project"},
        {57604, "Save Project As..."}}},
      {"Home", "Instrument Connection", {{32838, "Connect"}, {32835, "Disconnect"}}},
      {"Home",
       "Acquisition",
       {{32778, "Run"},
        {0, ""},
        {32836, "Run Continuous"},
        {32839, "Edit Continuous Configuration"},
        {32834, "Run Acquire"},
        {32841, "Edit Acquisition Configuration"},
        {0, ""},
        {32779, "Stop"}}},
      {"Setup", "System", {{32796, "Application Settings"}}},
      {"Setup",
       "Project Settings",
       {{32797, "Site Setup"},
        {32822, "Instrument Settings"},
        {32880, "Device Manager"},
        {32876, "Data Output"},
        {32798, "Filter Setup"},
        {32887, "Acquisition Setup"},
        {32803, "Schedule Configuration"},
        {32885, "Pre-Schedule Configuration"},
        {32886, "Post-Schedule Configuration"}}},
      {"Calibration Setup", "System", {{32796, "Application Settings"}}},
      {"Calibration Setup",
       "Corvane Configuration",
       {{32822, "Instrument Settings"}, {32798, "Filter Setup"}}},
      {"Calibration Setup",
       "Calibration Configuration",
       {{32829, "Calibration Hardware"}, {32832, "Acquisition Setup"}}},
      {"Debugging", "Utilities", {{32879, "IS Characterization"}}},
      {"Debugging",
       "Ephemeris",
       {{32883, "Override"}, {32881, "Good"}, {32882, "Bad"}, {32884, "Button1"}}},
      {"Debugging", "Panel1", {{32868, "Test"}}},
  };
  return rows;
}

TEST(RibbonResource, CategoriesInOrderWithTheirKeytipsAndVisibility) {
  struct Row {
    const char* name;
    const char* keytip;
    Visibility show;
  };
  const Row expected[] = {{"Home", "H", Visibility::Always},
                          {"Setup", "S", Visibility::Normal},
                          {"Calibration Setup", "C", Visibility::Calibration},
                          {"Image Display", "I", Visibility::Image},
                          {"Data Display", "D", Visibility::Data},
                          {"Debugging", "", Visibility::Debug}};
  // Fatal on purpose: the loop below indexes the parsed categories by the length of the expected
  // table, so a shorter list has to end the test here.
  ASSERT_EQ(Ribbon().categories.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Ribbon().categories[i].name, expected[i].name);
    EXPECT_EQ(Ribbon().categories[i].keytip, expected[i].keytip) << expected[i].name;
    EXPECT_EQ(Ribbon().categories[i].show, expected[i].show) << expected[i].name;
  }
}

// Works in two passes. The first walks the expected rows and looks each panel up by title, which
// finds missing or altered buttons; the second compares whole title lists, which finds extra or
// reordered panels that the first pass would not notice.
TEST(RibbonResource, EveryButtonInItsPanelWithItsLabel) {
  for (const PanelRow& row : Panels()) {
    const Category* c = Ribbon().FindCategory(row.category);
    ASSERT_NE(c, nullptr) << row.category;
    const Panel* panel = nullptr;
    for (const Panel& p : c->panels)
      if (p.title == row.panel) panel = &p;
    ASSERT_NE(panel, nullptr) << row.category << " / " << row.panel;
    // Separators count as items too, so Acquisition must have eight entries, two of them with id
    // 0. The assertion also guards the indexing below.
    ASSERT_EQ(panel->items.size(), row.buttons.size()) << row.panel;
    for (size_t i = 0; i < row.buttons.size(); ++i) {
      EXPECT_EQ(panel->items[i].id, row.buttons[i].first) << row.panel << " #" << i;
      // A separator has no command behind it, so its position is checked above and the label
      // lookup is skipped.
      if (row.buttons[i].first == 0) continue;
      // The lookup uses the id from the expected row, not the one found in the panel, so a wrong
      // button is reported by the id check and does not blur the label check.
      EXPECT_EQ(Ribbon().FindCommand(row.buttons[i].first)->label, row.buttons[i].second);
    }
  }
  // The panels of each category in order, and nothing else in them.
  for (const char* name : {"Home", "Setup", "Calibration Setup", "Debugging"}) {
    // Comparing vectors rather than sets makes order count. For Home both sides must read Project
    // Management, Instrument Connection, Acquisition.
    std::vector<std::string> titles, expected;
    for (const Panel& p : Ribbon().FindCategory(name)->panels) titles.push_back(p.title);
    for (const PanelRow& row : Panels())
      if (std::string(row.category) == name) expected.push_back(row.panel);
    EXPECT_EQ(titles, expected) << name;
  }
}

TEST(RibbonResource, DisplayCategoriesHoldTheViewsCommands) {
  // Sets ignore order and repeats, so buttons in these two categories may be rearranged freely. A
  // separator would put 0 into the set and fail the comparison.
  std::set<int> image, data;
  for (const Panel& p : Ribbon().FindCategory("Image Display")->panels)
    for (const PanelItem& item : p.items) image.insert(item.id);
  for (const Panel& p : Ribbon().FindCategory("Data Display")->panels)
    for (const PanelItem& item : p.items) data.insert(item.id);
  EXPECT_EQ(image, (std::set<int>{32849, 32851, 32852, 32857, 32858, 32859, 32855, 32860, 32847,
                                  32846, 32843, 32844, 32845}));
  EXPECT_EQ(data, (std::set<int>{32867, 32873}));
  // Ties the ribbon to the view code: an id placed in a display category must also be one that the
  // view recognises as its own.
  for (int id : image) EXPECT_TRUE(view::IsViewCommand(id)) << id;
  for (int id : data) EXPECT_TRUE(view::IsViewCommand(id)) << id;
  // The two spaces after "Show" are part of the expected label; the comparison is exact.
  EXPECT_EQ(Ribbon().FindCommand(32857)->label, "Show  Image Histogram");
}

TEST(RibbonResource, TooltipsFromTheStringTable) {
  // Each text holds the description, a line break, then the title. The match is exact, so the
  // trailing space of 32796 and the double full stop of 32880 have to stay as long as the resource
  // has them.
  const std::pair<int, const char*> tips[] = {
      {32778, "Start a schedule based acquisition.\nSchedule Acquisition"},
      {32779, "Stop the current acquisition.\nStop"},
      {32796, "Change the application settings.\nApplication Settings "},
      {32797, "Edit the site configuration.\nSite Configuration"},
      {32798, "Edit the filter configuration.\nFilter Setup"},
      {32803, "Edit the schedule configuration.\nSchedule Configuration"},
      {32822, "Edit the imager settings.\nImager Settings"},
      {32829, "Edit the calibration hardware settings.\nCalibration Hardware Setup"},
      {32832, "Edit the calibration acquisition settings.\nCalibration Acquisition Settings"},
      {32834, "Start a manual acquisition.\nManual Acquisition"},
      {32835, "Disconnect from the imager.\nDisconnect"},
      {32836, "Start a continuous acquisition.\nContinuous Acquisition"},
      {32838, "Manually connect to the imager.\nConnect"},
      {32839, "Change the continuous acquisition settings.\nEdit"},
      {32841, "Change the acquisition settings.\nEdit"},
      {32876, "Edit the data output settings.\nData Output"},
      {32880, "Manage and configure devices..\nDevice Manager"},
      {32885, "Edit the pre-schedule configuration.\nPre-Schedule Configuration"},
      {32886, "Edit the post-schedule configuration.\nPost-Schedule Configuration"},
      {32887, "Edit the acquisition configuration.\nAcquisition Setup"},
  };
  for (const auto& [id, text] : tips) {
    const Command* c = Ribbon().FindCommand(id);
    ASSERT_NE(c, nullptr) << id;
    // Joining the two parsed parts again checks where the string was split as well as its wording.
    EXPECT_EQ(c->description + "\n" + c->title, text) << id;
    // The tooltip turns the order round: 32778 is stored with "Start a schedule based
    // acquisition." first, but its tooltip opens with "Schedule Acquisition".
    EXPECT_EQ(TooltipText(*c), c->title + "\n" + c->description);
  }
  // Without a string the tooltip is the label.
  EXPECT_EQ(TooltipText(*Ribbon().FindCommand(32879)), "IS Characterization");
}

TEST(RibbonResource, ApplicationMenuQuickAccessAboutAndKeytips) {
  EXPECT_EQ(Ribbon().appButtonKeytip, "F");
  std::vector<std::string> labels;
  for (const MenuItem& item : Ribbon().applicationMenu) {
    // The recent list is a placeholder with its own label and width rather than a command, so it
    // goes into the sequence as a marker instead of through a command lookup. That keeps its place
    // between Save As and Exit under test.
    if (item.recentList) {
      EXPECT_EQ(item.label, "Recent Documents");
      EXPECT_EQ(item.width, 300);
      labels.push_back("[recent]");
    } else {
      // Menu texts come from a field of their own, apart from the button label: 57603 is "Save
      // Project" on its panel and "&Save" here, where the ampersand marks the access key.
      labels.push_back(Ribbon().FindCommand(item.id)->menuLabel);
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"&New", "&Open...", "&Save", "Save &As...",
                                              "[recent]", "E&xit"}));
  // Splitting by visibility keeps the order within each group, so the visible buttons must come as
  // New, Open, Save.
  std::vector<int> shown, hidden;
  for (const QuickAccessItem& q : Ribbon().quickAccess)
    (q.visible ? shown : hidden).push_back(q.id);
  EXPECT_EQ(shown, (std::vector<int>{57600, 57601, 57603}));
  EXPECT_EQ(hidden.size(), 1u);  // direct print
  EXPECT_EQ(Ribbon().aboutId, 57664);
  EXPECT_EQ(Ribbon().FindCommand(57664)->keytip, "A");
  EXPECT_EQ(Ribbon().FindCommand(32778)->keytip, "S");
}

// Every command of the ribbon has a rule: with the system running, no
// instrument, no project and nothing on the displays, only the commands
// that are always enabled are.
TEST(RibbonResource, EveryCommandHasARule) {
  view::StateSnapshot nothing;
  nothing.systemState = 2;
  nothing.connectionState = 0;
  // The comparison below works both ways: an id in this set must be enabled, and a ribbon command
  // outside it must be disabled. A new command that is enabled in this idle state has to be added
  // here.
  const std::set<int> always = {32883 /* Override */, 32884 /* Button1 */, 57665 /* Exit */,
                                57664 /* About */, 32878 /* the caption bar's button */};
  for (const auto& [id, c] : Ribbon().commands)
    EXPECT_EQ(view::RuleFor(id, nothing).enabled, always.count(id) == 1) << id << " " << c.label;
}

// Five kinds of bad input: a tag that breaks off, a wrong root element, a button without a
// command, a command id used twice, and an unknown visibility word. The message is compared for
// the first and third; for the others the refusal alone is checked.
TEST(RibbonResource, BrokenResourcesAreRefused) {
  std::string error;
  EXPECT_FALSE(ParseDefinition("<ribbon><category", &error));
  EXPECT_EQ(error, "the ribbon resource is not XML");
  EXPECT_FALSE(ParseDefinition("<menu/>", &error));
  // The command list is empty, so button 5 has nothing to refer to. The message must name both the
  // category and the id.
  EXPECT_FALSE(ParseDefinition(
      "<ribbon><commands/><category name='Home'><panel><button id='5'/></panel></category>"
      "</ribbon>",
      &error));
  EXPECT_EQ(error, "category Home refers to unknown command 5");
  EXPECT_FALSE(ParseDefinition(
      "<ribbon><commands><command id='1'/><command id='1'/></commands></ribbon>", &error));
  EXPECT_FALSE(ParseDefinition("<ribbon><category name='X' show='sometimes'/></ribbon>", &error));
}

TEST(RibbonVisibility, ByModeAndSwitch) {
  struct Row {
    bool calibration;
    int display;
    bool debug;
    bool setup, calibrationSetup, image, data, debugging;
  };
  // Calibration mode swaps Setup for Calibration Setup. Display 0 brings up the image category, 1
  // the data category, and 2 neither. The debug switch acts on its own, as the fourth row shows
  // with calibration mode and the data display active together.
  const Row rows[] = {{false, 0, false, true, false, true, false, false},
                      {true, 0, false, false, true, true, false, false},
                      {false, 1, false, true, false, false, true, false},
                      {true, 1, true, false, true, false, true, true},
                      {false, 2, false, true, false, false, false, false}};
  for (const Row& r : rows) {
    const VisibilityInputs in{r.calibration, r.display, r.debug};
    // The result is an optional bool, and an empty optional does not equal false. An expected
    // false therefore demands a definite answer to hide the category, not merely the absence of
    // one.
    EXPECT_EQ(IsCategoryShown(Visibility::Normal, in), r.setup);
    EXPECT_EQ(IsCategoryShown(Visibility::Calibration, in), r.calibrationSetup);
    EXPECT_EQ(IsCategoryShown(Visibility::Image, in), r.image);
    EXPECT_EQ(IsCategoryShown(Visibility::Data, in), r.data);
    EXPECT_EQ(IsCategoryShown(Visibility::Debug, in), r.debugging);
    EXPECT_EQ(IsCategoryShown(Visibility::Always, in), std::nullopt);  // left as it is
  }
}

}  // namespace
