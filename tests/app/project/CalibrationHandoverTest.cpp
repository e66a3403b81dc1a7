/*
 * Tests how a finished calibration start reaches the rest of the application: its records go to
 * the project document and a scheduler mode is started. The first test replaces the scheduler by a
 * callback that only notes its arguments. The bench fixture goes the whole way: it writes a run
 * file, runs the starter on it, hands the result over and lets the real photometer mode work on a
 * fake counter. Its tests then compare the document, the log and the files written.
 */
#include "app/CalibrationHandover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/FrameScheduler.h"
#include "app/SchedulerModes.h"
#include "app/project/ProjectTestSupport.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalibrationTestKit.h"
#include "photometry/counter/FakeTallyport.h"
#include "photometry/counter/Photometer.h"
#include "scheduler/SchedulerAdapters.h"
#include "scheduler/SchedulerFakes.h"

namespace {

// The callback's arguments are the evidence here: the photometer record leads to mode 6, with the
// calibration flag set and the result's PowerDown passed on as the last argument.
TEST(AppCalibrationHandover, TheProjectTakesTheRecordsAndTheSchedulerTheMode) {
  testing_support::ScopedEnvironment env;
  FakeHost host;
  CCorvaneDoc doc{host};
  std::vector<std::tuple<int, bool, bool>> started;
  CAppCalibrationHandover handover(doc, [&](int mode, bool calibration, bool all) {
    started.emplace_back(mode, calibration, all);
    return true;
  });
  // theInstrument outlives the test, so it is emptied first, which also shows that no instrument
  // reads as model -1, and emptied again at the end so that later tests do not find this one.
  theInstrument.Reset();
  EXPECT_EQ(handover.GetInstrumentModel(), -1);
  auto instrument = MakeInstrument(TYPE_SINGLE, 0, nullptr);
  ASSERT_TRUE(instrument);
  _INSTRUMENT_SETTINGS settings = instrument->GetInstrumentSettings();
  settings.Model = MODEL_PELLOR_VF;
  instrument->SetInstrumentSettings(settings);
  theInstrument.Set(instrument);
  EXPECT_EQ(handover.GetInstrumentModel(), MODEL_PELLOR_VF);

  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> records;
  records.push_back(std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>());
  records.back()->InstrumentType = kCalRecordPellorVF;
  CalibrationStartResult result;
  result.Success = true;
  result.PowerDown = TRUE;
  // The records are moved, as each has a single owner; the hand-over then passes them on to the
  // document, which is checked below.
  result.Records = std::move(records);
  EXPECT_TRUE(CompleteCalibrationStart(result, handover, nullptr));
  ASSERT_EQ(doc.m_calibrationStructs.size(), 1u);
  EXPECT_NE(AsPhotometerRecord(doc.m_calibrationStructs[0].get()), nullptr);
  EXPECT_EQ(started, (std::vector<std::tuple<int, bool, bool>>{{6, true, true}}));
  theInstrument.Reset();
}

}  // namespace

// ---- the start on the simulated bench ---------------------------------------

namespace bench {

using scheduler_test::SchedulerFixture;
namespace fs = std::filesystem;

// A Pellor on the sphere bench: the real photometer on the fake counter,
// the scheduler the frame would start, and the project document that takes
// the records.
class CalibrationStartOnTheBench : public SchedulerFixture {
 protected:
  // Sets up both sides of the bench. The document's filter list and the context's filters name the
  // same two filters, F557 and F630, so that the start and the later run agree on them.
  CalibrationStartOnTheBench() {
    env.settings().WriteInt("Photometer", "Cooling Time", 1);
    env.settings().WriteInt("Photometer", "Stabilize Time", 1000);
    RegisterSchedulerModes();
    doc.m_filterList.AddFilter(557.7, "F557", "green line");
    doc.m_filterList.AddFilter(630.0, "F630", "red line");
    instrument = Install(MODEL_PELLOR);
    CPhotometer::Parts parts;
    parts.library = counter;
    parts.log = log.log;
    // The lambda holds its own shared pointer and asks for the settings on each call, so the
    // photometer sees later changes and keeps the instrument alive.
    parts.instrument = [i = instrument] { return i->GetInstrumentSettings(); };
    photometer = std::make_shared<CPhotometer>(std::move(parts));
    host.SetPhotometer(MakeSchedulerPhotometer(photometer));
    host.calibrationMode = true;
    host.calibration.LightSource = kSchedulerLightSourceSphere;
    host.calibration.OutputRootPath = (dir / "cal").string();
    host.calibration.AbsOutSubdirPath = (dir / "abs").string();
    context->filters = {"F557", "F630"};
  }
  // The scheduler must be idle before anything is taken away: a running mode may still use the
  // photometer and the project, and this class's members go before those of the base fixture. The
  // mode registrations made in the constructor are undone last.
  ~CalibrationStartOnTheBench() override {
    StopAndWaitIdle();
    host.SetPhotometer(nullptr);
    photometer.reset();
    for (int mode = 0; mode < kModeIdle; ++mode) UnregisterModeThread(mode);
  }

  // A run file listing `configs`, written with the standard keys at
  // positions 3, 4, ...
  std::string RunFile(const std::vector<std::string>& configs,
                      const std::string& deviceType = "Pellor Photometer") {
    fs::create_directories(dir / "configs");
    std::string text =
        "root = '" + (dir / "configs").string() +
        "/'\r\nabsout_subdir = abs\r\npowerdown_postcalib = true\r\ndevice_type = " + deviceType +
        "\r\n";
    // Each configuration gets its own position: f1.cal and f2.cal become 3 and 4, which come back
    // as loc03 and loc04 in the data file names.
    int pos = 3;
    for (const auto& c : configs) {
      testing_support::WriteFile(dir / "configs" / c,
                                 calibration_test::CalText(calibration_test::kPhotometerKeys,
                                                           {{"pos", std::to_string(pos++)}}));
      text += c + "\r\n";
    }
    testing_support::WriteFile(dir / "bench.calcfg", text);
    return (dir / "bench.calcfg").string();
  }
  // The start dialog's job, run here, then its hand-over.
  bool Start(const std::string& runFile) {
    // Run works on the calling thread and its stop token is never triggered, so the result is
    // final when it is handed over.
    CCalibrationStarter starter(runFile, instrument->GetModel(), context, log.log);
    Sink sink;
    std::stop_source never;
    starter.Run(sink, never.get_token());
    return CompleteCalibrationStart(starter.Result(), handover, log.get());
  }
  std::vector<std::string> DataFiles() {
    std::vector<std::string> names;
    // A missing directory gives an empty list, which is what a refused run is expected to leave.
    // The order of a directory listing is unspecified, so a caller that compares names has to sort
    // them.
    if (fs::exists(dir / "cal" / "ppu"))
      for (const auto& e : fs::directory_iterator(dir / "cal" / "ppu"))
        names.push_back(e.path().filename().string());
    return names;
  }
  bool HasStatus(const std::string& text) {
    for (const auto& s : Statuses(window.Take()))
      if (s.first == text) return true;
    return false;
  }

  // Discards text and progress, since the tests judge a start by its result and its effects.
  struct Sink : ICalibrationJobSink {
    void AppendText(const std::string&, bool) override {}
    void SetProgress(int) override {}
    void Done(bool) override {}
  };

  testing_support::ScopedEnvironment env;
  ::FakeHost projectHost;
  // The order of these members matters: the document is built on projectHost and the hand-over on
  // the document, so each must be declared after what it refers to.
  CCorvaneDoc doc{projectHost};
  std::vector<std::pair<int, bool>> started;
  CAppCalibrationHandover handover{doc, [this](int mode, bool calibration, bool all) {
                                     // Noted before the scheduler is asked, so the list shows
                                     // every attempt, even one that the scheduler turns down.
                                     started.emplace_back(mode, all);
                                     // As the frame does: the run works from a copy of the
                                     // document's data.
                                     host.SetProject(CopySchedulerProject(doc));
                                     return scheduler.Start(mode, calibration ? TRUE : FALSE,
                                                            all ? TRUE : FALSE) != FALSE;
                                   }};
  std::shared_ptr<calibration_test::FakeContext> context =
      std::make_shared<calibration_test::FakeContext>();
  std::shared_ptr<CFakeTallyport> counter = std::make_shared<CFakeTallyport>(1);
  std::shared_ptr<scheduler_test::FakeInstrument> instrument;
  std::shared_ptr<CPhotometer> photometer;
};

// The run file's two configurations become the document's records, the
// photometer calibrate mode runs on them with the power-down the run file
// asks for, and writes their data and response files.
TEST_F(CalibrationStartOnTheBench, APhotometerCalibrationRunsAfterItsStart) {
  // Start returns once the mode has been launched, so the files and statuses may only be examined
  // after WaitIdle.
  ASSERT_TRUE(Start(RunFile({"f1.cal", "f2.cal"})));
  EXPECT_EQ(started, (std::vector<std::pair<int, bool>>{{kModePhotometerCalibrate, true}}));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(doc.m_calibrationStructs.size(), 2u);
  EXPECT_TRUE(HasStatus("Finished all calibration configurations.\n"));
  auto files = DataFiles();
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  // The first eight characters of each name are left out of the comparison.
  EXPECT_EQ(files[0].substr(8), "_SN042_F630_loc03_0100ms__lbs20000_bench_fov12500mDeg_ppu.crvdat");
  EXPECT_EQ(files[1].substr(8), "_SN042_F630_loc04_0100ms__lbs20000_bench_fov12500mDeg_ppu.crvdat");
  // One row for each configuration, in order of position. The readings are equal because both are
  // taken on the same simulated bench.
  EXPECT_EQ(testing_support::ReadFile(dir / "abs" / "bench_Master_Response.txt"),
            "Pos\tVA\tAmmeter\tRadiance\r\n"
            "3\t20000\t1.23E-04\t1.23E-01\r\n"
            "4\t20000\t1.23E-04\t1.23E-01\r\n");
  EXPECT_TRUE(fs::exists(dir / "abs" / "bench_abs_CrossReference.out"));
  // The run file asked for the power-down.
  EXPECT_TRUE(trace.Has("instrument.Disconnect"));
}

// A run file of the other family is refused by the start: nothing is handed
// over and no mode starts. Camera records that reach the photometer mode
// are refused by it: nothing is counted.
TEST_F(CalibrationStartOnTheBench, RecordsOfTheOtherFamilyAreRefused) {
  // Only the device type differs from the run file of the test above; the installed instrument is
  // still a Pellor, and the mismatch alone must stop the start.
  EXPECT_FALSE(Start(RunFile({"f1.cal"}, "Halden Imager")));
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(doc.m_calibrationStructs.empty());

  // Built by hand to get past the starter, which would refuse such a run file, so that the mode's
  // own check is reached.
  CalibrationStartResult forged;
  forged.Success = true;
  auto camera = std::make_unique<_CRVCAL_HALDEN_STRUCT>();
  camera->InstrumentType = kCalRecordCamera;
  camera->FilterLabel = "F630";
  forged.Records.push_back(std::move(camera));
  // The hand-over itself succeeds and the mode is launched; the refusal comes from the mode and
  // shows in the log. PowerDown was not set in this result, hence the false in the noted start.
  ASSERT_TRUE(CompleteCalibrationStart(forged, handover, log.get()));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(started, (std::vector<std::pair<int, bool>>{{kModePhotometerCalibrate, false}}));
  EXPECT_TRUE(log.Contains("Calibration configuration 1 is not a photometer configuration."));
  EXPECT_TRUE(DataFiles().empty());
  // With no Setup call, the refusal came before the counter was prepared for any measurement.
  EXPECT_EQ(counter->CallCount(TallyportFn::Setup), 0);
}

}  // namespace bench
