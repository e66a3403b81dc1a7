/*
 * Runs the calibration jobs on real files in a temporary folder and checks their exact text,
 * progress and completion reports as well as their results. Bench writes run files and the
 * configurations they list, and RecordingSink keeps what a job reports. Cases without a cancel run
 * the job on the test's own thread through RunHere. The cancel cases use a CCalibrationJobThread
 * and a Gate that holds the job at a chosen text, in the order arm, start, wait, cancel, open,
 * join. The last tests cover the hand-over of records, the record families and the joined path
 * string.
 */
#include "photometry/calibration/CalibrationJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalibrationTestKit.h"
#include "support/TestSupport.h"

namespace {

using namespace calibration_test;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Records the report as the log box would show it: a line break is "\n".
class RecordingSink : public ICalibrationJobSink {
 public:
  // A unique_lock rather than a lock_guard, because the hook receives it and may release it while
  // it blocks. The text is stored before the hook runs, so Text() already includes the text at
  // which the job is held.
  void AppendText(const std::string& text, bool lineBreak) override {
    std::unique_lock lock(m_lock);
    m_text += text + (lineBreak ? "\n" : "");
    ++m_texts;
    if (hook) hook(text, lock);
  }
  void SetProgress(int percent) override {
    std::lock_guard lock(m_lock);
    m_progress.push_back(percent);
  }
  void Done(bool success) override {
    std::lock_guard lock(m_lock);
    m_done.push_back(success);
  }
  std::string Text() {
    std::lock_guard lock(m_lock);
    return m_text;
  }
  std::vector<int> Progress() {
    std::lock_guard lock(m_lock);
    return m_progress;
  }
  // A list rather than a flag, so a test can tell a job that reported failure, {false}, from one
  // that never called Done, {}.
  std::vector<bool> DoneReports() {
    std::lock_guard lock(m_lock);
    return m_done;
  }
  // Runs on the job's thread after each text, with the sink's lock held.
  std::function<void(const std::string&, std::unique_lock<std::mutex>&)> hook;

 private:
  std::mutex m_lock;
  std::string m_text;
  int m_texts = 0;
  std::vector<int> m_progress;
  std::vector<bool> m_done;
};

// A bench folder: run files beside a "configs" folder of configurations.
struct Bench {
  TempDir dir;
  std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>();

  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // A run file listing `entries`, with the root written as Windows would.
  std::string RunFile(const std::string& name, const std::vector<std::string>& entries,
                      const std::string& deviceType = "Pellor Photometer",
                      const std::string& powerdown = "false",
                      const std::string& root = ".\\configs\\") {
    // Only the root is quoted. With the default root, the entry f1.cal has to resolve to
    // configs/f1.cal beside the run file, although the root is written with backslashes.
    std::string text = "; bench run\r\nroot = '" + root +
                       "'\r\nabsout_subdir = abs\r\npowerdown_postcalib = " + powerdown +
                       "\r\ndevice_type = " + deviceType + "\r\n";
    for (const auto& e : entries) text += e + "\r\n";
    WriteFile(dir / name, text);
    return Path(name);
  }
  std::string Config(const std::string& name, const std::string& text) {
    fs::create_directories(dir / "configs");
    WriteFile(dir / "configs" / name, text);
    return (dir / "configs" / name).string();
  }
  std::string GoodPhotometer(const std::string& name) {
    return Config(name, CalText(kPhotometerKeys));
  }
  // Differs from GoodPhotometer in filter_label alone, so a job that rejects the file can only be
  // objecting to F999.
  std::string BadPhotometer(const std::string& name) {
    return Config(name, CalText(kPhotometerKeys, {{"filter_label", "F999"}}));
  }
  std::vector<fs::path> MappingLogs() const {
    std::vector<fs::path> logs;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.path().filename().string().find("_CrvCal_Mapping.log") != std::string::npos)
        logs.push_back(e.path());
    return logs;
  }
};

// Runs a job to its end on this thread.
template <typename Job>
void RunHere(Job& job, RecordingSink& sink) {
  std::stop_source never;
  job.Run(sink, never.get_token());
}

// ---- the check ------------------------------------------------------------

TEST(RunFileChecker, ReportsEveryRunFileAndAcceptsOnlyCleanOnes) {
  // One checker gets a run file without a root, a good one, one with a bad configuration among
  // three, and a path that does not exist. A failure in one must not end the check of the next.
  Bench b;
  b.GoodPhotometer("f1.cal");
  b.BadPhotometer("f2.cal");
  b.GoodPhotometer("f3.cal");
  WriteFile(b.dir / "noroot.calcfg", "absout_subdir = abs\r\nf1.cal\r\n");
  const std::string noRoot = b.Path("noroot.calcfg");
  const std::string good = b.RunFile("good.calcfg", {"f1.cal", "f3.cal"});
  const std::string mixed = b.RunFile("mixed.calcfg", {"f1.cal", "f2.cal", "f3.cal"});
  const std::string missing = b.Path("missing.calcfg");
  const std::string configs = (b.dir / "configs").string() + "/";

  CRunFileChecker checker({noRoot, good, mixed, missing}, b.context);
  RecordingSink sink;
  RunHere(checker, sink);

  EXPECT_EQ(sink.Text(), "Opening calibration configuration file:\n\t" + noRoot +
                             "\nERROR: Key \"root\" not found.\n"
                             // Notes travel with the failure.
                             "ERROR: Key \"powerdown_postcalib\" not found.\n"
                             "ERROR: Key \"device_type\" not found.\n"
                             "Opening calibration configuration file:\n\t" +
                             good +
                             "\nINFO: Root path defined as:\n\t.\\configs\\\n"
                             "INFO: 2 calibration files specified\n"
                             "PARSING: " +
                             configs + "f1.cal\n\tSUCCESS.\nPARSING: " + configs +
                             "f3.cal\n\tSUCCESS.\n"
                             "Opening calibration configuration file:\n\t" +
                             mixed +
                             "\nINFO: Root path defined as:\n\t.\\configs\\\n"
                             "INFO: 3 calibration files specified\n"
                             "PARSING: " +
                             configs + "f1.cal\n\tSUCCESS.\nPARSING: " + configs +
                             "f2.cal\n\tERROR: Invalid filter_label detected! (\"F999\")\n"
                             "PARSING: " +
                             configs + "f3.cal\n\tSUCCESS.\n" +
                             "Opening calibration configuration file:\n\t" + missing +
                             "\nERROR: Error opening calibration configuration file!\n");
  // Acceptance is by whole run file: mixed.calcfg is left out although two of its three
  // configurations pass.
  EXPECT_EQ(checker.Accepted(), std::vector<std::string>{good});
  // One Done covers all four run files. The progress below is sent as each configuration begins:
  // good.calcfg starts at 25 and its second configuration at 37.5, shown as 38, then mixed.calcfg
  // gives 50, 58 and 67. The two run files that could not be used add no entry.
  EXPECT_EQ(sink.DoneReports(), std::vector<bool>{false});
  // 4 run files: 25 per run file, shared by its configurations.
  EXPECT_EQ(sink.Progress(), (std::vector<int>{25, 38, 50, 58, 67}));
}

TEST(RunFileChecker, EdgeCases) {
  Bench b;
  b.GoodPhotometer("f1.cal");
  struct Case {
    const char* name;
    std::vector<std::string> runFiles;
    std::vector<bool> done;
    // Needed beside `done`: the first two cases both pass, and only this count shows that a run
    // file listing nothing is accepted.
    size_t accepted;
  };
  const std::string none = b.RunFile("none.calcfg", {});
  const std::string model0 = b.RunFile("model0.calcfg", {"f1.cal"}, "");
  const Case cases[] = {
      {"nothing to check passes at once", {}, {true}, 0},
      {"a run file listing nothing passes", {none}, {true}, 1},
      // No calibrate mode reads a run without an instrument model.
      {"a run file without a device type fails", {model0}, {false}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRunFileChecker checker(c.runFiles, b.context);
    RecordingSink sink;
    RunHere(checker, sink);
    EXPECT_EQ(sink.DoneReports(), c.done);
    EXPECT_EQ(checker.Accepted().size(), c.accepted);
  }
}

// Blocks the job in the sink at the `n`th text equal to `at` until the test
// lets it go, so the test can cancel while the job is in the middle.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  // The job sets `reached` and the test sets `open`, both under `lock`. Because the waits test
  // these flags, a notification sent before the other side began to wait is not lost.
  bool reached = false, open = false;
  int seen = 0;

  // Call this before the job starts, because the hook is assigned without the sink's lock. The
  // hook points back to this gate, so the gate must outlive the job's use of the sink.
  void Arm(RecordingSink& sink, const std::string& at, int n) {
    sink.hook = [this, at, n](const std::string& text, std::unique_lock<std::mutex>& sinkLock) {
      // `seen` advances on matching texts alone. With n = 2 the first match returns with `seen` at
      // 1, the second goes on to block, and later ones pass because `seen` is then beyond n.
      if (text != at || ++seen != n) return;
      // The sink is released before blocking; otherwise the test's call to Text() would wait for a
      // job that is itself waiting for the test.
      sinkLock.unlock();
      std::unique_lock g(lock);
      reached = true;
      cv.notify_all();
      // Bounded: a test that never opens the gate fails below.
      cv.wait_for(g, std::chrono::seconds(10), [this] { return open; });
      // The gate's lock is dropped before the sink's is taken again, so this thread never waits
      // for one while holding the other, and AppendText gets its lock back held.
      g.unlock();
      sinkLock.lock();
    };
  }
  bool WaitReached() {
    std::unique_lock g(lock);
    return cv.wait_for(g, std::chrono::seconds(10), [this] { return reached; });
  }
  void Open() {
    std::lock_guard g(lock);
    open = true;
    cv.notify_all();
  }
};

// Joins the job, failing (not hanging) when it does not end.
void JoinBounded(CCalibrationJobThread& thread, std::atomic<bool>& ended) {
  // Polls up to 1000 times at 10 ms, about ten seconds. The job sets `ended` after Run returns, so
  // Join is reached only once the job's work is over.
  for (int i = 0; i < 1000 && !ended.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A failed assertion leaves this helper alone and skips Join; the calling test still goes on to
  // its own checks.
  ASSERT_TRUE(ended.load()) << "the job did not end after its cancel";
  thread.Join();
}

TEST(RunFileChecker, CancelStopsTheReportAndKeepsWhatPassedSoFar) {
  Bench b;
  b.GoodPhotometer("f1.cal");
  const std::string first = b.RunFile("first.calcfg", {"f1.cal"});
  // The same configuration is listed twice so that work remains in this run file after the gate.
  // Otherwise the test could not show that a cancel takes effect between two configurations.
  const std::string second = b.RunFile("second.calcfg", {"f1.cal", "f1.cal"});
  const std::string third = b.RunFile("third.calcfg", {"f1.cal"});
  CRunFileChecker checker({first, second, third}, b.context);
  RecordingSink sink;
  Gate gate;
  gate.Arm(sink, "\tSUCCESS.", 2);  // the first configuration of the second run file
  // Declared before the thread, like the checker, sink and gate, because the job uses them and
  // locals are destroyed in reverse order.
  std::atomic<bool> ended{false};
  CCalibrationJobThread thread;
  ASSERT_TRUE(thread.Start([&](std::stop_token stop) {
    checker.Run(sink, stop);
    ended = true;
  }));
  ASSERT_TRUE(gate.WaitReached()) << "the check never reached the second run file";
  // Taken while the job is held, so it ends with the second SUCCESS line, and anything reported
  // after the cancel shows as a difference.
  const std::string before = sink.Text();
  thread.Cancel();
  gate.Open();
  JoinBounded(thread, ended);
  EXPECT_EQ(sink.Text(), before);
  EXPECT_TRUE(sink.DoneReports().empty());
  // `first` was finished before the cancel and stays accepted; `second` had passed one of its two
  // configurations and does not count.
  EXPECT_EQ(checker.Accepted(), std::vector<std::string>{first});
}

// ---- the start ------------------------------------------------------------

std::unique_ptr<CCalibrationStarter> Starter(Bench& b, const std::vector<std::string>& runFiles,
                                             int configuredModel = MODEL_PELLOR) {
  // The starter takes its run files as one string joined with semicolons. The default instrument
  // agrees with the default device type in Bench::RunFile, so tests that are not about models need
  // to name neither.
  return std::make_unique<CCalibrationStarter>(JoinInputFilePath(runFiles), configuredModel,
                                               b.context);
}

TEST(CalibrationStarter, ReadsEveryConfigurationAndWritesTheMappingLog) {
  Bench b;
  b.GoodPhotometer("f1.cal");
  b.GoodPhotometer("f2.cal");
  b.GoodPhotometer("f3.cal");
  const std::string run = b.RunFile("bench.calcfg", {"f1.cal", "f2.cal", "f3.cal"});
  const std::string configs = (b.dir / "configs").string() + "/";
  auto starter = Starter(b, {run});
  RecordingSink sink;
  RunHere(*starter, sink);

  std::string expected =
      "Opening calibration config file 1 of 1 ... Success.\n"
      "Parsing calibration config file ... Success.\n"
      "    3 calibration config files specified:\n\n";
  for (const char* f : {"f1.cal", "f2.cal", "f3.cal"}) expected += "        " + configs + f + "\n";
  for (const char* f : {"f1.cal", "f2.cal", "f3.cal"})
    expected += "Opening \"" + configs + f + "\" ... Success.\n    Parsing ... Success.\n";
  expected += "Success.\nNo errors detected. Starting scheduler ...";
  EXPECT_EQ(sink.Text(), expected);
  // The run file phase ends at 20, and the next 75 points are shared by the configurations: three
  // get 25 each, giving 45, 70 and 95 before the final 100.
  EXPECT_EQ(sink.Progress(), (std::vector<int>{0, 5, 20, 45, 70, 95, 100}));
  EXPECT_EQ(sink.DoneReports(), std::vector<bool>{true});

  auto& r = starter->Result();
  ASSERT_TRUE(r.Success);
  ASSERT_EQ(r.Records.size(), 3u);
  for (const auto& record : r.Records) {
    const auto* p = AsPhotometerRecord(record.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->InstrumentType, kCalRecordPellor);
    EXPECT_EQ(p->RunFilePath, run);
    EXPECT_EQ(AsCameraRecord(record.get()), nullptr);
  }
  // Records keep the order of the run file, so index 1 is f2.cal. The cast relies on the loop
  // above, which found each record to be a photometer record.
  EXPECT_EQ(static_cast<const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT*>(r.Records[1].get())->Name, "f2");
  auto logs = b.MappingLogs();
  // Stops the test when there is no log, since the next lines index into the list. The log belongs
  // beside the run file, not in configs.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].parent_path(), b.dir.path());
  EXPECT_EQ(ReadFile(logs[0]),
            "1\tbench.calcfg\tf1.cal\r\n2\tbench.calcfg\tf2.cal\r\n3\tbench.calcfg\tf3.cal\r\n");
  EXPECT_TRUE(r.MappingLogWritten);
  EXPECT_EQ(r.MappingLog.Result, calibration_outputs::WriteResult::Written);
}

TEST(CalibrationStarter, AFailedConfigurationKeepsEveryRecordBack) {
  Bench b;
  b.GoodPhotometer("f1.cal");
  b.BadPhotometer("f2.cal");
  b.GoodPhotometer("f3.cal");
  // Two different failures, a bad value and an absent file, with a good configuration between
  // them. The start has to carry on after the first and report both in one pass.
  const std::string run = b.RunFile("bench.calcfg", {"f1.cal", "f2.cal", "f3.cal", "gone.cal"});
  const std::string configs = (b.dir / "configs").string() + "/";
  auto starter = Starter(b, {run});
  RecordingSink sink;
  RunHere(*starter, sink);
  const std::string text = sink.Text();
  const std::string tail =
      "Opening \"" + configs + "f2.cal\" ... Success.\n    Parsing ... Error.\n" +
      "        Invalid filter_label detected! (\"F999\")\n" + "Opening \"" + configs +
      "f3.cal\" ... Success.\n    Parsing ... Success.\n" + "Opening \"" + configs +
      "gone.cal\" ... Error.\n" + "One or more errors encountered. See above for details.\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_FALSE(starter->Result().Success);
  EXPECT_TRUE(starter->Result().Records.empty());
  // The checker reports Done(false), but a failed start makes no Done call at all; its failure
  // shows in the text and in Result().
  EXPECT_TRUE(sink.DoneReports().empty());
  EXPECT_TRUE(b.MappingLogs().empty());
}

TEST(CalibrationStarter, RunFilesMustAgreeWithEachOtherAndWithTheInstrument) {
  Bench b;
  b.GoodPhotometer("f1.cal");
  WriteFile(b.dir / "configs" / "i1.cal", CalText(kImagerKeys));
  const std::string pellor = b.RunFile("pellor.calcfg", {"f1.cal"});
  const std::string halden = b.RunFile("halden.calcfg", {"i1.cal"}, "Halden Imager");
  struct Case {
    const char* name;
    std::vector<std::string> runFiles;
    // The run and the instrument need only belong to the same family: halden starts on MODEL_ORRIN
    // and pellor on MODEL_PELLOR_VF, while a pellor run on MODEL_KESTLE or MODEL_UNKNOWN is
    // refused.
    int configured;
    std::string line;  // "" when the start succeeds
  } cases[] = {
      {"two models",
       {pellor, halden},
       MODEL_PELLOR,
       "    INST_MODEL specified (halden) does not match INST_MODEL in other config files "
       "(pellor).\n"},
      {"camera run, photometer configured",
       {halden},
       MODEL_PELLOR_VF,
       "    INST_MODEL specified (halden) does not match the instrument configured "
       "(pellor-vf).\n"},
      {"photometer run, camera configured",
       {pellor},
       MODEL_KESTLE,
       "    INST_MODEL specified (pellor) does not match the instrument configured (kestle).\n"},
      {"photometer run, no instrument",
       {pellor},
       MODEL_UNKNOWN,
       "    INST_MODEL specified (pellor) does not match the instrument configured (unknown).\n"},
      {"camera run on another camera instrument", {halden}, MODEL_ORRIN, ""},
      {"photometer run on the other photometer", {pellor}, MODEL_PELLOR_VF, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto starter = Starter(b, c.runFiles, c.configured);
    RecordingSink sink;
    RunHere(*starter, sink);
    const std::string text = sink.Text();
    if (c.line.empty()) {
      EXPECT_TRUE(starter->Result().Success) << text;
      continue;
    }
    EXPECT_NE(text.find(c.line + "One or more errors encountered. See above for details.\n"),
              std::string::npos)
        << text;
    // The quotation mark matters: the first phase prints "Opening calibration config file" without
    // one, and only the second phase puts a quoted path after the word.
    EXPECT_EQ(text.find("Opening \""), std::string::npos) << "phase 2 ran";
    EXPECT_FALSE(starter->Result().Success);
    EXPECT_TRUE(starter->Result().Records.empty());
  }
}

// A run file whose "device_type" is empty passes its check; no record kind
// belongs to model 0, so the start fails where it makes each record.
TEST(CalibrationStarter, ARunWithoutAModelFailsAtItsRecords) {
  Bench b;
  const std::string f1 = b.GoodPhotometer("f1.cal");
  // RunFileChecker refuses a run file like this one, but the starter reports Success for parsing
  // it, so the later stop is what keeps it from starting.
  const std::string run = b.RunFile("none.calcfg", {"f1.cal"}, "");
  auto starter = Starter(b, {run});
  RecordingSink sink;
  RunHere(*starter, sink);
  const std::string text = sink.Text();
  EXPECT_NE(text.find("Parsing calibration config file ... Success.\n"), std::string::npos) << text;
  // The configuration opens, and the bare "Error." on the next line comes from making its record,
  // so no Parsing text stands between them.
  EXPECT_NE(text.find("Opening \"" + f1 + "\" ... Success.\nError.\n"), std::string::npos) << text;
  EXPECT_FALSE(starter->Result().Success);
  EXPECT_TRUE(starter->Result().Records.empty());
}

TEST(CalibrationStarter, RootsPowerDownAndEmptyRuns) {
  Bench b;
  const std::string f1 = b.GoodPhotometer("f1.cal");
  // Differs from rel.calcfg in its absolute root, the lack of a separator at the root's end, and
  // TRUE in capitals. Both must still lead to the same f1.cal.
  const std::string absolute = b.RunFile("abs.calcfg", {"f1.cal"}, "Pellor Photometer", "TRUE",
                                         (b.dir / "configs").string());
  const std::string relative = b.RunFile("rel.calcfg", {"f1.cal"});
  const std::string empty = b.RunFile("empty.calcfg", {});
  {
    SCOPED_TRACE("the power-down choice of any run file counts");
    // `relative` says false and comes first, so a starter that kept only the first run file's
    // choice would fail here.
    auto starter = Starter(b, {relative, absolute});
    RecordingSink sink;
    RunHere(*starter, sink);
    ASSERT_TRUE(starter->Result().Success) << sink.Text();
    EXPECT_EQ(starter->Result().PowerDown, TRUE);
    ASSERT_EQ(starter->Result().Pairs.size(), 2u);
    // Compared as paths and not as strings, so a repeated separator left by either way of writing
    // the root makes no difference.
    for (const auto& pair : starter->Result().Pairs) EXPECT_EQ(fs::path(pair.CalFilePath), f1);
    EXPECT_EQ(b.MappingLogs().size(), 1u);
  }
  struct Case {
    const char* name;
    std::string input;
    std::string text;
    // Without run files the progress skips the 20 that ends the first phase; one empty run file
    // brings it back.
    std::vector<int> progress;
  } cases[] = {
      {"no run file", "", "Success.\nNo errors detected. Starting scheduler ...", {0, 5, 100}},
      {"a run file listing nothing",
       empty,
       "Opening calibration config file 1 of 1 ... Success.\n"
       "Parsing calibration config file ... Success.\n"
       "    0 calibration config files specified:\n\n"
       "Success.\nNo errors detected. Starting scheduler ...",
       {0, 5, 20, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCalibrationStarter starter(c.input, MODEL_PELLOR, b.context);
    RecordingSink sink;
    RunHere(starter, sink);
    EXPECT_EQ(sink.Text(), c.text);
    EXPECT_EQ(sink.Progress(), c.progress);
    EXPECT_TRUE(starter.Result().Success);
    EXPECT_TRUE(starter.Result().Records.empty());
    EXPECT_FALSE(starter.Result().MappingLogWritten);
  }
  // Still the single log from the first block, so the empty runs created none of their own.
  EXPECT_EQ(b.MappingLogs().size(), 1u);
}

TEST(CalibrationStarter, AMissingRunFileIsNamed) {
  Bench b;
  const std::string missing = b.Path("missing.calcfg");
  auto starter = Starter(b, {missing});
  RecordingSink sink;
  RunHere(*starter, sink);
  EXPECT_EQ(sink.Text(),
            "Opening calibration config file 1 of 1 ... Error.\n    Failed to open \"" + missing +
                "\nOne or more errors encountered. See above for details.\n");
}

TEST(CalibrationStarter, CancelInTheMiddleKeepsNoRecordsAndWritesNoLog) {
  Bench b;
  for (const char* f : {"f1.cal", "f2.cal", "f3.cal"}) b.GoodPhotometer(f);
  const std::string run = b.RunFile("bench.calcfg", {"f1.cal", "f2.cal", "f3.cal"});
  auto starter = Starter(b, {run});
  RecordingSink sink;
  Gate gate;
  // The whole text has to match, so the first phase's "Parsing calibration config file ... " does
  // not count and the second match belongs to f2.cal.
  gate.Arm(sink, "    Parsing ... ", 2);
  std::atomic<bool> ended{false};
  CCalibrationJobThread thread;
  ASSERT_TRUE(thread.Start([&](std::stop_token stop) {
    starter->Run(sink, stop);
    ended = true;
  }));
  ASSERT_TRUE(gate.WaitReached()) << "the start never reached the second configuration";
  const std::string before = sink.Text();
  // The recorded list only grows, so an equal count is enough to show that no progress followed
  // the cancel.
  const size_t progressBefore = sink.Progress().size();
  thread.Cancel();
  gate.Open();
  JoinBounded(thread, ended);
  EXPECT_EQ(sink.Text(), before);
  EXPECT_EQ(sink.Progress().size(), progressBefore);
  EXPECT_TRUE(sink.DoneReports().empty());
  EXPECT_FALSE(starter->Result().Success);
  // f1.cal had already been parsed when the cancel came, yet its record is not given out. The
  // checker differs: it keeps the run files it had finished.
  EXPECT_TRUE(starter->Result().Records.empty());
  EXPECT_TRUE(b.MappingLogs().empty());
}

// ---- the hand-over --------------------------------------------------------

TEST(CalibrationHandover, OnlyASuccessfulStartHandsOverAndStartsTheInstrumentsMode) {
  struct Case {
    const char* name;
    bool success;
    int model;
    int handed;
    std::vector<std::pair<int, BOOL>> started;
    // Separates the two models that start nothing: -1 is passed over silently, while MODEL_UNKNOWN
    // leaves a log line. The records are handed over in both cases.
    bool logged;
  } cases[] = {
      {"photometer", true, MODEL_PELLOR_VF, 1, {{6, TRUE}}, false},
      {"camera", true, MODEL_KESTLE, 1, {{1, TRUE}}, false},
      {"no instrument", true, -1, 1, {}, false},
      {"an instrument without a calibrate mode", true, MODEL_UNKNOWN, 1, {}, true},
      {"failed start", false, MODEL_PELLOR, 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    CalibrationStartResult result;
    result.Success = c.success;
    result.PowerDown = TRUE;
    // A single record, so the number of records received equals the number of hand-overs, which
    // the size check below relies on.
    result.Records.push_back(std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>());
    RecordingHandover handover;
    handover.model = c.model;
    EXPECT_EQ(CompleteCalibrationStart(result, handover, log.log.get()), c.success);
    EXPECT_EQ(handover.handed, c.handed);
    EXPECT_EQ(handover.received.size(), static_cast<size_t>(c.handed));
    EXPECT_EQ(handover.started, c.started);
    EXPECT_EQ(log.Has("CStartingCalibrationDlg::OnStartingcalibrationthreadDone() No case for "
                      "current instrument type."),
              c.logged);
  }
}

TEST(CalibrationRecords, TheModesReadOnlyTheirOwnFamily) {
  _CRVCAL_HALDEN_STRUCT camera;
  camera.InstrumentType = kCalRecordCamera;
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT photometer;
  photometer.InstrumentType = kCalRecordPellorVF;
  // Labelled as a camera record but built as a photometer one. Both helpers must refuse it, so
  // neither the label nor the actual type is enough alone.
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT mislabelled;
  mislabelled.InstrumentType = kCalRecordCamera;
  EXPECT_EQ(AsCameraRecord(&camera), &camera);
  EXPECT_EQ(AsPhotometerRecord(&camera), nullptr);
  EXPECT_EQ(AsPhotometerRecord(&photometer), &photometer);
  EXPECT_EQ(AsCameraRecord(&photometer), nullptr);
  EXPECT_EQ(AsCameraRecord(&mislabelled), nullptr);
  EXPECT_EQ(AsPhotometerRecord(&mislabelled), nullptr);
  EXPECT_EQ(AsCameraRecord(nullptr), nullptr);
}

// The two functions are not exact inverses: a semicolon at the end adds no empty path, so
// splitting and joining such a text drops it.
TEST(InputFilePath, SplitsAndJoins) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V paths;
  } cases[] = {
      {"", {}},
      {"a.calcfg", {"a.calcfg"}},
      {"a.calcfg;b.calcfg", {"a.calcfg", "b.calcfg"}},
      {"a.calcfg;b.calcfg;", {"a.calcfg", "b.calcfg"}},
      {";a.calcfg", {";a.calcfg"}},  // a leading ";" leaves the whole rest as one path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitInputFilePath(c.text), c.paths);
  }
  EXPECT_EQ(JoinInputFilePath({"a", "b", "c"}), "a;b;c");
  EXPECT_EQ(SplitInputFilePath(JoinInputFilePath({"/x/a.calcfg", "/y/b.calcfg"})),
            (V{"/x/a.calcfg", "/y/b.calcfg"}));
}

}  // namespace
