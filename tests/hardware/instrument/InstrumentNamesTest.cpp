/*
 * Checks the tables that translate between indices, the keys used in reports and settings, and the
 * display texts. A lookup returns whether it succeeded and writes its result to a reference, which
 * must stay untouched on a miss; the tests therefore preset that variable or carry over an earlier
 * value. The lists offered for selection are built from the same texts, without the empty ones.
 */
#include <gtest/gtest.h>

#include "hardware/instrument/InstrumentNames.h"

namespace {

struct KeyCase {
  bool (*keyToIndex)(const std::string&, int&);
  const char* key;
  bool found;
  int index;
};

TEST(InstrumentNames, KeysMatchWithoutRegardToCase) {
  // Apart from case a key must match in full: "pellor vf" lacks the hyphen and "SMv5.0.4" is cut
  // short, so both miss, as does an empty key.
  const KeyCase cases[] = {
      {InstrumentModelKeyToIndex, "PELLOR-VF", true, 2},
      {InstrumentModelKeyToIndex, "Orrin", true, 5},
      {InstrumentModelKeyToIndex, "pellor vf", false, -7},
      {InstrumentTypeKeyToIndex, "Multi", true, 2},
      {InstrumentTypeKeyToIndex, "", false, -7},
      {FilterWheelVersionKeyToIndex, "KESTLE", true, 3},
      {ShutterControllerVersionKeyToIndex, "ShutterBox26", true, 2},
      {TemperatureModeKeyToIndex, "HEAT+COOL", true, 2},
      {TempControllerKeyToIndex, "cni32", true, 1},
      {TempControllerKeyToIndex, "16dcb030", true, 2},
      {ShutterKeyToIndex, "cs65", true, 2},
      {MotorKeyToIndex, "2315d", true, 3},
      {ProcessingIntelligenceKeyToIndex, "pic16f690", true, 4},
      {ProcessingIntelligenceKeyToIndex, "SMv5.0.4", false, -7},
  };
  for (const auto& c : cases) {
    int index = -7;  // a miss leaves the index as it was
    EXPECT_EQ(c.keyToIndex(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
}

TEST(InstrumentNames, DisplayTextsAndIndices) {
  int index = -1;
  EXPECT_TRUE(InstrumentModelNameToIndex("pellor-vf photometer", index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(TempControllerNameToIndex("OMEGA CNI32 SERIES", index));
  EXPECT_EQ(index, 1);
  // The index still holds 1 from the lookup before, which shows that a miss does not reset it.
  EXPECT_FALSE(FilterWheelVersionNameToIndex("Legacy", index));
  EXPECT_EQ(index, 1);

  std::string text = "kept";
  EXPECT_FALSE(InstrumentModelIndexToKey(6, text));
  EXPECT_FALSE(InstrumentTypeIndexToName(-1, text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(MotorIndexToKey(3, text));
  EXPECT_EQ(text, "2315D");
  // Entry 0 exists with an empty name, so the lookup succeeds and overwrites the text. An index
  // outside the table, like 6 or -1 above, fails and leaves "kept".
  EXPECT_TRUE(InstrumentModelIndexToName(0, text));
  EXPECT_EQ(text, "");
}

TEST(InstrumentNames, ChoiceListsLeaveOutPairsWithoutText) {
  // A position in this list is not a table index: Pellor-VF stands at position 1 here, but its
  // index is 2, because the empty entry 0 is left out.
  EXPECT_EQ(GetInstrumentModelNames(),
            (std::vector<std::string>{"Halden Imager", "Pellor-VF Photometer", "Pellor Photometer",
                                      "Kestle Imager", "Orrin Spectrograph"}));
  EXPECT_EQ(GetInstrumentTypeNames().size(), 2u);
  EXPECT_EQ(GetFilterWheelVersionNames().size(), 3u);
  EXPECT_EQ(GetTemperatureModeNames().size(), 2u);
  EXPECT_EQ(GetShutterControllerVersionNames().size(), 4u);
  EXPECT_EQ(GetTempControllerNames().front(), "None");
  EXPECT_EQ(GetTempControllerNames().size(), 4u);
}

TEST(CameraTypeTable, ConversionsAndLists) {
  int type = -1;
  EXPECT_TRUE(CameraTypeKeyToType("PIXIS", type));
  EXPECT_EQ(type, 4);
  EXPECT_TRUE(CameraTypeKeyToType("zwo", type));
  EXPECT_EQ(type, 9);
  EXPECT_FALSE(CameraTypeKeyToType("andor", type));
  EXPECT_EQ(type, 9);

  int index = -1;
  EXPECT_TRUE(CameraTypeKeyToIndex("Nirvana", index));
  EXPECT_EQ(index, 7);
  EXPECT_TRUE(CameraTypeNameToType("andor ixon", type));
  EXPECT_EQ(type, 3);
  // The extra Princeton rows have no display name: an empty text selects nothing.
  type = -1;
  EXPECT_FALSE(CameraTypeNameToType("", type));
  EXPECT_EQ(type, -1);

  std::string text = "kept";
  EXPECT_FALSE(CameraTypeIndexToName(10, text));
  EXPECT_FALSE(CameraTypeIndexToKey(-1, text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(CameraTypeIndexToKey(8, text));
  EXPECT_EQ(text, "qimaging");

  EXPECT_EQ(GetCameraTypeNames(),
            (std::vector<std::string>{"None", "Atik", "Andor iKon", "Andor iXon",
                                      "Princeton Instruments", "QImaging", "ZWO ASI"}));
  // The count of 4 ends the scan before "c", and the empty and null entries are skipped, which
  // leaves "a" and "b".
  const char* texts[] = {"a", "", nullptr, "b", "c"};
  EXPECT_EQ(NonEmptyStrings(texts, 4), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
