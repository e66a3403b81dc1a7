/*
 * Checks the acquisition list from entry to storage: filling it from numbers or dialog texts,
 * moving and removing entries, looking them up by label, and saving them in the "Acquisitions"
 * section. SerializeXML works in both directions, writing with TRUE and reading with FALSE, and
 * the model passed to it selects the imager or the photometer fields. The XML tests therefore
 * write one list into a document and read it back into another, or read a hand-written section.
 * Gate times are held as table indexes, and -1 stands for no EM gain or no field of view. Input
 * that cannot be used becomes a fallback value; the entry itself is kept.
 */
#include "scheduler/acquisitions/AcquisitionList.h"

#include <gtest/gtest.h>

#include "scheduler/SchedulerTestSupport.h"

namespace {

using scheduler_test::DocumentOf;
using scheduler_test::EmptyDocument;
using scheduler_test::RootXml;
using scheduler_test::TestLog;

// The values are the instrument models the list switches on. 1, 4 and 5 use the exposure fields, 2
// and 3 the gate fields, and 0 matches no case.
constexpr int kHalden = 1, kPellorVF = 2, kPellor = 3, kKestle = 4, kOrrin = 5, kUnknown = 0;

// The EM gains differ on purpose: 0 is a real setting and has to be saved, while -1 means none and
// is left out of the XML.
CAcquisitionList ImagerList() {
  CAcquisitionList list;
  list.AddImagerAcquisition("A", "F1", 0, 1000, 2, 2, "High", 0);
  list.AddImagerAcquisition("B", "F2", 1, 250, 1, 1, "", -1);
  return list;
}

TEST(AcquisitionList, FromDialogTexts) {
  TestLog log;
  CAcquisitionList list;
  // Numbers are read leniently: leading blanks, a plus sign and trailing letters are accepted, so
  // "  1500ms" is 1500 and "+3" is 3. Without any digits the exposure becomes 0, but an empty EM
  // gain becomes -1, since 0 would be a valid gain.
  EXPECT_EQ(list.AddImagerAcquisition("A", "F", 0, "  1500ms", "+3", "4x4", "Low", ""), 0);
  EXPECT_EQ(list.AddImagerAcquisition("B", "F", 1, "x", "", "1x1", "", "12"), 1);
  const ACQUISITION* a = list.FindAcquisition("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Exposure, 1500);
  EXPECT_EQ(a->NumExposures, 3);
  EXPECT_EQ(a->Binning, 4);
  EXPECT_EQ(a->EMGain, -1);
  EXPECT_EQ(list.GetAt(1).Exposure, 0);
  EXPECT_EQ(list.GetAt(1).EMGain, 12);
  // Gate texts are matched without regard to case, so "500 US" is index 5. "7 ms" is not in the
  // table and falls back to index 12, which is "100 ms".
  EXPECT_EQ(list.AddPhotometerAcquisition("P", "F", 0, "500 US", "10", "12.5"), 2);
  EXPECT_EQ(list.AddPhotometerAcquisition("Q", "F", 0, "7 ms", "x", "-1.0"), 3);
  EXPECT_EQ(list.GetGateTime(2), 5);
  EXPECT_EQ(list.GetNumGates(2), 10u);
  EXPECT_EQ(list.GetFoV(2), 12.5);
  EXPECT_EQ(list.GetGateTime(3), 12);  // not in the table
  EXPECT_EQ(list.GetFoV(3), -1.0);
  EXPECT_EQ(list.GetFoVText(2), "12.5\xC2\xB0");
}

TEST(AcquisitionList, InsertRemoveAndMove) {
  CAcquisitionList list;
  for (const char* l : {"A", "B", "C"}) list.AddImagerAcquisition(l, "F", 0, 1, 1, 1, "", -1);
  // An insert returns the index it was given. For 9 that is not where the entry ends up: Y goes to
  // the front, so a caller cannot use the result to find it.
  EXPECT_EQ(list.InsertPhotometerAcquisition(1, "X", "F", 0, "1 s", "1", "-1"), 1);
  EXPECT_EQ(list.InsertPhotometerAcquisition(9, "Y", "F", 0, "1 s", "1", "-1"), 9);
  auto labels = [&] {
    std::string s;
    for (int i = 0; i < list.GetCount(); ++i) s += list.GetLabel(i);
    return s;
  };
  EXPECT_EQ(labels(), "YAXBC");  // an index past the end inserts first
  // A move returns the entry's new index, or the old one when it cannot move, as for the first
  // entry going up, the last going down, or index 7. MoveDown(-1) moves nothing and returns 4, the
  // last index. MoveUp(2) swaps X with A, and MoveDown(1) swaps them back.
  EXPECT_EQ(list.MoveUp(0), 0);
  EXPECT_EQ(list.MoveUp(2), 1);
  EXPECT_EQ(labels(), "YXABC");
  EXPECT_EQ(list.MoveUp(7), 7);
  EXPECT_EQ(list.MoveDown(4), 4);
  EXPECT_EQ(list.MoveDown(-1), 4);
  EXPECT_EQ(list.MoveDown(1), 2);
  EXPECT_EQ(labels(), "YAXBC");
  // The result is an index that is still valid after the removal: taking out the last of five
  // gives 3, the new last entry, and taking out the first gives 0. Index 9 removes nothing and
  // returns the last index, 2. An emptied list gives -1.
  EXPECT_EQ(list.RemoveAcquisition(4), 3);
  EXPECT_EQ(list.RemoveAcquisition(0), 0);
  EXPECT_EQ(list.RemoveAcquisition(9), 2);
  EXPECT_EQ(labels(), "AXB");
  CAcquisitionList one;
  one.AddImagerAcquisition("A", "F", 0, 1, 1, 1, "", -1);
  EXPECT_EQ(one.RemoveAcquisition(0), -1);
}

// The list itself accepts the same label twice, so lookups by label must settle on one entry: they
// take the first. The comparison is case-sensitive.
TEST(AcquisitionList, LookupsTakeTheFirstAndRefuseUnknownLabels) {
  TestLog log;
  CAcquisitionList list;
  list.AddImagerAcquisition("A", "F1", 0, 1, 1, 1, "", -1);
  list.AddImagerAcquisition("A", "F2", 0, 2, 1, 1, "", -1);
  list.AddImagerAcquisition("B", "F2", 0, 3, 1, 1, "", -1);
  EXPECT_EQ(list.FindLabelIndex("A"), 0);
  EXPECT_EQ(list.FindLabelIndex("a"), -1);
  EXPECT_EQ(list.GetAcquisitionFilter("A"), "F1");
  EXPECT_EQ(list.GetAcquisitionFilter("Z"), "");
  EXPECT_EQ(list.FindAcquisition("A")->Exposure, 1);
  // On an unknown label the output must stay as it was, and the log line begins with the caller
  // name passed in, which tells where the failed lookup came from.
  ACQUISITION out;
  out.Label = "kept";
  EXPECT_FALSE(list.GetAcquisition("Z", out, log.get(), "CScheduler::Test()"));
  EXPECT_EQ(out.Label, "kept");
  EXPECT_TRUE(log.Contains("CScheduler::Test() Acquisition \"Z\" is not in the acquisition list."));
  EXPECT_TRUE(list.GetAcquisition("B", out, log.get(), "x"));
  EXPECT_EQ(out.Exposure, 3);
  // Both entries with the filter "F2" go in one call, which leaves one. The second call finds none
  // and returns false.
  EXPECT_TRUE(list.RemoveByFilter("F2"));
  EXPECT_FALSE(list.RemoveByFilter("F2"));
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(AcquisitionList, ExposureByModel) {
  TestLog log;
  CAcquisitionList list;
  list.AddPhotometerAcquisition("P", "F", 0, 12, 50, -1.0);   // 100 ms x 50
  list.AddPhotometerAcquisition("Q", "F", 0, 5, 1000, -1.0);  // 500 us: under 1 ms
  list.AddPhotometerAcquisition("R", "F", 0, 1, 10, -1.0);    // no such gate time
  list.AddImagerAcquisition("I", "F", 0, 750, 4, 1, "", -1);
  // For a photometer the result is gate time times gates in milliseconds: 100 x 50 = 5000. Q's
  // 1000 gates of 500 us add up to 500 ms, yet the result is 0 because a gate under 1 ms counts as
  // nothing. For an imager it is the length of one exposure: 750, not multiplied by the 4
  // exposures.
  EXPECT_EQ(list.GetExposure(0, kPellor), 5000u);
  EXPECT_EQ(list.GetExposure(1, kPellorVF), 0u);
  EXPECT_EQ(list.GetExposure(2, kPellor), 0u);
  EXPECT_EQ(list.GetExposure(3, kHalden), 750u);
  EXPECT_EQ(list.GetExposure(3, kOrrin), 750u);
  EXPECT_EQ(list.GetExposure(3, kUnknown, log.get()), 0u);
  EXPECT_TRUE(log.Contains("CAcquisitionList::GetExposure() No case for current instrument type."));
}

TEST(AcquisitionList, CopyForModelKeepsTheModelsGroup) {
  CAcquisitionList list;
  list.AddImagerAcquisition("I", "F", 1, 750, 4, 2, "G", 3);
  list.GetCount();
  CAcquisitionList p;
  p.AddPhotometerAcquisition("P", "F", 0, 14, 7, 30.0);
  auto imager = CAcquisitionList::CopyForModel(list, kKestle);
  EXPECT_EQ(imager.GetAt(0).Exposure, 750);
  EXPECT_EQ(imager.GetAt(0).EMGain, 3);
  EXPECT_EQ(imager.GetAt(0).DarkFrame, 1);
  auto photometer = CAcquisitionList::CopyForModel(p, kPellor);
  EXPECT_EQ(photometer.GetAt(0).GateTime, 14);
  EXPECT_EQ(photometer.GetAt(0).FoV, 30.0);
  // Copying imager entries for a photometer model keeps the label but not the imager values, which
  // return to their defaults: exposure 0 and binning 1.
  auto crossed = CAcquisitionList::CopyForModel(list, kPellor);
  EXPECT_EQ(crossed.GetAt(0).Exposure, 0);
  EXPECT_EQ(crossed.GetAt(0).Binning, 1);
  EXPECT_EQ(crossed.GetAt(0).Label, "I");
  // With a model that matches no case the entry is still copied and keeps its exposure, so nothing
  // is lost over an unknown instrument.
  auto unknown = CAcquisitionList::CopyForModel(list, kUnknown);
  ASSERT_EQ(unknown.GetCount(), 1);
  EXPECT_EQ(unknown.GetAt(0).Exposure, 750);
}

TEST(AcquisitionListXml, ImagerSection) {
  auto list = ImagerList();
  auto doc = EmptyDocument();
  int valid = 1;
  // The same int pointer carries the ValidSettings flag both ways: its value is written here as
  // TRUE or FALSE, and the read below sets it.
  list.SerializeXML(*doc, TRUE, &valid, kHalden);
  EXPECT_EQ(RootXml(*doc),
            "<Acquisitions><Acquisition1><Label>A</Label><Filter>F1</Filter>"
            "<DarkFrame>FALSE</DarkFrame><Exposure>1000</Exposure><NumExposures>2</NumExposures>"
            "<Binning>2</Binning><CCDGain>High</CCDGain><EMGain>0</EMGain></Acquisition1>"
            "<Acquisition2><Label>B</Label><Filter>F2</Filter><DarkFrame>TRUE</DarkFrame>"
            "<Exposure>250</Exposure><NumExposures>1</NumExposures><Binning>1</Binning>"
            "<CCDGain/></Acquisition2><ValidSettings>TRUE</ValidSettings></Acquisitions>");
  // The second acquisition was written without an EMGain element, and its absence reads as -1. The
  // first one's 0 was written and comes back as 0, so the two stay distinct.
  CAcquisitionList back;
  int validBack = 0;
  back.SerializeXML(*doc, FALSE, &validBack, kHalden);
  EXPECT_EQ(validBack, 1);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetAt(0).EMGain, 0);
  EXPECT_EQ(back.GetAt(1).EMGain, -1);
  EXPECT_EQ(back.GetAt(1).DarkFrame, 1);
  EXPECT_EQ(back.GetAt(0).Binning, 2);
}

TEST(AcquisitionListXml, PhotometerSection) {
  CAcquisitionList list;
  list.AddPhotometerAcquisition("P", "F", 0, 12, 10, 45.0);
  // Neither value survives saving. Index 40 has no text, so GateTime is written empty, and 0.0 is
  // not written as a field of view. After reading they have become 12 and -1.0.
  list.AddPhotometerAcquisition("Q", "F", 1, 40, 3, 0.0);  // no such gate, no FoV
  auto doc = EmptyDocument();
  int valid = 0;
  list.SerializeXML(*doc, TRUE, &valid, kPellorVF);
  EXPECT_EQ(RootXml(*doc),
            "<Acquisitions><Acquisition1><Label>P</Label><Filter>F</Filter>"
            "<DarkFrame>FALSE</DarkFrame><GateTime>100 ms</GateTime><NumGates>10</NumGates>"
            "<FoV>4.500000e+01</FoV></Acquisition1><Acquisition2><Label>Q</Label>"
            "<Filter>F</Filter><DarkFrame>TRUE</DarkFrame><GateTime/><NumGates>3</NumGates>"
            "</Acquisition2><ValidSettings>FALSE</ValidSettings></Acquisitions>");
  CAcquisitionList back;
  back.SerializeXML(*doc, FALSE, &valid, kPellorVF);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetAt(0).FoV, 45.0);
  EXPECT_EQ(back.GetAt(1).FoV, -1.0);
  EXPECT_EQ(back.GetAt(1).GateTime, 12);  // an empty gate text reads "100 ms"
}

TEST(AcquisitionListXml, ReadingInDocumentOrderWithDefaults) {
  // Elements count as acquisitions when their name begins with "Acquisition"; the number behind it
  // does not matter. Acquisition3 therefore comes first and AcquisitionExtra is taken too, while
  // Other is skipped.
  auto doc = DocumentOf(
      "<Acquisitions><Acquisition3><Label>C</Label><GateTime>2 S</GateTime></Acquisition3>"
      "<Other><Label>no</Label></Other><Acquisition1><Label>A</Label><DarkFrame>true</DarkFrame>"
      "<GateTime>9 ms</GateTime><NumGates/></Acquisition1><AcquisitionExtra><Label>E</Label>"
      "</AcquisitionExtra><ValidSettings>TRUE</ValidSettings></Acquisitions>");
  CAcquisitionList list;
  int valid = 0;
  list.SerializeXML(*doc, FALSE, &valid, kPellor);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetLabel(0), "C");
  // "2 S" matches regardless of case and gives index 16. "9 ms" is not in the table and falls back
  // to 12, and an empty NumGates reads as 1.
  EXPECT_EQ(list.GetGateTime(0), 16);
  EXPECT_EQ(list.GetLabel(1), "A");
  EXPECT_EQ(list.GetDarkFrame(1), 1);
  EXPECT_EQ(list.GetGateTime(1), 12);
  EXPECT_EQ(list.GetNumGates(1), 1u);
  EXPECT_EQ(list.GetLabel(2), "E");
  EXPECT_EQ(valid, 1);
}

// A binning text outside "1x1" to "32x32" gives the factor 0, added or
// inserted all the same, shown as "NULL" and written as 0.
TEST(AcquisitionList, AnUnknownBinningTextIsTheFactorZero) {
  for (const char* text : {"3x3", "", "0x0", "64x64", "NULL"}) {
    SCOPED_TRACE(text);
    CAcquisitionList list = ImagerList();
    EXPECT_EQ(list.AddImagerAcquisition("C", "F", 0, "1", "1", text, "", ""), 2);
    EXPECT_EQ(list.InsertImagerAcquisition(0, "D", "F", 0, "1", "1", text, "", ""), 0);
    ASSERT_EQ(list.GetCount(), 4);
    // C was appended at index 2 and moved to 3 when D was inserted in front, so 0 and 3 are the
    // two entries with the unknown text.
    for (int i : {0, 3}) {
      EXPECT_EQ(list.GetAt(i).Binning, 0);
      EXPECT_EQ(list.GetBinningText(i), "NULL");
    }
    auto saved = EmptyDocument();
    int valid = 0;
    list.SerializeXML(*saved, TRUE, &valid, kHalden);
    EXPECT_NE(RootXml(*saved).find("<Label>C</Label>"), std::string::npos);
    EXPECT_NE(RootXml(*saved).find("<Binning>0</Binning>"), std::string::npos);
  }
}

// A binning factor that is not one of the list's is kept, shown as "NULL",
// and saved as it was read: load, save, load gives the same list.
TEST(AcquisitionListXml, AnInvalidBinningFactorSurvivesARoundTrip) {
  TestLog log;
  auto doc = DocumentOf(
      "<Acquisitions><Acquisition1><Label>Zero</Label><Binning>0</Binning></Acquisition1>"
      "<Acquisition2><Label>Three</Label><Binning>3</Binning></Acquisition2>"
      "<Acquisition3><Label>Fine</Label><Binning>8</Binning></Acquisition3></Acquisitions>");
  CAcquisitionList list;
  int valid = 0;
  list.SerializeXML(*doc, FALSE, &valid, kOrrin, log.get());
  ASSERT_EQ(list.GetCount(), 3);
  const std::pair<const char*, const char*> shown[] = {
      {"Zero", "NULL"}, {"Three", "NULL"}, {"Fine", "8x8"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetLabel(i), shown[i].first);
    EXPECT_EQ(list.GetBinningText(i), shown[i].second) << i;
  }
  // Each odd factor is reported with its label, so a user can find the entry; the value itself is
  // left alone.
  EXPECT_TRUE(log.Contains("Acquisition \"Zero\" has the binning factor 0, which is not valid"));
  EXPECT_TRUE(log.Contains("Acquisition \"Three\" has the binning factor 3"));

  auto saved = EmptyDocument();
  list.SerializeXML(*saved, TRUE, &valid, kOrrin, log.get());
  const std::string first = RootXml(*saved);  // before the read adds its defaults
  CAcquisitionList back;
  back.SerializeXML(*saved, FALSE, &valid, kOrrin, log.get());
  ASSERT_EQ(back.GetCount(), 3);
  // The factors are compared as numbers, because the text would not do: 0 and 3 are both shown as
  // "NULL".
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.GetLabel(i), list.GetLabel(i));
    EXPECT_EQ(back.GetAt(i).Binning, list.GetAt(i).Binning) << i;
  }
  auto again = EmptyDocument();
  back.SerializeXML(*again, TRUE, &valid, kOrrin, log.get());
  EXPECT_EQ(RootXml(*again), first);
}

TEST(AcquisitionListXml, AnUnknownModelKeepsEveryAcquisitionWithAWarning) {
  TestLog log;
  auto doc = DocumentOf(
      "<Acquisitions><Acquisition1><Label>I</Label><Filter>F</Filter><Exposure>900</Exposure>"
      "<NumExposures>3</NumExposures><Binning>2</Binning><CCDGain>G</CCDGain><EMGain>5</EMGain>"
      "</Acquisition1><Acquisition2><Label>P</Label><GateTime>1 s</GateTime>"
      "<NumGates>4</NumGates><FoV>2.0e+01</FoV></Acquisition2></Acquisitions>");
  CAcquisitionList list;
  int valid = 0;
  list.SerializeXML(*doc, FALSE, &valid, kUnknown, log.get());
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(log.Contains("No case for current instrument type; the acquisitions are kept"));
  auto saved = EmptyDocument();
  // Saving under an unknown model writes the fields of both groups, since it cannot be told which
  // of them matter.
  list.SerializeXML(*saved, TRUE, &valid, kUnknown, log.get());
  // Read back under each known model, each group is whole.
  CAcquisitionList imager, photometer;
  // Each read returns both entries and fills only its model's group, so the imager entry is
  // checked at index 0 and the photometer entry at index 1.
  imager.SerializeXML(*saved, FALSE, &valid, kHalden);
  photometer.SerializeXML(*saved, FALSE, &valid, kPellor);
  EXPECT_EQ(imager.GetAt(0).Exposure, 900);
  EXPECT_EQ(imager.GetAt(0).NumExposures, 3);
  EXPECT_EQ(imager.GetAt(0).Binning, 2);
  EXPECT_EQ(imager.GetAt(0).CCDGain, "G");
  EXPECT_EQ(imager.GetAt(0).EMGain, 5);
  EXPECT_EQ(photometer.GetAt(1).GateTime, 15);
  EXPECT_EQ(photometer.GetAt(1).NumGates, 4u);
  EXPECT_EQ(photometer.GetAt(1).FoV, 20.0);
}

TEST(AcquisitionListXml, MissingSectionIsAnEmptyList) {
  auto doc = EmptyDocument();
  // The list starts with two entries and the flag with 1, so the zeros below show that reading
  // clears what was there before, even when the section is missing.
  auto list = ImagerList();
  int valid = 1;
  list.SerializeXML(*doc, FALSE, &valid, kHalden);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(valid, 0);
}

TEST(Binning, TextsAndFactors) {
  const std::pair<const char*, int> pairs[] = {{"1x1", 1}, {"2x2", 2},    {"4x4", 4},
                                               {"8x8", 8}, {"16x16", 16}, {"32x32", 32}};
  for (auto [text, factor] : pairs) {
    EXPECT_EQ(BinningTextToFactor(text), factor);
    EXPECT_EQ(BinningFactorToText(factor), text);
  }
  // The match is exact, including the small "x". An unknown text gives 0 and an unknown factor
  // gives "NULL", so neither direction fails on bad input.
  EXPECT_EQ(BinningTextToFactor("3x3"), 0);
  EXPECT_EQ(BinningTextToFactor("2X2"), 0);
  EXPECT_EQ(BinningFactorToText(0), "NULL");
  EXPECT_EQ(BinningFactorToText(3), "NULL");
}

}  // namespace
