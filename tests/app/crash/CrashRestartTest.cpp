// When a restart after a crash waits: the decision over crash histories, the
// history kept between crashes, and the wait itself, on a fake clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/crash/CrashRestarts.h"
#include "support/LockHolder.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using crash::CrashRecord;
using crash::RestartDecision;

const platform::UtcTime kT0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 27} + 3h;

// A history of uptimes, one crash a day apart.
std::vector<CrashRecord> History(std::initializer_list<std::chrono::milliseconds> uptimes) {
  std::vector<CrashRecord> h;
  int day = 0;
  for (auto u : uptimes) h.push_back({kT0 + 24h * day++, u});
  return h;
}

struct DecisionCase {
  const char* what;
  std::vector<CrashRecord> history;
  std::chrono::seconds delay;
  int quick;
};

TEST(CrashRestart, DelayGrowsWithQuickCrashesInARowAndALongRunClearsIt) {
  constexpr auto q = std::chrono::milliseconds(1000);  // a crash 1 s after the start
  constexpr auto run = std::chrono::milliseconds(std::chrono::hours(5));
  const DecisionCase cases[] = {
      {"no history", {}, 0s, 0},
      {"after a long run", History({run}), 0s, 0},
      {"first quick crash", History({q}), 1min, 1},
      {"quick at exactly 60 s", History({60s}), 1min, 1},
      {"just over 60 s is a long run", History({60001ms}), 0s, 0},
      {"second in a row", History({q, q}), 5min, 2},
      {"third in a row", History({q, q, q}), 15min, 3},
      {"fourth in a row", History({q, q, q, q}), 1h, 4},
      {"eighth in a row", History({q, q, q, q, q, q, q, q}), 1h, 8},
      {"long run after quick ones", History({q, q, q, run}), 0s, 0},
      {"quick after a long run starts over", History({q, q, q, run, q}), 1min, 1},
      {"two after a long run", History({run, q, q}), 5min, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestartDecision d = crash::DecideRestart(c.history);
    EXPECT_EQ(d.delay, c.delay);
    EXPECT_EQ(d.quickCrashes, c.quick);
  }
}

// Eight crashes, each 1 s after its start, on a clock that moves on by each
// delay as the restart waits it out, then a long run and a quick crash.
TEST(CrashRestart, CrashLoopOnAFakeClockWaitsLongerEachTimeUntilALongRun) {
  testing_support::TempDir dir;
  const fs::path file = dir / crash::kRestartHistoryFile;
  platform::FastClock clock(testing_support::kClockStandsStill, kT0);
  const std::vector<std::chrono::seconds> expected = {1min, 5min, 15min, 1h, 1h, 1h, 1h, 1h};
  std::vector<std::chrono::seconds> delays;
  std::vector<std::string> texts;
  for (size_t i = 0; i < expected.size(); ++i) {
    clock.Advance(1s + 123456ns);  // started, runs 1 s, crashes
    CrashRecord crash{clock.UtcNow(), 1s};
    std::string error;
    RestartDecision d = crash::RecordCrash(file, crash, error);
    EXPECT_EQ(error, "");
    // The waiting reporter knows its crash again in the file.
    CrashRecord last;
    ASSERT_TRUE(crash::LastRecordedCrash(file, last));
    EXPECT_EQ(last, crash);
    delays.push_back(d.delay);
    texts.push_back(crash::RestartDelayText(crash, d));
    clock.Advance(d.delay);
  }
  EXPECT_EQ(delays, expected);
  EXPECT_EQ(texts[0],
            "Corvane crashed 1 s after its start, the 1st crash in a row within 60 s of a "
            "start: the restart waits 1 minute, until 2026-12-27T03:01:01Z.");
  EXPECT_EQ(texts[1],
            "Corvane crashed 1 s after its start, the 2nd crash in a row within 60 s of a "
            "start: the restart waits 5 minutes, until 2026-12-27T03:06:02Z.");
  EXPECT_NE(texts[2].find("the 3rd crash in a row"), std::string::npos) << texts[2];
  EXPECT_NE(
      texts[7].find("the 8th crash in a row within 60 s of a start: the restart waits 1 hour"),
      std::string::npos)
      << texts[7];
  EXPECT_EQ(crash::ParseCrashHistory(testing_support::ReadFile(file)).size(), 8u);

  // A long run: the restart is at once, and the history starts over.
  clock.Advance(6h);
  std::string error;
  EXPECT_EQ(crash::RecordCrash(file, {clock.UtcNow(), 6h}, error).delay, 0s);
  EXPECT_EQ(crash::ParseCrashHistory(testing_support::ReadFile(file)).size(), 1u);
  clock.Advance(2s);
  EXPECT_EQ(crash::RecordCrash(file, {clock.UtcNow(), 2s}, error).delay, 1min);

  // A history that cannot be read counts as none.
  testing_support::WriteFile(file, "garbage\n\x01\x02\n");
  EXPECT_EQ(crash::RecordCrash(file, {clock.UtcNow(), 2s}, error).delay, 1min);
  // One that cannot be written still decides, and says why.
  const fs::path unwritable = dir / "missing" / crash::kRestartHistoryFile;
  EXPECT_EQ(crash::RecordCrash(unwritable, {clock.UtcNow(), 2s}, error).delay, 1min);
  EXPECT_NE(error.find(unwritable.string()), std::string::npos) << error;
}

TEST(CrashRestart, HistoryFileKeepsWhatTheDecisionNeeds) {
  const auto h = History({3s, 5h, 1s, 59999ms});
  const std::string text = crash::FormatCrashHistory(h);
  EXPECT_EQ(text.substr(0, 30), "2026-12-27T03:00:00.000Z\t3000\n");
  EXPECT_EQ(crash::ParseCrashHistory(text), h);
  EXPECT_EQ(crash::ParseCrashHistory("2026-12-27T03:00:00.000Z\t12\nno tab\n"
                                     "2026-12-27T03:00:00Z\t5\n2026-12-27T03:00:00.000Z\t-5\n"
                                     "2026-12-27T03:00:00.000Z\t\n"),
            History({12ms}));
  EXPECT_EQ(crash::KeptHistory(h), (std::vector<CrashRecord>{h[2], h[3]}));
  EXPECT_TRUE(crash::KeptHistory(History({1s, 2h})).empty());
  std::vector<CrashRecord> many(40, CrashRecord{kT0, 1s});
  EXPECT_EQ(crash::KeptHistory(many).size(), 16u);
  EXPECT_EQ(crash::DecideRestart(crash::KeptHistory(many)).delay, 1h);
}

TEST(CrashRestart, WaitRunsOnTheClockAndStandsDownWhenAsked) {
  // An hour of clock time in a few real milliseconds.
  testing_support::FastClockScope fast(1e5);
  platform::Clock& clock = platform::GetClock();
  platform::SteadyTime start = clock.SteadyNow();
  int asked = 0;
  EXPECT_TRUE(crash::WaitOutRestartDelay(clock, 1h, [&] {
    ++asked;
    return false;
  }));
  EXPECT_GE(clock.SteadyNow() - start, 1h);
  EXPECT_GT(asked, 60);  // asked about once a second of clock time

  start = clock.SteadyNow();
  EXPECT_FALSE(
      crash::WaitOutRestartDelay(clock, 1h, [&] { return clock.SteadyNow() - start >= 10min; }));
  EXPECT_GE(clock.SteadyNow() - start, 10min);
  EXPECT_LT(clock.SteadyNow() - start, 1h);
  // Asked before the first step: a stand-down at once waits nothing.
  start = clock.SteadyNow();
  EXPECT_FALSE(crash::WaitOutRestartDelay(clock, 1h, [] { return true; }));
  EXPECT_LT(clock.SteadyNow() - start, 10min);
}

// This instance is its settings store: a program that runs from the same
// executable on another store (or another user's) does not count, nor does
// the crashed program while it goes.
TEST(CrashRestart, InstanceIsRunningLooksForItsSettingsStore) {
  testing_support::TempDir dir;
  const fs::path ours = dir / "ours" / "settings.xml";
  const fs::path other = dir / "other" / "settings.xml";
  EXPECT_FALSE(crash::InstanceIsRunning(ours, 0)) << "nothing runs";
  testing_support::LockHoldingProcess corvane(platform::RunningLockPath(ours),
                                              platform::FileLock::Kind::Exclusive);
  ASSERT_TRUE(corvane.Holds());
  const struct {
    const char* what;
    fs::path store;
    pid_t crashed;
    bool running;
  } cases[] = {
      {"a Corvane of this store", ours, 0, true},
      {"the crashed program itself, on its way out", ours, corvane.Pid(), false},
      {"a Corvane of another store, from the same executable", other, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(crash::InstanceIsRunning(c.store, c.crashed), c.running) << c.what;
}

TEST(CrashRestart, DelaysAreDescribedInWords) {
  EXPECT_EQ(crash::DescribeDelay(1min), "1 minute");
  EXPECT_EQ(crash::DescribeDelay(15min), "15 minutes");
  EXPECT_EQ(crash::DescribeDelay(1h), "1 hour");
  EXPECT_EQ(crash::DescribeDelay(2h), "2 hours");
  EXPECT_EQ(crash::DescribeDelay(90s), "90 s");
}

}  // namespace
