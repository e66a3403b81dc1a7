// The photometer schedule (mode 5) on the fast clock, with the real
// photometer on the fake counter: the data files of each period with their
// stamps and contents, a return from standby within a period, the
// post-schedule queue, standby from the start, and every failure ending.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "PhotometerScheduleKit.h"
#include "scheduler/schedule/EngineeringDataFile.h"

using namespace scheduler_test;

namespace {

// The wait before a timed item (not the PMT's).
constexpr const char kWaiting[] = " ms before acquiring data for acquisition ";
constexpr const char kAcquiring[] = "Acquiring data for acquisition ";

// The gates of one acquisition of 10 gates, as the fake counter counts.
std::vector<std::string> CountsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.substr(l.find(' ') + 1));
  return out;
}
std::vector<std::string> TenGates(int acquisitions) {
  std::vector<std::string> out;
  for (int a = 0; a < acquisitions; ++a)
    for (int g = 0; g < 10; ++g) out.push_back(std::to_string(1000 + g));
  return out;
}
std::string Header(const fs::path& file) {
  return testing_support::ReadFile(file).substr(0, CPhotometerDataFile::kDataOffset);
}
// The name of a data file of 2026-03-20 stamped 02:`minute`:`rest`.
std::string FileAt(int minute, const std::string& rest) {
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "02%02d", minute);
  return "SITE_20260320_" + std::string(stamp) + rest + ".crvdat";
}
// The minute of a data file's stamp.
int MinuteOf(const std::string& name) {
  return std::stoi(name.substr(std::strlen("SITE_20260320_02"), 2));
}
std::vector<std::string> Acquired(StatusWindow& window) {
  std::vector<std::string> out;
  for (const auto& t : window.Texts())
    if (t.rfind(kAcquiring, 0) == 0) out.push_back(t.substr(std::strlen(kAcquiring), 1));
  return out;
}

class PellorScheduleTest : public PhotometerScheduleFixture,
                           public ::testing::WithParamInterface<int> {
 protected:
  PellorScheduleTest() : PhotometerScheduleFixture(GetParam(), true, 100.0) {}
};

}  // namespace

// A pre-schedule item, then the main queue, on minute periods: the first
// set is stamped with the exact start of its first count (one gate before
// the chosen second), later sets with the start of their minute; each name
// has its file, and a file without counts is not kept.
TEST_P(PellorScheduleTest, OneFilePerNameRenewedEveryPeriod) {
  const bool vf = GetParam() == MODEL_PELLOR_VF;
  auto project = Project("Minute");
  project->preSchedule.AddItem("B", 15);
  project->schedule.AddItem("A", 20);
  project->schedule.AddItem("B", 40);
  host.SetProject(project);
  SetClock(Utc(2, 0, 0));
  // B(pre) 02:01:15, A 02:01:20, B 02:01:40, A 02:02:20, B 02:02:40,
  // A 02:03:20, then the stop in the wait for B 02:03:40.
  RunUntilStatus(kWaiting, 7);

  auto files = DataFiles();
  std::vector<std::string> names;
  for (const auto& [name, lines] : files) names.push_back(name);
  ASSERT_FALSE(names.empty()) << log.Text();
  // A start that a loaded machine slowed down moves the whole run on by a
  // minute of this clock or more; the names follow from the first one's.
  const int m = MinuteOf(names[0]);
  EXPECT_GE(m, 1) << names[0];
  EXPECT_LE(m, 3) << names[0];
  EXPECT_EQ(names,
            (std::vector<std::string>{FileAt(m, "14_A"), FileAt(m, "14_B"), FileAt(m + 1, "00_A"),
                                      FileAt(m + 1, "00_B"), FileAt(m + 2, "00_A")}))
      << log.Text();
  EXPECT_EQ(CountsOf(files[FileAt(m, "14_B")]), TenGates(2));
  for (const std::string& one :
       {FileAt(m, "14_A"), FileAt(m + 1, "00_A"), FileAt(m + 1, "00_B"), FileAt(m + 2, "00_A")})
    EXPECT_EQ(CountsOf(files[one]), TenGates(1)) << one;
  // The gates of A in the second minute end from its :20 on.
  char second[40];
  std::snprintf(second, sizeof second, "2026-03-20T02:%02d:2", m + 1);
  for (const auto& line : files[FileAt(m + 1, "00_A")])
    EXPECT_EQ(line.rfind(second, 0), 0u) << line;

  const fs::path day = root / "2026" / "03" / "20";
  const std::string a = Header(day / FileAt(m + 1, "00_A"));
  const std::string b = Header(day / FileAt(m + 1, "00_B"));
  EXPECT_NE(a.find("Filter Label: F1\r\n"), std::string::npos) << a;
  EXPECT_NE(a.find("Field of View: 10.0\r\n"), std::string::npos) << a;  // the default
  EXPECT_NE(b.find("Filter Label: F2\r\n"), std::string::npos) << b;
  EXPECT_NE(b.find("Field of View: 5.5\r\n"), std::string::npos) << b;

  // One item, line by line.
  auto texts = statusWindow.Texts();
  auto first = std::find(texts.begin(), texts.end(), "Changing to filter #1 ... ");
  ASSERT_NE(first, texts.end());
  std::vector<std::string> item(first, first + (vf ? 8 : 6));
  for (auto& t : item) t = std::regex_replace(t, std::regex("[0-9]+ ms"), "N ms");
  std::vector<std::string> expected = {"Changing to filter #1 ... ", "Done.\n"};
  if (vf) expected.insert(expected.end(), {"Changing FoV to 10.0\u00b0 ...", " Done.\n"});
  expected.insert(expected.end(),
                  {"Waiting for N ms before acquiring data for acquisition A ...", " Done.\n",
                   "Acquiring data for acquisition A ... ", " Done.\n"});
  EXPECT_EQ(item, expected);
  EXPECT_EQ(Acquired(statusWindow), (std::vector<std::string>{"B", "A", "B", "A", "B", "A", "B"}));
  size_t fovMoves = 0;
  for (const auto& call : zoom->calls) fovMoves += call == "MoveToFoV";
  EXPECT_EQ(fovMoves, vf ? 7u : 0u);  // A and B alternate between 10.0° and 5.5°

  EXPECT_EQ(States(messages), (std::vector<int>{kStateRunning, kStateStopped}));
  ExpectCleanEnd();

  // One engineering file, a row every 15 s.
  auto engineering = EngineeringFiles();
  ASSERT_EQ(engineering.size(), 1u);
  const std::string bytes = testing_support::ReadFile(engineering[0]);
  const std::string head = std::string("\x89") + "ENGDAT\r\n02\r\n[HEADER]\r\n" +
                           kEngineeringColumns + "\r\n\r\n[DATA]\r\n";
  ASSERT_EQ(bytes.substr(0, head.size()), head);
  const std::regex row(
      "2026-03-20T02:0(\\d):(\\d\\d)\\.\\d{3}Z,-21\\.50,-20\\.000,-30\\.000,10\\.0,(OPEN|CLOSED),"
      "DARK");
  std::vector<int> seconds;
  for (size_t at = head.size(); at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::smatch m;
    const std::string line = bytes.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    seconds.push_back(std::stoi(m[1]) * 60 + std::stoi(m[2]));
    at = end + 2;
  }
  ASSERT_GE(seconds.size(), 8u);
  for (size_t i = 1; i < seconds.size(); ++i) {
    // Whole seconds of 15 s waits after each row; the row's own work (real
    // time, 10 ms of it a second of this clock) adds to the step, but never
    // a second period.
    EXPECT_GE(seconds[i] - seconds[i - 1], 14) << i;
    EXPECT_LT(seconds[i] - seconds[i - 1], 30) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PellorScheduleTest,
                         ::testing::Values(MODEL_PELLOR, MODEL_PELLOR_VF), [](const auto& info) {
                           return std::string(info.param == MODEL_PELLOR ? "Pellor" : "PellorVF");
                         });

namespace {

class PhotometerScheduleTest : public PhotometerScheduleFixture {
 protected:
  explicit PhotometerScheduleTest(double factor = 200.0)
      : PhotometerScheduleFixture(MODEL_PELLOR, true, factor) {}
};

class StandbyWithinAPeriod : public PhotometerScheduleTest {
 protected:
  StandbyWithinAPeriod() : PhotometerScheduleTest(400.0) {}
};

}  // namespace

// The sky closes from 03:10 to 03:12, within the hour whose files are
// stamped 03:00:00. The files after the standby would have the same names;
// they are named by their exact start instead, and the night goes on.
TEST_F(StandbyWithinAPeriod, TheNewFilesGetTheirOwnNames) {
  auto project = Project("Hour");
  project->schedule.AddItem("A", 0);
  host.SetProject(project);
  SetClock(Utc(2, 55, 5));
  InRangeUnless(
      [](const SYSTEMTIME& t) { return t.wHour == 3 && t.wMinute >= 10 && t.wMinute < 12; });
  // A at 02:56:59.9 .. 03:09:59.9 (14), then 03:13:59.9 and 03:14:59.9.
  RunUntilStatus(kWaiting, 17);

  const std::string site = "SITE_20260320_";
  auto files = DataFiles();
  std::vector<std::string> names;
  for (const auto& [name, lines] : files) names.push_back(name);
  ASSERT_EQ(names.size(), 3u) << log.Text();
  // A start that a loaded machine slowed down begins a minute of this clock
  // or more later, and a stop that comes late lets one more item run: the
  // counts follow from the first name and the items done after the standby.
  const int first = MinuteOf(names[0]);
  EXPECT_GE(first, 56) << names[0];
  EXPECT_EQ(names, (std::vector<std::string>{FileAt(first, "59_A"), site + "030000_A.crvdat",
                                             site + "031359_A.crvdat"}))
      << log.Text();
  EXPECT_EQ(CountsOf(files[names[0]]), TenGates(60 - first));
  EXPECT_EQ(CountsOf(files[site + "030000_A.crvdat"]), TenGates(10));
  const auto texts = statusWindow.Texts();
  auto item = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("Ephemeris have gone out of range.") != std::string::npos;
  });
  ASSERT_NE(item, texts.end()) << "no standby";
  int afterStandby = 0;
  for (; item != texts.end(); ++item)
    if (item->rfind(kAcquiring, 0) == 0 && item + 1 != texts.end() && item[1] == " Done.\n")
      ++afterStandby;
  EXPECT_GE(afterStandby, 2);
  EXPECT_EQ(CountsOf(files[site + "031359_A.crvdat"]), TenGates(afterStandby));
  const fs::path day = root / "2026" / "03" / "20";
  EXPECT_TRUE(log.Contains("Data file \"" + (day / (site + "030000_A.crvdat")).string() +
                           "\" already exists; the data go to \"" +
                           (day / (site + "031359_A.crvdat")).string() + "\" instead."));
  EXPECT_FALSE(log.Contains("Error creating data files."));
  EXPECT_EQ(States(messages),
            (std::vector<int>{kStateRunning, kStateStandby, kStateRunning, kStateStopped}));
  ExpectCleanEnd();

  // One engineering thread per in-range period, never two at once.
  EXPECT_EQ(EngineeringFiles().size(), 2u);
  const std::string text = log.Text();
  std::vector<std::string> lives;
  const std::regex life("EngineeringDataThread\\(\\) Thread (has been started|is exiting)");
  for (std::sregex_iterator it(text.begin(), text.end(), life), end; it != end; ++it)
    lives.push_back((*it)[1]);
  EXPECT_EQ(lives, (std::vector<std::string>{"has been started", "is exiting", "has been started",
                                             "is exiting"}));
}

// Out of range after the main queue: the post-schedule queue runs once,
// the sky checked before each of its items, then standby.
TEST_F(PhotometerScheduleTest, ThePostScheduleRunsOnceThenStandby) {
  auto project = Project("Hour");
  project->schedule.AddItem("A", 0);
  project->postSchedule.AddItem("B", -1);
  project->postSchedule.AddItem("A", -1);
  host.SetProject(project);
  SetClock(Utc(2, 0, 5));
  InRangeUnless(
      [](const SYSTEMTIME& t) { return t.wMinute > 3 || (t.wMinute == 3 && t.wSecond >= 30); });
  RunUntilStatus("Ephemeris have gone out of range.", 1);
  EXPECT_EQ(Acquired(statusWindow), (std::vector<std::string>{"A", "A", "A", "B", "A"}));
  EXPECT_EQ(LogCount("Starting post-schedule queue."), 1u);
  auto files = DataFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(CountsOf(files.begin()->second), TenGates(4));   // A
  EXPECT_EQ(CountsOf(files.rbegin()->second), TenGates(1));  // B
  ExpectCleanEnd();
}

// A pre-schedule whose last item is skipped (a label the project lacks, a
// start second no editor makes) still hands over to the main queue.
TEST_F(PhotometerScheduleTest, APreScheduleEndingInASkippedItemHandsOver) {
  auto project = Project("Hour");
  project->preSchedule.AddItem("B", -1);
  project->preSchedule.AddItem("GONE", -1);
  project->preSchedule.AddItem("B", 75);
  project->schedule.AddItem("A", -1);
  host.SetProject(project);
  RunUntilStatus(kAcquiring, 4);
  const auto acquired = Acquired(statusWindow);
  ASSERT_GE(acquired.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(acquired.begin(), acquired.begin() + 4),
            (std::vector<std::string>{"B", "A", "A", "A"}));
  EXPECT_EQ(LogCount("Starting schedule queue."), 1u);
  ExpectCleanEnd();
}

// Out of range at the first pass: standby at once, the post-schedule queue
// untouched; a stop during standby ends the run.
TEST_F(PhotometerScheduleTest, StandbyFromTheStartAndAStopThere) {
  auto project = Project("Hour");
  project->schedule.AddItem("A", -1);
  project->postSchedule.AddItem("B", -1);
  host.SetProject(project);
  InRangeUnless([](const SYSTEMTIME&) { return true; });
  ASSERT_TRUE(scheduler.Start(kModePhotometerSchedule, FALSE, FALSE));
  ASSERT_TRUE(WaitStatus("Ephemeris have gone out of range.", 1));
  const int reads = host.skyReads.load();
  ASSERT_TRUE(WaitUntil([&] { return host.skyReads.load() >= reads + 3; }, "no standby polls"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  messages = statusWindow.Take();
  EXPECT_TRUE(Acquired(statusWindow).empty());
  EXPECT_EQ(LogCount("EngineeringDataThread() Thread has been started."), 0u);
  EXPECT_TRUE(log.Contains("CPellorVFScheduleThread::ScheduleThread() Shutter has been closed."));
  EXPECT_TRUE(log.Contains("CPellorVFScheduleThread::ScheduleThread() Powering down PMT cooler."));
  EXPECT_TRUE(trace.Has("instrument.Reset(wait)"));
  EXPECT_EQ(States(messages), (std::vector<int>{kStateRunning, kStateStandby, kStateStopped}));
  EXPECT_TRUE(DataFiles().empty());
  ExpectCleanEnd();
}

namespace {

struct Failure {
  const char* name;
  int model;
  std::function<void(PhotometerInstrument&, CFakeTallyport&, photometry_test::FakeZoomLens::State&,
                     const fs::path& root)>
      arrange;
  const char* error;
  bool photometerKept = false;  // another device failed
};

void PrintTo(const Failure& f, std::ostream* os) {
  *os << f.name;
}

class FailureEnding : public PhotometerScheduleFixture,
                      public ::testing::WithParamInterface<Failure> {
 protected:
  FailureEnding() : PhotometerScheduleFixture(GetParam().model) {}
  void Arrange() { GetParam().arrange(*instrument, *tally, *zoom, root); }
};

}  // namespace

// Each failure ends the run by itself, through the end steps: the error
// line, no counts kept, every thread ended and the counter closed, unless
// the wheel failed: then the photometer stays connected, the wheel alone is
// disconnected.
TEST_P(FailureEnding, EndsTheRunCleanly) {
  auto project = Project("Hour");
  project->schedule.AddItem("A", -1);
  host.SetProject(project);
  Arrange();
  ASSERT_TRUE(scheduler.Start(kModePhotometerSchedule, FALSE, FALSE));
  ASSERT_TRUE(WaitIdle());
  messages = statusWindow.Take();
  EXPECT_TRUE(
      log.Contains(std::string("CPellorVFScheduleThread::ScheduleThread() ") + GetParam().error))
      << log.Text();
  for (const auto& [name, lines] : DataFiles()) ADD_FAILURE() << "kept: " << name;
  ExpectCleanEnd(GetParam().photometerKept);
  EXPECT_FALSE(instrument->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureEnding,
    ::testing::Values(
        Failure{
            "FilterChange", MODEL_PELLOR,
            [](auto& instrument, auto&, auto&, auto&) { instrument.changeFilterResult = false; },
            "Filter change failed.", true},
        Failure{"FieldOfView", MODEL_PELLOR_VF,
                [](auto&, auto&, auto& zoom, auto&) { zoom.failing.insert("MoveToFoV"); },
                "Error setting FoV."},
        Failure{"CounterSetup", MODEL_PELLOR,
                [](auto&, auto& tally, auto&, auto&) { tally.Fail(TallyportFn::Setup, -1); },
                "Error setting up C8855 acquisition."},
        Failure{"DataFiles", MODEL_PELLOR,
                [](auto&, auto&, auto&, const fs::path& root) {
                  // The data folder is a file.
                  fs::create_directories(root.parent_path());
                  testing_support::WriteFile(root, "not a folder");
                },
                "Error creating data files."},
        Failure{"Counting", MODEL_PELLOR,
                [](auto&, auto& tally, auto&, auto&) { tally.Fail(TallyportFn::ReadData, -1); },
                "Error during acquisition."}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop while the engineering thread is inside a query of the instrument:
// the run ends only after that thread has, and only then is the instrument
// disconnected.
TEST_F(PhotometerScheduleTest, TheEngineeringThreadEndsBeforeTheDisconnect) {
  auto project = Project("Hour");
  project->schedule.AddItem("A", 0);
  host.SetProject(project);
  SetClock(Utc(2, 0, 5));
  ASSERT_TRUE(scheduler.Start(kModePhotometerSchedule, FALSE, FALSE));
  // The schedule waits for its first item; its own queries are done.
  ASSERT_TRUE(WaitStatus(kWaiting, 1));
  instrument->Hold();
  ASSERT_TRUE(WaitUntil([&] { return instrument->inQuery.load() == 1; }, "no engineering query"));
  scheduler.Stop(nullptr);
  // A run that did not wait for the engineering thread would be over by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  trace.Add("released");
  instrument->Release();
  ASSERT_TRUE(WaitIdle());
  messages = statusWindow.Take();
  const auto calls = trace.Calls();
  const auto released = std::find(calls.begin(), calls.end(), "released");
  const auto disconnect = std::find(calls.begin(), calls.end(), "instrument.Disconnect");
  ASSERT_NE(disconnect, calls.end());
  EXPECT_LT(released, disconnect);
  ExpectCleanEnd();
}

// A save period the mode does not know ("hour" in another case) is warned
// of at every renewal and taken as hourly.
TEST_F(PhotometerScheduleTest, AnUnknownSavePeriodIsHourly) {
  auto project = Project("hour");
  project->schedule.AddItem("A", 30);
  host.SetProject(project);
  SetClock(Utc(2, 58, 0));
  // A at 02:59:29.9 (the first set), 03:00:29.9 (the hour's set), then the
  // stop in the wait for 03:01:29.9.
  RunUntilStatus(kWaiting, 3);
  auto files = DataFiles();
  std::vector<std::string> names;
  for (const auto& [name, lines] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"SITE_20260320_025929_A.crvdat",
                                             "SITE_20260320_030000_A.crvdat"}));
  EXPECT_EQ(LogCount("CPellorVFScheduleThread::ScheduleThread() Data Save Period is not a valid "
                     "option (hour), using hourly instead"),
            2u);
  ExpectCleanEnd();
}

// A schedule queue with no item the run can count would idle for good with
// the cooler and the high voltage on: the run ends at once and says why.
TEST_F(PhotometerScheduleTest, AQueueWithNothingToCountEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void(SCHEDULER_PROJECT&)> arrange;
    const char* why;
  } cases[] = {
      {"an empty queue", [](SCHEDULER_PROJECT& p) { p.preSchedule.AddItem("A", -1); },
       "The schedule queue is empty; the run ends."},
      {"an empty filter list",
       [](SCHEDULER_PROJECT& p) {
         p.schedule.AddItem("A", -1);
         p.filters.RemoveAllFilters();
       },
       "The schedule queue has no item that can be acquired; the run ends."},
      {"labels the project lacks, start seconds no editor makes",
       [](SCHEDULER_PROJECT& p) {
         p.schedule.AddItem("GONE", -1);
         p.schedule.AddItem("A", 75);
       },
       "The schedule queue has no item that can be acquired; the run ends."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = Project("Hour");
    c.arrange(*project);
    host.SetProject(project);
    const size_t logged = log.Text().size();
    ASSERT_TRUE(scheduler.Start(kModePhotometerSchedule, FALSE, FALSE));
    ASSERT_TRUE(WaitIdle()) << "the run went on without a stop";
    messages = statusWindow.Take();
    const std::string lines = log.Text().substr(logged);
    EXPECT_NE(lines.find(std::string("[ERROR] CPellorVFScheduleThread::ScheduleThread() ") + c.why),
              std::string::npos)
        << lines;
    const auto texts = statusWindow.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(c.why) + "\n"), texts.end());
    EXPECT_TRUE(Acquired(statusWindow).empty());
    EXPECT_EQ(lines.find("Powering up PMT cooler."), std::string::npos);
    ExpectCleanEnd();
  }
}
