// The counter wrapper on the in-process fake library: the gate table, the
// block-mode set-up, the open, close and counting rules, the port byte, the
// counter test, and the binding to a library that is missing or incomplete.
#include "photometry/counter/C8855Counter.h"

#include "photometry/PhotometryTestKit.h"
#include "photometry/counter/FakeTallyport.h"

namespace photometry_test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int64_t kUnit = CFakeTallyport::kFirstHandle;

struct GateRow {
  int index;
  const char* text;
  int microseconds;
  int gatesPerRead;
};

// The table with the block size that follows from it.
const GateRow kGateRows[] = {
    {2, "50 us", 50, 250},     {3, "100 us", 100, 250},   {4, "200 us", 200, 250},
    {5, "500 us", 500, 250},   {6, "1 ms", 1000, 250},    {7, "2 ms", 2000, 125},
    {8, "5 ms", 5000, 50},     {9, "10 ms", 10000, 25},   {10, "20 ms", 20000, 12},
    {11, "50 ms", 50000, 5},   {12, "100 ms", 100000, 2}, {13, "200 ms", 200000, 1},
    {14, "500 ms", 500000, 1}, {15, "1 s", 1000000, 1},   {16, "2 s", 2000000, 1},
    {17, "5 s", 5000000, 1},   {18, "10 s", 10000000, 1},
};

TEST(GateTableTest, EveryEntryConvertsBothWays) {
  for (const GateRow& row : kGateRows) {
    SCOPED_TRACE(row.index);
    std::string text;
    int us = 0, index = 0;
    ASSERT_TRUE(CC8855Counter::GateTextFromIndex(row.index, text));
    EXPECT_EQ(text, row.text);
    ASSERT_TRUE(CC8855Counter::GateMicrosecondsFromIndex(row.index, us));
    EXPECT_EQ(us, row.microseconds);
    ASSERT_TRUE(CC8855Counter::GateIndexFromText(row.text, index));
    EXPECT_EQ(index, row.index);
    index = 0;
    ASSERT_TRUE(CC8855Counter::GateIndexFromMicroseconds(row.microseconds, index));
    EXPECT_EQ(index, row.index);
  }
}

TEST(GateTableTest, KeysOutsideTheTableLeaveTheOutputAlone) {
  int index = 77, us = 77;
  std::string text = "kept";
  EXPECT_TRUE(CC8855Counter::GateIndexFromText("500 MS", index));
  EXPECT_EQ(index, 14);
  index = 77;
  for (const char* t : {"0.5 s", "", "500ms", " 500 ms"}) {
    EXPECT_FALSE(CC8855Counter::GateIndexFromText(t, index)) << t;
  }
  for (int us_ : {0, 1, 999, 20000000})
    EXPECT_FALSE(CC8855Counter::GateIndexFromMicroseconds(us_, index));
  for (int i : {-1, 0, 1, 19}) {
    EXPECT_FALSE(CC8855Counter::GateTextFromIndex(i, text));
    EXPECT_FALSE(CC8855Counter::GateMicrosecondsFromIndex(i, us));
    EXPECT_EQ(CC8855Counter::GateText(i), "");
  }
  EXPECT_EQ(index, 77);
  EXPECT_EQ(us, 77);
  EXPECT_EQ(text, "kept");
}

class CounterTest : public testing::Test {
 protected:
  std::shared_ptr<CFakeTallyport> fake = std::make_shared<CFakeTallyport>(2);
  TestLog log;
  CC8855Counter counter{fake, log.log};

  void OpenAndForget() {
    ASSERT_TRUE(counter.Open());
    fake->ClearCalls();
  }
};

TEST_F(CounterTest, OpenTakesTheFirstUnitOfTheMultipleOpenAndResetsIt) {
  EXPECT_FALSE(counter.IsOpen());
  ASSERT_TRUE(counter.Open());
  EXPECT_EQ(counter.GetHandle(), kUnit);
  EXPECT_THAT(fake->Calls(), ElementsAre("C8855MOpen(16)", "C8855Reset(101)"));
  // The other unit stays open in the library.
  EXPECT_TRUE(fake->IsOpen(kUnit + 1));
  fake->ClearCalls();
  EXPECT_TRUE(counter.Open());
  EXPECT_TRUE(fake->Calls().empty()) << "an open wrapper opens nothing";
}

TEST_F(CounterTest, OpenWithoutAUnitFails) {
  fake->SetUnits(0);
  EXPECT_FALSE(counter.Open());
  EXPECT_FALSE(counter.IsOpen());
}

TEST_F(CounterTest, SetupTurnsGatesIntoBlocks) {
  struct Case {
    int gate, gates, perRead, reads;
  };
  for (const Case c : {Case{6, 1000, 250, 4}, Case{10, 100, 12, 9}, Case{14, 3, 1, 3},
                       Case{2, 0, 250, 0}, Case{7, 126, 125, 2}}) {
    SCOPED_TRACE(testing::Message() << c.gate << " " << c.gates);
    OpenAndForget();
    ASSERT_TRUE(counter.Setup(c.gate, c.gates));
    const C8855_SETUP s = counter.GetSetup();
    EXPECT_EQ(s.GateIndex, c.gate);
    EXPECT_EQ(s.NumGates, c.gates);
    EXPECT_EQ(s.GatesPerRead, c.perRead);
    EXPECT_EQ(s.NumReads, c.reads);
    EXPECT_THAT(fake->Calls(), ElementsAre("C8855Setup(101," + std::to_string(c.gate) + ",2," +
                                           std::to_string(c.perRead) + ")"));
  }
  for (const GateRow& row : kGateRows) {
    ASSERT_TRUE(counter.SetupContinuous(row.index));
    EXPECT_EQ(counter.GetSetup().GatesPerRead, row.gatesPerRead) << row.index;
    EXPECT_EQ(counter.GetSetup().NumGates, -1);
    EXPECT_EQ(counter.GetSetup().NumReads, -1);
  }
}

TEST_F(CounterTest, RefusedSetupKeepsTheStoredOne) {
  OpenAndForget();
  ASSERT_TRUE(counter.Setup(10, 100));
  fake->ClearCalls();
  // A negative count would make a huge number of unsigned reads.
  for (auto [gate, gates] : {std::pair{19, 10}, {1, 10}, {10, -1}, {10, -50000}}) {
    EXPECT_FALSE(counter.Setup(gate, gates));
    EXPECT_FALSE(counter.SetupContinuous(gate < 2 || gate > 18 ? gate : 0));
  }
  EXPECT_EQ(counter.GetSetup().GateIndex, 10);
  EXPECT_EQ(counter.GetSetup().NumReads, 9);
  EXPECT_TRUE(fake->Calls().empty());
}

// Every operation of a closed wrapper that asks the unit for something
// fails at once; stopping a count that cannot run succeeds.
TEST_F(CounterTest, EveryUnitOperationOfAClosedWrapperFailsAtOnce) {
  uint32_t counts[250];
  BYTE end = 0;
  int id = -3;
  EXPECT_FALSE(counter.Reset());
  EXPECT_FALSE(counter.Setup(6, 10));
  EXPECT_FALSE(counter.SetupContinuous(6));
  EXPECT_FALSE(counter.CountStart());
  EXPECT_TRUE(counter.CountStop());
  EXPECT_FALSE(counter.ReadData(counts, &end));
  EXPECT_FALSE(counter.ReadId(id));
  EXPECT_FALSE(counter.SetPmtPower(TRUE));
  EXPECT_FALSE(counter.WritePort(3));
  EXPECT_TRUE(counter.Close());
  EXPECT_TRUE(fake->Calls().empty());
  EXPECT_EQ(id, -3);
}

TEST_F(CounterTest, PortBitsChangeAlsoWhileClosedAndGoOutWhole) {
  EXPECT_FALSE(counter.SetCoolerPower(TRUE));
  EXPECT_TRUE(counter.IsCoolerOn());
  EXPECT_FALSE(counter.IsPmtEnabled());
  OpenAndForget();
  // A new open does not write the port byte.
  EXPECT_EQ(fake->PortOf(kUnit), 0);
  EXPECT_TRUE(counter.SetPmtEnable(TRUE));
  EXPECT_TRUE(counter.SetCoolerPower(FALSE));
  EXPECT_TRUE(counter.WritePort(0x80));
  EXPECT_THAT(fake->Calls(), ElementsAre("C8855WritePort(101,3)", "C8855WritePort(101,2)",
                                         "C8855WritePort(101,128)"));
  EXPECT_EQ(counter.GetPort(), 2) << "WritePort leaves the port byte alone";
  fake->Fail(TallyportFn::WritePort);
  EXPECT_FALSE(counter.SetCoolerPower(TRUE));
  EXPECT_TRUE(counter.IsCoolerOn());
}

TEST_F(CounterTest, CountingFollowsTheLibrarysAnswers) {
  OpenAndForget();
  uint32_t counts[12] = {};
  BYTE end = 7;
  EXPECT_FALSE(counter.ReadData(counts, &end));
  EXPECT_TRUE(fake->Calls().empty()) << "no read before the start";
  ASSERT_TRUE(counter.Setup(10, 24));
  ASSERT_TRUE(counter.CountStart());
  EXPECT_TRUE(counter.IsCounting());
  ASSERT_TRUE(counter.ReadData(counts, &end));
  EXPECT_EQ(counts[0], 1000u);
  EXPECT_EQ(counts[11], 1011u);

  // A stop that fails leaves the wrapper counting, so the next start stops first.
  fake->Fail(TallyportFn::CountStop);
  EXPECT_FALSE(counter.CountStop());
  EXPECT_TRUE(counter.IsCounting());
  fake->ClearCalls();
  ASSERT_TRUE(counter.CountStart());
  EXPECT_THAT(fake->Calls(), ElementsAre("C8855CountStop(101)", "C8855CountStart(101,0)"));
  ASSERT_TRUE(counter.CountStop());
  fake->ClearCalls();
  EXPECT_TRUE(counter.CountStop());
  EXPECT_TRUE(fake->Calls().empty()) << "a stop while not counting sends nothing";

  ASSERT_TRUE(counter.CountStart());
  ASSERT_TRUE(counter.Reset());
  EXPECT_FALSE(counter.IsCounting()) << "a reset ends counting";
}

TEST_F(CounterTest, CloseStopsCountingAndForgetsTheHandleWhateverTheLibrarySays) {
  OpenAndForget();
  ASSERT_TRUE(counter.Setup(6, 10));
  ASSERT_TRUE(counter.CountStart());
  fake->ClearCalls();
  fake->Fail(TallyportFn::Close);
  EXPECT_FALSE(counter.Close());
  EXPECT_FALSE(counter.IsOpen());
  EXPECT_FALSE(counter.IsCounting());
  EXPECT_THAT(fake->Calls(), ElementsAre("C8855CountStop(101)", "C8855Close(101)"));
  // The unit is no longer held: a new open may run.
  EXPECT_TRUE(counter.Open());
}

TEST_F(CounterTest, ReadIdWidensTheIdentity) {
  OpenAndForget();
  fake->SetIdentity(15);
  int id = -1;
  ASSERT_TRUE(counter.ReadId(id));
  EXPECT_EQ(id, 15);
  fake->Fail(TallyportFn::ReadId);
  id = -1;
  EXPECT_FALSE(counter.ReadId(id));
  EXPECT_EQ(id, -1);
}

std::vector<std::string> TestCalls(int reads) {
  std::vector<std::string> calls = {"C8855Setup(101,14,2,1)", "C8855CountStart(101,0)"};
  for (int i = 0; i < reads; ++i) calls.push_back("C8855ReadData(101)");
  calls.push_back("C8855CountStop(101)");
  return calls;
}

TEST_F(CounterTest, TestRunsTenLoggedReadsOnAUnitOfItsOwn) {
  counter.Test(TRUE);
  std::vector<std::string> expected = {"C8855Open()", "C8855Reset(101)"};
  for (const auto& c : TestCalls(10)) expected.push_back(c);
  expected.push_back("C8855Close(101)");
  EXPECT_EQ(fake->Calls(), expected);
  EXPECT_FALSE(counter.IsOpen());

  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("Start \t@ "));
  EXPECT_THAT(text, testing::ContainsRegex("Read 1 \t@ [0-9-]+T[0-9:.]+Z = 1000 \\(0\\)"));
  EXPECT_THAT(text, testing::ContainsRegex("Read 10 \t@ [0-9-]+T[0-9:.]+Z = 1009 \\(0\\)"));
  EXPECT_THAT(text, HasSubstr("Stop \t@ "));

  fake->ClearCalls();
  counter.Test(FALSE);
  EXPECT_EQ(fake->Calls().at(1), "C8855Setup(101,14,2,1)") << "no reset without the flag";
}

// The library's opens close every unit they find open; the test must not
// take the photometer's unit away.
TEST_F(CounterTest, TestNeverClosesAUnitAnotherWrapperHolds) {
  CC8855Counter photometers(fake, log.log);
  ASSERT_TRUE(photometers.Open());
  fake->ClearCalls();
  counter.Test(TRUE);
  EXPECT_TRUE(fake->Calls().empty());
  EXPECT_THAT(log.Text(), HasSubstr("CC8855Counter::Test() The photon counter is in use"));
  EXPECT_TRUE(fake->IsOpen(kUnit));

  // Nor may another wrapper's open close it.
  EXPECT_FALSE(counter.Open());
  EXPECT_TRUE(fake->Calls().empty());

  // The holder itself tests its own unit and keeps it.
  photometers.Test(FALSE);
  EXPECT_EQ(fake->Calls(), TestCalls(10));
  EXPECT_TRUE(photometers.IsOpen());
  EXPECT_TRUE(fake->IsOpen(kUnit));

  // While it counts, the test would read its blocks: refused.
  ASSERT_TRUE(photometers.Setup(6, 10));
  ASSERT_TRUE(photometers.CountStart());
  fake->ClearCalls();
  photometers.Test(FALSE);
  EXPECT_TRUE(fake->Calls().empty());
  EXPECT_THAT(log.Text(), HasSubstr("CC8855Counter::Test() The photon counter is counting"));

  ASSERT_TRUE(photometers.Close());
  counter.Test(FALSE);
  EXPECT_EQ(fake->CallCount(TallyportFn::Open), 1) << "free again once the holder closed";
}

TEST(TallyportBindingTest, EveryFunctionOfTheLibraryResolvesByName) {
  CTallyportLibrary library{TALLYPORT_SO};
  ASSERT_TRUE(library.Load());
  for (int i = 0; i < static_cast<int>(TallyportFn::Count); ++i) {
    EXPECT_TRUE(library.HasFunction(static_cast<TallyportFn>(i)))
        << TallyportFunctionOf(static_cast<TallyportFn>(i)).name;
  }
}

TEST(TallyportBindingTest, MissingLibraryAnswersAsIfNoUnitAnswered) {
  testing_support::TempDir dir;
  auto library = std::make_shared<CTallyportLibrary>(dir / "libtallyport.so");
  EXPECT_FALSE(library->Load());
  std::array<int64_t, kTallyportSlots> handles;
  handles.fill(42);
  EXPECT_EQ(library->C8855MOpen(16, handles), 0);
  for (int64_t h : handles) EXPECT_EQ(h, kNoCounterUnit);
  EXPECT_EQ(library->C8855Open(), kNoCounterUnit);
  uint32_t count = 0;
  uint8_t flag = 0;
  EXPECT_EQ(library->C8855Close(5), 0);
  EXPECT_EQ(library->C8855CountStart(5, 0), 0);
  EXPECT_EQ(library->C8855CountStop(5), 0);
  EXPECT_EQ(library->C8855ReadData(5, &count, &flag), 0);
  EXPECT_EQ(library->C8855ReadId(5, &flag), 0);
  EXPECT_EQ(library->C8855Reset(5), 0);
  EXPECT_EQ(library->C8855SetPmtPower(5, 1), 0);
  EXPECT_EQ(library->C8855Setup(5, 6, 2, 250), 0);
  EXPECT_EQ(library->C8855WritePort(5, 1), 0);

  CC8855Counter counter(library);
  EXPECT_FALSE(counter.Open());
  EXPECT_FALSE(counter.IsOpen());
}

TEST(TallyportBindingTest, MissingFunctionFailsOnlyTheCallsThatNeedIt) {
  auto library = std::make_shared<CTallyportLibrary>(PARTIAL_TALLYPORT_SO);
  EXPECT_TRUE(library->HasFunction(TallyportFn::MOpen));
  EXPECT_FALSE(library->HasFunction(TallyportFn::Reset));
  CC8855Counter counter(library);
  ASSERT_TRUE(counter.Open()) << "the open needs only the multiple open";
  EXPECT_EQ(counter.GetHandle(), 7);
  EXPECT_FALSE(counter.Setup(6, 10));
  EXPECT_FALSE(counter.SetCoolerPower(TRUE));
  EXPECT_EQ(library->C8855Open(), kNoCounterUnit);
  EXPECT_TRUE(counter.Close());
}

}  // namespace
}  // namespace photometry_test
