// The engineering data thread alone: its rows and their missing values, a
// file that exists already, and its ends: Stop waits for the thread, and a
// new start ends the running thread first.
#include <gtest/gtest.h>

#include "PhotometerScheduleKit.h"
#include "scheduler/schedule/EngineeringDataFile.h"

using namespace scheduler_test;

namespace {

class EngineeringDataThreadTest : public ::testing::Test {
 protected:
  EngineeringDataThreadTest() { fast.clock().SetUtc(SystemTimeToUtcTime(Utc(1, 30, 0))); }
  // A test that failed while it held the instrument lets go first: Stop
  // waits for the query in progress.
  ~EngineeringDataThreadTest() override {
    instrument->Release();
    thread.Stop();
  }

  ENGINEERING_THREAD_SETUP Setup(const fs::path& folder) {
    ENGINEERING_THREAD_SETUP s;
    s.rootPath = folder.string();
    s.instrument = instrument;
    s.log = log.log;
    s.sky = [] { return SCHEDULER_SKY{-18.25, 3.5, 42.25}; };
    return s;
  }
  // The rows written so far to the only file of the folder.
  std::vector<std::string> Rows(const fs::path& folder) {
    std::vector<std::string> rows;
    if (!fs::exists(folder)) return rows;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string bytes = testing_support::ReadFile(e.path());
      size_t at = bytes.find("[DATA]\r\n");
      if (at == std::string::npos) return rows;
      for (at += 8; at < bytes.size();) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) break;
        rows.push_back(bytes.substr(at, end - at));
        at = end + 2;
      }
    }
    return rows;
  }
  static std::string Values(const std::string& row) { return row.substr(row.find(',')); }
  template <typename Pred>
  static ::testing::AssertionResult WaitUntil(Pred pred, const char* what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionFailure() << what;
  }

  testing_support::TempDir dir;
  testing_support::FastClockScope fast{1000.0};
  TestLog log;
  Trace trace;
  std::shared_ptr<PhotometerInstrument> instrument =
      std::make_shared<PhotometerInstrument>(trace, MODEL_PELLOR, true, true);
  CEngineeringDataThread thread;
};

}  // namespace

// Which values a row holds: the instrument's answers, "N/A" for what it
// lacks, -999.90 until a temperature was read, the last value after a
// failed query.
TEST_F(EngineeringDataThreadTest, RowsAndMissingValues) {
  struct Case {
    bool wheel, tempController, temperatureOk;
    const char* values;
  } cases[] = {
      {true, true, true, ",-21.50,-18.250,3.500,42.2,CLOSED,DARK"},
      {true, true, false, ",-999.90,-18.250,3.500,42.2,CLOSED,DARK"},
      {true, false, true, ",N/A,-18.250,3.500,42.2,CLOSED,DARK"},
      // A single-filter Pellor with no shutter controller.
      {false, true, true, ",-21.50,-18.250,3.500,42.2,N/A,N/A"},
  };
  int n = 0;
  for (const auto& c : cases) {
    instrument =
        std::make_shared<PhotometerInstrument>(trace, MODEL_PELLOR, c.wheel, c.tempController);
    if (!c.wheel) {
      _INSTRUMENT_SETTINGS s = instrument->GetInstrumentSettings();
      s.ShutterControllerVersion = SC_NONE;
      instrument->SetInstrumentSettings(s);
    }
    instrument->temperatureResult = c.temperatureOk;
    const fs::path folder = dir / ("case" + std::to_string(n++));
    ASSERT_TRUE(thread.Start(Setup(folder)));
    ASSERT_TRUE(WaitUntil([&] { return Rows(folder).size() >= 2; }, "no second row"));
    thread.Stop();
    for (const auto& row : Rows(folder)) EXPECT_EQ(Values(row), c.values) << folder;
  }
  EXPECT_TRUE(
      log.Contains("CPellorVFScheduleThread::EngineeringDataThread() Error getting current filter "
                   "temperature."));

  // A value read once stays when a later query fails.
  const fs::path folder = dir / "kept";
  instrument->temperatureResult = true;
  ASSERT_TRUE(thread.Start(Setup(folder)));
  ASSERT_TRUE(WaitUntil([&] { return Rows(folder).size() >= 1; }, "no first row"));
  instrument->temperature = -5.0;
  instrument->temperatureResult = false;
  const size_t before = Rows(folder).size();
  ASSERT_TRUE(WaitUntil([&] { return Rows(folder).size() >= before + 2; }, "no later rows"));
  thread.Stop();
  EXPECT_EQ(Values(Rows(folder).back()).substr(0, 8), ",-21.50,");
}

// A file of the name exists: it stays as it was and the thread ends.
TEST_F(EngineeringDataThreadTest, AnExistingFileIsLeftAlone) {
  // The clock stands still: the thread's start, however late on a loaded
  // machine, falls in the seconds whose names are taken.
  testing_support::FastClockScope still(testing_support::kClockStandsStill,
                                        platform::GetClock().UtcNow());
  const fs::path folder = dir / "taken";
  fs::create_directories(folder);
  const SYSTEMTIME now = GetUtcSystemTime();
  std::vector<fs::path> taken;
  for (uint32_t s = 0; s < 30; ++s) {  // the seconds the start may fall in
    taken.push_back(folder / CEngineeringDataFile::FileName(AddSeconds(now, s)));
    testing_support::WriteFile(taken.back(), "someone's");
  }
  ASSERT_TRUE(thread.Start(Setup(folder)));
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }, "the thread did not end"));
  thread.Stop();
  for (const auto& p : taken) EXPECT_EQ(testing_support::ReadFile(p), "someone's");
  EXPECT_TRUE(
      log.Contains("CPellorVFScheduleThread::EngineeringDataThread() Error creating engineering "
                   "file with name \""));
  EXPECT_TRUE(log.Contains("CPellorVFScheduleThread::EngineeringDataThread() Thread is exiting."));
}

// Stop returns only once the thread has ended, even when it is inside a
// query of the instrument.
TEST_F(EngineeringDataThreadTest, StopWaitsForAQueryInProgress) {
  instrument->Hold();
  ASSERT_TRUE(thread.Start(Setup(dir / "held")));
  ASSERT_TRUE(WaitUntil([&] { return instrument->inQuery.load() == 1; }, "no query"));
  std::thread stopper([&] {
    thread.Stop();
    trace.Add("stopped");
  });
  // A stop that did not wait would be done long before this.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  trace.Add("released");
  instrument->Release();
  stopper.join();
  EXPECT_EQ(trace.Of("released").size(), 1u);
  const auto calls = trace.Calls();
  EXPECT_EQ(calls.back(), "stopped");
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(instrument->inQuery.load(), 0);
}

// A new start ends the running thread first: its file gets no row after
// the new thread began.
TEST_F(EngineeringDataThreadTest, NeverTwoAtOnce) {
  const fs::path first = dir / "first", second = dir / "second";
  ASSERT_TRUE(thread.Start(Setup(first)));
  ASSERT_TRUE(WaitUntil([&] { return Rows(first).size() >= 2; }, "no rows in the first file"));
  ASSERT_TRUE(thread.Start(Setup(second)));
  const std::string exiting = "CPellorVFScheduleThread::EngineeringDataThread() Thread is exiting.";
  const std::string text = log.Text();
  size_t exits = 0;
  for (size_t at = text.find(exiting); at != std::string::npos; at = text.find(exiting, at + 1))
    ++exits;
  EXPECT_EQ(exits, 1u);
  const size_t rows = Rows(first).size();
  ASSERT_TRUE(WaitUntil([&] { return Rows(second).size() >= 3; }, "no rows in the second file"));
  EXPECT_EQ(Rows(first).size(), rows);
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
}
