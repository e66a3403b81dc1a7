// The hand-started photometer modes on the program's own photometer: the
// counter is the in-process stand-in for the counting unit and, on a
// Pellor-VF, the zoom lens is the real controller talking to the simulated
// one on a pseudo-terminal. The files are read back byte for byte.
#include <gtest/gtest.h>

#include <sstream>

#include "PhotometerModeTestKit.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/counter/FakeTallyport.h"
#include "photometry/counter/Photometer.h"
#include "scheduler/SchedulerAdapters.h"
#include "sim/ZoomLensSim.h"

using namespace scheduler_test;

namespace {

constexpr int kZoomCom = 41;

class PhotometerManualModesUnitTest : public PhotometerModeFixture {
 protected:
  // The zoom lens's serial time-outs wait on the clock for replies that
  // the simulated firmware gives in real time: those runs keep real time.
  explicit PhotometerManualModesUnitTest(double clockFactor = 200.0)
      : PhotometerModeFixture(clockFactor) {
    testing_support::WriteFile(calFile, "40.0 100\n20.0 300\n12.34 500\n6.5 900\n");
    ForBoth([](CManualSettings& s) {
      s.Acquisition.Filter = "F2";
      s.AcquisitionNumber = 3;
    });
  }
  ~PhotometerManualModesUnitTest() override {
    StopAndWaitIdle();
    host.SetPhotometer(nullptr);
    photometer.reset();
  }

  // The instrument and the photometer of one model.
  void Build(int model) {
    theInstrument.Reset();
    instrument = Install(model);
    _INSTRUMENT_SETTINGS settings = instrument->GetInstrumentSettings();
    settings.ZLCSettings.COMSettings.port = kZoomCom;
    settings.ZLCSettings.ZLCFile = calFile.string();
    settings.ZLCSettings.FocusPosition = 640;
    CPhotometer::Parts parts;
    parts.library = counter;
    parts.log = log.log;
    parts.instrument = [settings] { return settings; };
    photometer = std::make_shared<CPhotometer>(std::move(parts));
    host.SetPhotometer(MakeSchedulerPhotometer(photometer));
  }
  size_t Count(unsigned id) {
    size_t n = 0;
    for (const auto& m : messages) n += m.id == id;
    return n;
  }
  // The run left nothing open.
  void ExpectCleanEnd() {
    EXPECT_FALSE(photometer->IsConnected());
    EXPECT_EQ(counter->OpenUnitCount(), 0);
    EXPECT_FALSE(photometer->IsAcquisitionRunning());
    EXPECT_FALSE(photometer->IsContinuousAcquisitionRunning());
    EXPECT_EQ(photometer->GetDataFileCount(), 0);
    EXPECT_EQ(LastState(messages), kStateStopped);
    EXPECT_TRUE(scheduler.IsIdle());
  }

  testing_support::ScopedEnvironment env;
  std::filesystem::path calFile = dir / "lens.cal";
  std::shared_ptr<CFakeTallyport> counter = std::make_shared<CFakeTallyport>(1);
  std::shared_ptr<CPhotometer> photometer;
  std::shared_ptr<FakeInstrument> instrument;
};

class PellorVFManualModesUnitTest : public PhotometerManualModesUnitTest {
 protected:
  PellorVFManualModesUnitTest() : PhotometerManualModesUnitTest(1.0) {}
};

// The data lines of a file: their counts, each line ending in CR LF.
std::vector<uint32_t> CountsOf(const std::string& bytes) {
  std::vector<uint32_t> counts;
  size_t at = CPhotometerDataFile::kDataOffset;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a data line without CR LF";
      break;
    }
    const std::string line = bytes.substr(at, end - at);
    counts.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1))));
    at = end + 2;
  }
  return counts;
}

}  // namespace

TEST_F(PellorVFManualModesUnitTest, AcquireWritesTheFileAndEndsClean) {
  sim::ZoomLensSim lens(sim::ZoomLensSim::Kind::Banner, kZoomCom);
  Build(MODEL_PELLOR_VF);
  RunMode(kModePhotometerAcquire);

  const auto path = dir / "manual" / "run_003.crvdat";
  ASSERT_TRUE(std::filesystem::exists(path)) << log.Text();
  const std::string bytes = testing_support::ReadFile(path);
  ASSERT_GE(bytes.size(), CPhotometerDataFile::kDataOffset);
  const std::string head = bytes.substr(0, CPhotometerDataFile::kDataOffset);
  EXPECT_EQ(head.substr(CPhotometerDataFile::kHeaderOffset, 10), "[HEADER]\r\n");
  for (const char* line : {"Filter Number: 2\r\n", "Filter Label: F2\r\n",
                           "Number of Gates: 10\r\n", "Gate Time: 100 ms\r\n",
                           "Field of View: 12.3\r\n", "Shutter: OPEN\r\n", "Site ID: SITE\r\n"})
    EXPECT_NE(head.find(line), std::string::npos) << line;
  EXPECT_EQ(head.substr(CPhotometerDataFile::kDataMarkerOffset), "\r\n[DATA]\r\n");
  const auto counts = CountsOf(bytes);
  ASSERT_EQ(counts.size(), 10u);
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], counts[i - 1] + 1);

  // The lens went to the exact field of view, the wheel to the filter.
  EXPECT_EQ(lens.Zoom(), 500);
  EXPECT_TRUE(trace.Has("instrument.ChangeFilter(2)"));
  EXPECT_GE(Count(platform::WM_PHOTOMETER_DATA), 1u);
  EXPECT_TRUE(HasStatus("Finished data acquisition.\n"));
  EXPECT_EQ(host.acquisitionNumberAdvances, 1);
  ExpectCleanEnd();
}

// The lens lists its fields of view to the thousandth of a degree; only
// the exact stored value reaches one that is not on the tenth.
TEST_F(PellorVFManualModesUnitTest, TheFieldOfViewIsSetFromTheExactValue) {
  struct Case {
    double fov;
    bool reached;
    int zoom;
  } cases[] = {{12.34, true, 500}, {12.3, false, -1}, {20.0, true, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fov);
    sim::ZoomLensSim lens(sim::ZoomLensSim::Kind::Banner, kZoomCom);
    Build(MODEL_PELLOR_VF);
    project->acquireSettings.Acquisition.FoV = c.fov;
    project->acquireSettings.FilenameTemplate = "fov_" + std::to_string(c.zoom) + "_%03a";
    trace.Clear();
    RunMode(kModePhotometerAcquire);
    if (HasFailure()) return;
    EXPECT_EQ(HasStatus("Finished data acquisition.\n"), c.reached);
    char error[64];
    std::snprintf(error, sizeof error, "Error changing the FoV to %.1f\xC2\xB0.", c.fov);
    EXPECT_EQ(log.Contains(error), !c.reached);
    if (c.reached) {
      EXPECT_EQ(lens.Zoom(), c.zoom);
    }
    ExpectCleanEnd();
  }
}

TEST_F(PhotometerManualModesUnitTest, FocusOnAPellorCountsUntilStoppedAndSavesNothing) {
  Build(MODEL_PELLOR);
  RunMode(kModePhotometerFocus,
          [&] { return window.Count(platform::WM_PHOTOMETER_DATA_CONT) >= 3; });
  EXPECT_GE(Count(platform::WM_PHOTOMETER_DATA_CONT), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir / "manual"));
  EXPECT_TRUE(HasStatus("Aborting data acquisition."));
  EXPECT_TRUE(HasStatus("Finished continuous data acquisition.\n"));
  EXPECT_FALSE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_EQ(host.acquisitionNumberAdvances, 0);
  ExpectCleanEnd();
}

// Without a number in the name every run wants the same file: the second
// run refuses to overwrite the first one's data.
TEST_F(PhotometerManualModesUnitTest, ATemplateWithoutTheNumberFailsTheSecondRunAtTheFile) {
  Build(MODEL_PELLOR);
  project->acquireSettings.FilenameTemplate = "same";
  RunMode(kModePhotometerAcquire);
  const auto path = dir / "manual" / "same.crvdat";
  ASSERT_TRUE(std::filesystem::exists(path));
  const std::string first = testing_support::ReadFile(path);
  EXPECT_EQ(CountsOf(first).size(), 10u);

  RunMode(kModePhotometerAcquire);
  EXPECT_TRUE(HasStatus("Error setting up data file.\n"));
  EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_EQ(testing_support::ReadFile(path), first);
  EXPECT_EQ(host.acquisitionNumberAdvances, 2);
  ExpectCleanEnd();
}

// A failed read is reported while the counting goes on; the mode's error
// ending still ends the counting, also on a photometer that stays connected.
TEST_F(PhotometerManualModesUnitTest, AFocusErrorEndsTheCountingOfAKeptPhotometer) {
  Build(MODEL_PELLOR);
  ASSERT_TRUE(photometer->Connect(TRUE));  // connected before: kept by the run
  counter->Fail(TallyportFn::ReadData, 1);
  RunMode(kModePhotometerFocus);
  EXPECT_TRUE(HasStatus("Error during data acquisition."));
  EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_FALSE(HasStatus("Finished continuous data acquisition.\n"));
  EXPECT_TRUE(photometer->IsConnected());
  EXPECT_FALSE(photometer->IsContinuousAcquisitionRunning());
  EXPECT_TRUE(scheduler.IsIdle());
  ASSERT_TRUE(photometer->Disconnect());
}
