// What the filter setup and filter dialogs decide.
#include "hardware/filters/FilterSetup.h"

#include <gtest/gtest.h>

namespace {

// The filter at index i has wavelength 400 + i and label number i + 1, so index 1 is F2 at 401.0.
CFilterList Filters(int n) {
  CFilterList list;
  for (int i = 0; i < n; ++i)
    list.AddFilter(400.0 + i, "F" + std::to_string(i + 1), "filter " + std::to_string(i + 1));
  return list;
}

std::vector<std::string> Labels(const CFilterSetup& setup) {
  return setup.Filters().GetFilterLabels();
}

TEST(FilterSetupTest, AddingStopsAtThePositionsAndOkRefusesMoreFilters) {
  std::string refusal;
  // Five filters on five positions are valid for OK, but leave no room for a sixth.
  CFilterSetup full(Filters(5), 5);
  EXPECT_FALSE(full.CanAdd(refusal));
  EXPECT_EQ(refusal, "Can not add another filter! The maximum number of filters is 5.");
  EXPECT_EQ(full.CheckOk(), "");

  CFilterSetup shrunk(Filters(5), 4);  // the instrument now has 4 positions
  EXPECT_EQ(shrunk.CheckOk(), "Too many filters configured!\nA maximum of 4 filters are allowed.");

  CFilterSetup room(Filters(2), 6);
  // refusal still holds the text from the full setup, so the empty string shows that CanAdd()
  // clears it.
  ASSERT_TRUE(room.CanAdd(refusal));
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(room.Add({"630.5", "RED", "red line"}), 2);
  EXPECT_DOUBLE_EQ(room.Filters().GetFilterWavelength(2), 630.5);
  // Rows are numbered from 1: index 2 is shown as 3.
  EXPECT_EQ(room.Rows()[2], (std::array<std::string, 3>{"3", "RED", "630.5"}));

  // No instrument: nothing is added, without a message, and OK closes.
  CFilterSetup none(Filters(9), kNoInstrument);
  EXPECT_FALSE(none.CanAdd(refusal));
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(none.CheckOk(), "");
}

TEST(FilterSetupTest, EditKeepsThePlaceAndOffersEveryOtherLabel) {
  CFilterSetup setup(Filters(3), 6);
  FILTER_ENTRY entry;
  std::vector<std::string> others;
  // Fills the entry and the labels to compare it with; the caller then checks it with
  // CheckFilterEntry() and stores it with ApplyEdit(). F2 is left out of the others, or keeping
  // the same label would count as a repeat.
  ASSERT_TRUE(setup.BeginEdit(1, entry, others));
  EXPECT_EQ(entry.wavelength, "401.0");
  EXPECT_EQ(entry.label, "F2");
  EXPECT_EQ(others, (std::vector<std::string>{"F1", "F3"}));
  // Its own label is not taken.
  std::string refusal;
  entry = CheckFilterEntry({"555", "F2", "green"}, others, refusal);
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(setup.ApplyEdit(1, entry), 1);
  EXPECT_EQ(Labels(setup), (std::vector<std::string>{"F1", "F2", "F3"}));
  EXPECT_EQ(setup.Filters().GetFilterDescription(1), "green");
  EXPECT_DOUBLE_EQ(setup.Filters().GetFilterWavelength(1), 555.0);

  // -1 is no selection, and an empty list has no index 0.
  EXPECT_FALSE(setup.BeginEdit(-1, entry, others));
  EXPECT_FALSE(CFilterSetup(CFilterList(), 6).BeginEdit(0, entry, others));
}

TEST(FilterSetupTest, MovesAndDeletesAnswerTheSelection) {
  CFilterSetup setup(Filters(3), 6);
  EXPECT_EQ(setup.MoveUp(0), 0);
  EXPECT_EQ(setup.MoveDown(2), 2);
  EXPECT_EQ(Labels(setup), (std::vector<std::string>{"F1", "F2", "F3"}));
  EXPECT_EQ(setup.MoveDown(0), 1);
  EXPECT_EQ(Labels(setup), (std::vector<std::string>{"F2", "F1", "F3"}));
  EXPECT_EQ(setup.MoveUp(2), 1);
  EXPECT_EQ(Labels(setup), (std::vector<std::string>{"F2", "F3", "F1"}));
  // The order is F2, F3, F1. Deleting F1 at the end moves the selection to F3 at 1; deleting F2
  // then leaves F3 at 0.
  EXPECT_EQ(setup.Delete(2), 1);
  EXPECT_EQ(setup.Delete(0), 0);
  EXPECT_EQ(setup.Delete(0), -1);  // the last one: an empty list, no selection
  EXPECT_EQ(setup.Filters().GetCount(), 0);
  // Without a selection nothing happens.
  EXPECT_EQ(setup.Delete(-1), -1);
  EXPECT_EQ(setup.MoveUp(-1), -1);
}

TEST(FilterEntryTest, LabelRules) {
  struct Case {
    std::string typed;
    std::string stored;
    bool refused;
  } cases[] = {
      {"RED 630", "RED_630", false},
      {"GREEN", "GREEN", true},  // repeats a label
      {"GREEN ", "GREEN_", false},
      {"green", "green", false},  // exact comparison
      {std::string(40, 'A'), std::string(32, 'A'), false},
  };
  for (const auto& c : cases) {
    std::string refusal;
    // Spaces become underscores before the comparison, so GREEN with a trailing space turns into
    // GREEN_ and repeats nothing. Case is left as given.
    const FILTER_ENTRY entry = CheckFilterEntry({"1", c.typed, ""}, {"GREEN", "BLUE"}, refusal);
    EXPECT_EQ(entry.label, c.stored) << c.typed;
    EXPECT_EQ(refusal.empty(), !c.refused) << c.typed;
  }
  std::string refusal;
  EXPECT_EQ(CheckFilterEntry({"1", "X", std::string(200, 'd')}, {}, refusal).description.size(),
            128u);
  // TypedFilterLabel() upper-cases but keeps the space; the underscore comes from
  // CheckFilterEntry(). In the next check 31 letters and one two-byte character fill the 32
  // characters allowed, 33 bytes, and the second such character is dropped whole.
  EXPECT_EQ(TypedFilterLabel("red 630"), "RED 630");
  // Cut by characters, never inside one.
  EXPECT_EQ(TypedFilterLabel(std::string(31, 'a') + "\xC3\xA9\xC3\xA9"),
            std::string(31, 'A') + "\xC3\xA9");
  EXPECT_EQ(FilterDialogCaption(kNewFilterMode), "Add a New Filter");
  EXPECT_EQ(FilterDialogCaption(kExistingFilterMode), "Edit an Existing Filter");
}

}  // namespace
