// The photometer controller on the fake library and a fake zoom lens:
// connect and reset with their failures and time-outs, disconnect, cooler
// and stabilisation waits on the replaceable clock, finite and continuous
// runs with their messages, stamps, aborts and failures, and the data files.
#include "photometry/counter/Photometer.h"

#include <filesystem>
#include <tuple>

#include "hardware/instrument/InstrumentNames.h"
#include "photometry/PhotometryTestKit.h"
#include "photometry/counter/FakeTallyport.h"

namespace photometry_test {
namespace {

namespace fs = std::filesystem;
using platform::Event;
using platform::WM_CLEAR_DATA_DISPLAY;
using platform::WM_PHOTOMETER_DATA;
using platform::WM_PHOTOMETER_DATA_CONT;
using platform::WM_PROGRESS;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kDisplay = 3;
constexpr uintptr_t kAll = static_cast<uintptr_t>(intptr_t{-1});

EventPtr Manual() {
  return std::make_shared<Event>(Event::Reset::Manual);
}

class PhotometerTest : public testing::Test {
 protected:
  PhotometerTest() { Make(MODEL_PELLOR); }

  void Make(int model) {
    photometer.reset();
    instrument.Model = model;
    CPhotometer::Parts parts;
    parts.library = fake;
    parts.zoomLens = std::make_unique<FakeZoomLens>(zoom);
    parts.log = log.log;
    parts.instrument = [this] { return instrument; };
    photometer = std::make_unique<CPhotometer>(std::move(parts));
  }

  std::vector<std::string> ZoomCalls() {
    std::lock_guard lock(zoom->lock);
    return zoom->calls;
  }

  void Connect() {
    ASSERT_TRUE(photometer->Connect(TRUE));
    fake->ClearCalls();
  }

  // Waits (bounded) until the finite run has ended.
  void WaitForRunEnd() {
    ASSERT_TRUE(WaitUntil([&] { return !photometer->IsAcquisitionRunning(); }))
        << "the acquisition never ended";
    photometer->WaitForAcquisition();
  }

  void WaitForContinuousEnd() {
    ASSERT_TRUE(WaitUntil([&] { return !photometer->IsContinuousAcquisitionRunning(); }))
        << "the continuous acquisition never ended";
    photometer->WaitForContinuousAcquisition();
  }

  // A connected photometer with one data file, run for `gates` gates.
  std::vector<platform::Message> Run(int gate, int gates, int dataFileIndex = 0) {
    Connect();
    EXPECT_TRUE(photometer->OpenDataFile(dataPath, PHOTOMETER_FILE_HEADER{}));
    EXPECT_TRUE(photometer->SetupAcquisition(gate, gates, kDisplay, dataFileIndex));
    EXPECT_TRUE(photometer->StartAcquisition(abort, done, error, &owner));
    WaitForRunEnd();
    return owner.Take();
  }

  // Lines of the data file after the run's files are closed.
  std::vector<std::string> DataLines() {
    photometer->CloseDataFiles();
    std::vector<std::string> lines;
    if (!fs::exists(dataPath)) return lines;
    const std::string bytes = testing_support::ReadFile(dataPath);
    for (size_t at = CPhotometerDataFile::kDataOffset; at < bytes.size();) {
      const size_t end = bytes.find("\r\n", at);
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  testing_support::ScopedEnvironment env;
  TestLog log;
  testing_support::TempDir dir;
  std::string dataPath = (dir / "run" / "data.crvdat").string();
  std::shared_ptr<CFakeTallyport> fake = std::make_shared<CFakeTallyport>(1);
  std::shared_ptr<FakeZoomLens::State> zoom = std::make_shared<FakeZoomLens::State>();
  _INSTRUMENT_SETTINGS instrument;
  testing_support::RecordingMessageTarget owner;
  EventPtr abort = Manual(), done = Manual(), error = Manual();
  std::unique_ptr<CPhotometer> photometer;
};

// ----------------------------------------------------------------- connect

TEST_F(PhotometerTest, ConnectOpensTheCounterSwitchesTheCoolerOnAndTheHighVoltageOff) {
  const SYSTEMTIME before = GetUtcSystemTime();
  ASSERT_TRUE(photometer->Connect(TRUE));
  EXPECT_TRUE(photometer->IsConnected());
  EXPECT_THAT(fake->Calls(), ElementsAre("C8855MOpen(16)", "C8855Reset(101)",
                                         "C8855WritePort(101,1)", "C8855WritePort(101,1)"));
  EXPECT_TRUE(ZoomCalls().empty()) << "the Pellor has no zoom lens";
  EXPECT_THAT(log.Text(), HasSubstr("CPhotometer::EnablePmt() PMT has been disabled."));
  // "Cooling Time" is in seconds: 30000 by default.
  const int64_t ms = MsBetween(before, photometer->GetCoolerReadyTime());
  EXPECT_GE(ms, 30000LL * 1000);
  EXPECT_LT(ms, 30000LL * 1000 + 60000);

  fake->ClearCalls();
  EXPECT_TRUE(photometer->Connect(TRUE));
  EXPECT_TRUE(fake->Calls().empty()) << "connected: nothing to do";
}

TEST_F(PhotometerTest, ConnectOfThePellorVFBringsUpTheZoomLens) {
  Make(MODEL_PELLOR_VF);
  instrument.ZLCSettings.FocusPosition = 640;
  ASSERT_TRUE(photometer->Connect(TRUE));
  EXPECT_THAT(ZoomCalls(), ElementsAre("SetSettings", "OpenDevice", "Configure(1)", "Initialize(0)",
                                       "MoveFocus(640)"));
  EXPECT_EQ(zoom->settings.FocusPosition, 640);
  ASSERT_TRUE(photometer->Disconnect());
  EXPECT_EQ(ZoomCalls().back(), "CloseDevice");

  photometer->SetHasZoomLens(TRUE);
  ASSERT_TRUE(photometer->Connect(TRUE));
  EXPECT_EQ(ZoomCalls().at(ZoomCalls().size() - 2), "Initialize(1)") << "the force flag";
}

TEST_F(PhotometerTest, FailedConnectClosesWhatItOpenedAndCanBeTriedAgain) {
  struct Case {
    const char* failing;  // zoom operation, or "" for the counter
    const char* text;
    bool zoomClosed;
  };
  const Case cases[] = {
      {"", "CPhotometer::ConnectThread() Error connecting to C8855 counter.", false},
      {"OpenDevice", "CPhotometer::ConnectThread() Error connecting to zoom lens controller.",
       false},
      {"Configure", "CPhotometer::ConnectThread() Error configuring zoom lens controller.", true},
      {"Initialize", "CPhotometer::ConnectThread() Error initializing zoom lens controller.", true},
      {"MoveFocus", "CPhotometer::ConnectThread() Error setting zoom lens controller to infinity.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Make(MODEL_PELLOR_VF);
    zoom->calls.clear();
    if (*c.failing)
      zoom->failing = {c.failing};
    else
      fake->SetUnits(0);
    EXPECT_FALSE(photometer->Connect(TRUE));
    EXPECT_FALSE(photometer->IsConnected());
    EXPECT_EQ(fake->OpenUnitCount(), 0) << "the counter is closed again";
    const auto calls = ZoomCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseDevice"), c.zoomClosed ? 1 : 0);
    EXPECT_THAT(log.Text(), HasSubstr(c.text));

    // The worker left its running flag clear: the next connect runs.
    zoom->failing.clear();
    fake->SetUnits(1);
    EXPECT_TRUE(photometer->Connect(TRUE));
    EXPECT_THAT(log.Text(), testing::Not(HasSubstr("Connect thread already running")));
  }
}

TEST_F(PhotometerTest, ConnectWithoutWaitReportsThroughTheCallersEvents) {
  EventPtr ok = Manual(), failed = Manual();
  ASSERT_TRUE(photometer->Connect(FALSE, ok, failed));
  ASSERT_TRUE(WaitReal(*ok)) << "no outcome";
  EXPECT_FALSE(failed->IsSet());
  EXPECT_FALSE(photometer->IsConnected()) << "only a waited connect marks it connected";
  EXPECT_EQ(fake->OpenUnitCount(), 1);

  Make(MODEL_PELLOR);
  fake->SetUnits(0);
  ok->ResetEvent();
  ASSERT_TRUE(photometer->Connect(FALSE, ok, failed));
  ASSERT_TRUE(WaitReal(*failed)) << "no outcome";
  EXPECT_FALSE(ok->IsSet());
}

// After its time-out the caller has given up; the worker that finishes
// later touches none of the caller's events and leaves nothing open.
TEST_F(PhotometerTest, ConnectThatOutlivesItsTimeOutClosesItsDevicesAgain) {
  Make(MODEL_PELLOR_VF);
  zoom->holdOpen = true;
  {
    testing_support::FastClockScope fast(100000);  // 120 s in 1.2 ms
    EXPECT_FALSE(photometer->Connect(TRUE));
  }
  EXPECT_THAT(log.Text(), HasSubstr("CPhotometer::Connect() Timeout waiting for connect."));
  EXPECT_FALSE(photometer->IsConnected());
  EXPECT_FALSE(photometer->Connect(TRUE)) << "the first connect is still going";
  EXPECT_THAT(log.Text(), HasSubstr("CPhotometer::Connect() Connect thread already running."));
  {
    std::lock_guard lock(zoom->lock);
    zoom->holdOpen = false;
  }
  zoom->cv.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return log.Occurrences("closed again") == 1; }))
      << "the late connect never ended";
  EXPECT_EQ(fake->OpenUnitCount(), 0);
  EXPECT_EQ(ZoomCalls().back(), "CloseDevice");
  EXPECT_TRUE(WaitUntil([&] { return photometer->Connect(TRUE) == TRUE; }));
}

// ---------------------------------------------------------- disconnect

TEST_F(PhotometerTest, DisconnectAfterAFailedCloseLeavesThePhotometerDisconnected) {
  Connect();
  fake->Fail(TallyportFn::Close);
  EXPECT_FALSE(photometer->Disconnect());
  EXPECT_FALSE(photometer->IsConnected());
  EXPECT_THAT(log.Text(), HasSubstr("CPhotometer::Disconnect() Error closing C8855 counter."));
  // The next connect opens the unit again instead of trusting a dead handle.
  ASSERT_TRUE(photometer->Connect(TRUE));
  EXPECT_EQ(fake->CallCount(TallyportFn::MOpen), 1);
  EXPECT_TRUE(photometer->GetCounter().IsOpen());

  Make(MODEL_PELLOR_VF);
  Connect();
  zoom->failing = {"CloseDevice"};
  EXPECT_FALSE(photometer->Disconnect());
  EXPECT_FALSE(photometer->IsConnected());
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometer::Disconnect() Error closing zoom lens controller."));
  fake->ClearCalls();
  EXPECT_TRUE(photometer->Disconnect()) << "not connected: nothing to do";
  EXPECT_TRUE(fake->Calls().empty());
}

// ------------------------------------------------------------------ reset

TEST_F(PhotometerTest, ResetInitialisesTheZoomLensAndResetsTheCounter) {
  Make(MODEL_PELLOR_VF);
  Connect();
  zoom->calls.clear();
  EXPECT_TRUE(photometer->Reset(TRUE));
  EXPECT_THAT(ZoomCalls(), ElementsAre("Initialize(0)"));
  EXPECT_THAT(fake->Calls(), ElementsAre("C8855Reset(101)"));

  zoom->failing = {"Initialize"};
  EXPECT_FALSE(photometer->Reset(TRUE));
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometer::ResetThread() Error initializing zoom lens controller."));
  zoom->failing.clear();
  fake->Fail(TallyportFn::Reset);
  EventPtr ok = Manual(), failed = Manual();
  ASSERT_TRUE(photometer->Reset(FALSE, ok, failed)) << "the failed reset left its flag clear";
  ASSERT_TRUE(WaitReal(*failed)) << "no outcome";
  EXPECT_FALSE(ok->IsSet());
  EXPECT_TRUE(WaitUntil([&] {
    return log.Occurrences("CPhotometer::ResetThread() Error resetting C8855 counter.");
  }));
}

// -------------------------------------------------------- cooler and PMT

TEST_F(PhotometerTest, CoolerReadyTimeMovesOnlyWhenTheCoolerGoesOnFromOff) {
  testing_support::FastClockScope fast(1);
  Connect();
  const SYSTEMTIME ready = photometer->GetCoolerReadyTime();
  EXPECT_FALSE(photometer->IsPmtCooled());
  fast.clock().Advance(std::chrono::seconds(100));
  ASSERT_TRUE(photometer->EnablePmtCooler(TRUE));
  EXPECT_TRUE(SystemTimeEquals(photometer->GetCoolerReadyTime(), ready)) << "already on";
  fast.clock().Advance(std::chrono::seconds(29901));
  EXPECT_TRUE(photometer->IsPmtCooled());

  ASSERT_TRUE(photometer->EnablePmtCooler(FALSE));
  EXPECT_FALSE(photometer->IsPmtCooled());
  EXPECT_EQ(fake->PortOf(CFakeTallyport::kFirstHandle), 0);
  ASSERT_TRUE(photometer->EnablePmtCooler(TRUE));
  EXPECT_NEAR(MsBetween(GetUtcSystemTime(), photometer->GetCoolerReadyTime()), 30000000, 1000);
}

TEST_F(PhotometerTest, CoolerSetWithoutTheSwitchCountsAsCooled) {
  photometer->GetCounter().SetCoolerPower(TRUE);
  EXPECT_TRUE(IsZeroSystemTime(photometer->GetCoolerReadyTime()));
  EXPECT_TRUE(photometer->IsPmtCooled());
}

TEST_F(PhotometerTest, EnablePmtSwitchesTheHighVoltageBit) {
  Connect();
  ASSERT_TRUE(photometer->EnablePmt(TRUE));
  EXPECT_EQ(fake->PortOf(CFakeTallyport::kFirstHandle), 3);
  EXPECT_THAT(log.Text(), HasSubstr("CPhotometer::EnablePmt() PMT has been enabled."));
  ASSERT_TRUE(photometer->EnablePmt(FALSE));
  EXPECT_EQ(fake->PortOf(CFakeTallyport::kFirstHandle), 1);
}

TEST_F(PhotometerTest, CoolingWaitEndsWhenCooledOrAborted) {
  testing_support::FastClockScope fast(1000);
  env.settings().WriteInt("Photometer", "Cooling Time", 60);
  Connect();
  EventPtr cooled = Manual(), failed = Manual();
  ASSERT_TRUE(photometer->WaitForPmtCooling(cooled, failed, abort));
  EXPECT_FALSE(photometer->IsPmtCooled());
  ASSERT_TRUE(WaitReal(*cooled)) << "the 60 s cooling never ended";
  EXPECT_TRUE(photometer->IsPmtCooled());

  // Switched on anew: 60 s more, cut short by the abort.
  photometer->EnablePmtCooler(FALSE);
  env.settings().WriteInt("Photometer", "Cooling Time", 30000);
  photometer->EnablePmtCooler(TRUE);
  cooled->ResetEvent();
  ASSERT_TRUE(photometer->WaitForPmtCooling(cooled, failed, abort));
  abort->Set();
  photometer.reset();  // joins the worker
  EXPECT_FALSE(cooled->IsSet());
  EXPECT_FALSE(failed->IsSet()) << "an abort sets no event";
}

TEST_F(PhotometerTest, StabilisationWaitsItsTimeOrFailsOnAbort) {
  testing_support::FastClockScope fast(1000);  // 60 s in 60 ms
  EventPtr stable = Manual(), failed = Manual();
  ASSERT_TRUE(photometer->WaitForPmtStabilize(stable, failed, abort));
  ASSERT_TRUE(WaitUntil([&] { return stable->IsSet() || failed->IsSet(); }));
  EXPECT_TRUE(stable->IsSet());

  env.settings().WriteInt("Photometer", "Stabilize Time", 3600000);
  stable->ResetEvent();
  ASSERT_TRUE(photometer->WaitForPmtStabilize(stable, failed, abort));
  abort->Set();
  ASSERT_TRUE(WaitReal(*failed)) << "the abort did not end the wait";
  EXPECT_FALSE(stable->IsSet());
}

TEST_F(PhotometerTest, WorkersThatCannotStartAreReportedAsFailures) {
  photometer->SetThreadStartFailsForTesting(true);
  EXPECT_FALSE(photometer->WaitForPmtCooling(done, error, abort));
  EXPECT_FALSE(photometer->WaitForPmtStabilize(done, error, abort));
  EXPECT_FALSE(photometer->Connect(TRUE));
  EXPECT_FALSE(photometer->Reset(TRUE));
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("CPhotometer::Connect() Error creating connect thread."));
  EXPECT_THAT(text, HasSubstr("CPhotometer::Reset() Error creating reset thread."));

  photometer->SetThreadStartFailsForTesting(false);
  Connect();
  photometer->SetThreadStartFailsForTesting(true);
  EXPECT_FALSE(photometer->StartAcquisition(abort, done, error, &owner));
  EXPECT_FALSE(photometer->IsAcquisitionRunning()) << "its done event is set again";
  EXPECT_FALSE(photometer->StartContinuousAcquisition(abort, error, &owner));
  EXPECT_FALSE(photometer->IsContinuousAcquisitionRunning());
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometer::StartAcquisition() Error creating acquisition thread."));
}

// ------------------------------------------------------------ finite runs

using Msg = std::tuple<unsigned, uintptr_t, intptr_t, size_t>;

std::vector<Msg> Summary(const std::vector<platform::Message>& messages) {
  std::vector<Msg> out;
  for (const auto& m : messages) {
    const auto* data = platform::PayloadAs<PHOTOMETER_DATA>(m.payload.get());
    out.emplace_back(m.id, m.wParam, m.lParam, data ? data->Counts.size() : 0);
  }
  return out;
}

std::vector<Msg> Expected(const std::vector<size_t>& sizes, const std::vector<int>& percents) {
  std::vector<Msg> out = {{WM_CLEAR_DATA_DISPLAY, kAll, 0, 0},
                          {WM_PROGRESS, kAll, 0, 0},
                          {WM_PROGRESS, kDisplay, 0, 0}};
  for (size_t i = 0; i < sizes.size(); ++i) {
    out.emplace_back(WM_PHOTOMETER_DATA, 0, 0, sizes[i]);
    out.emplace_back(WM_PROGRESS, kAll, percents[i], 0);
    out.emplace_back(WM_PROGRESS, kDisplay, percents[i], 0);
  }
  out.emplace_back(WM_PROGRESS, kAll, 100, 0);
  out.emplace_back(WM_PROGRESS, kDisplay, 100, 0);
  out.emplace_back(WM_PHOTOMETER_DATA, 0, 1, sizes.back());
  return out;
}

TEST_F(PhotometerTest, FiniteRunSendsGrowingRecordsProgressAndTheFinalRecord) {
  struct Case {
    int gate, gates;
    std::vector<size_t> sizes;
    std::vector<int> percents;
  };
  const Case cases[] = {{12, 10, {2, 4, 6, 8, 10}, {20, 40, 60, 80, 100}},
                        {10, 30, {12, 24, 30}, {33, 67, 100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    Make(MODEL_PELLOR);
    done->ResetEvent();
    fs::remove_all(dir / "run");
    const auto messages = Run(c.gate, c.gates);
    EXPECT_EQ(Summary(messages), Expected(c.sizes, c.percents));
    EXPECT_TRUE(done->IsSet());
    EXPECT_FALSE(error->IsSet());
    const auto* last = platform::PayloadAs<PHOTOMETER_DATA>(messages.back().payload.get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->FilterNumber, kDisplay);
    for (int i = 0; i < c.gates; ++i) EXPECT_EQ(last->Counts[static_cast<size_t>(i)], 1000u + i);
    const auto lines = DataLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.gates));
    for (int i = 0; i < c.gates; ++i) {
      EXPECT_EQ(lines[static_cast<size_t>(i)],
                SystemTimeToIsoString(last->Stamps[static_cast<size_t>(i)]) + " " +
                    std::to_string(1000 + i));
    }
    EXPECT_EQ(fake->CallCount(TallyportFn::CountStop), 1);
  }
}

TEST_F(PhotometerTest, EachGateIsStampedWithItsEnd) {
  const auto messages = Run(6, 500);  // 1 ms gates, blocks of 250
  const auto* last = platform::PayloadAs<PHOTOMETER_DATA>(messages.back().payload.get());
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->Stamps.size(), 500u);
  for (size_t i : {1u, 249u, 250u, 251u, 499u})
    EXPECT_EQ(MsBetween(last->Stamps[0], last->Stamps[i]), static_cast<int64_t>(i)) << i;
}

// 431 gates of 10 s: more than 2^32 microseconds from the start.
TEST_F(PhotometerTest, RunsLongerThanSeventyOneMinutesAreStampedRight) {
  const SYSTEMTIME before = GetUtcSystemTime();
  const auto messages = Run(18, 431);
  const auto* last = platform::PayloadAs<PHOTOMETER_DATA>(messages.back().payload.get());
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->Stamps.size(), 431u);
  EXPECT_EQ(MsBetween(last->Stamps[0], last->Stamps[430]), 4300000);
  const int64_t fromStart = MsBetween(before, last->Stamps[430]);
  EXPECT_GE(fromStart, 4310000);
  EXPECT_LT(fromStart, 4310000 + 60000);
}

TEST_F(PhotometerTest, AbortBeforeTheFirstReadSendsNothing) {
  abort->Set();
  const auto messages = Run(12, 10);
  EXPECT_TRUE(messages.empty());
  EXPECT_THAT(fake->Calls(), ElementsAre("C8855Setup(101,12,2,2)", "C8855CountStart(101,0)",
                                         "C8855CountStop(101)"));
  EXPECT_FALSE(done->IsSet());
  EXPECT_FALSE(error->IsSet());
}

TEST_F(PhotometerTest, AbortDuringARunEndsItWithProgressMinusOne) {
  fake->OnRead([&](int read) {
    if (read == 2) abort->Set();
  });
  const auto messages = Run(12, 10);
  const auto summary = Summary(messages);
  ASSERT_EQ(summary.size(), 3u + 2 * 3 + 2);
  EXPECT_EQ(summary[summary.size() - 2], Msg(WM_PROGRESS, kAll, -1, 0));
  EXPECT_EQ(summary.back(), Msg(WM_PROGRESS, kDisplay, -1, 0));
  EXPECT_EQ(DataOf(messages, WM_PHOTOMETER_DATA).size(), 2u);
  EXPECT_FALSE(done->IsSet());
  EXPECT_FALSE(error->IsSet());
  EXPECT_EQ(fake->CallCount(TallyportFn::CountStop), 1);
  EXPECT_EQ(DataLines().size(), 4u) << "what was counted is kept";
}

TEST_F(PhotometerTest, FailedReadOrSaveEndsTheRunWithTheErrorEvent) {
  struct Case {
    const char* what;
    int dataFileIndex;
    bool failRead;
    size_t records;
  };
  for (const Case c : {Case{"read", 0, true, 1}, Case{"no such data file", -1, false, 0},
                       Case{"index past the list", 1, false, 0}}) {
    SCOPED_TRACE(c.what);
    Make(MODEL_PELLOR);
    fs::remove_all(dir / "run");
    error->ResetEvent();
    fake->OnRead([&](int read) {
      if (c.failRead && read == 2) fake->Fail(TallyportFn::ReadData);
    });
    const auto messages = Run(12, 10, c.dataFileIndex);
    EXPECT_TRUE(error->IsSet());
    EXPECT_FALSE(done->IsSet());
    EXPECT_EQ(DataOf(messages, WM_PHOTOMETER_DATA).size(), c.records) << "no final record";
    EXPECT_FALSE(fake->IsCounting(CFakeTallyport::kFirstHandle));
    if (!c.failRead) {
      EXPECT_THAT(log.Text(),
                  HasSubstr("CPhotometer::AcquisitionThread() Error saving value to data file."));
    }
    fake->OnRead(nullptr);
  }
}

// A full disk under the save thread ends the run instead of the program.
TEST_F(PhotometerTest, DataFileThatCannotBeWrittenEndsTheRun) {
  testing_support::FastClockScope fast(1000);  // save period 5 ms
  std::unique_ptr<FileSizeLimit> limit;
  fake->OnRead([&](int read) {
    if (read != 3) return;
    limit = std::make_unique<FileSizeLimit>(512 + 40);
    EXPECT_TRUE(WaitUntil([&] { return log.Occurrences("FlushPending() Error writing") > 0; }))
        << "the save thread never failed";
  });
  Run(12, 10);
  limit.reset();
  EXPECT_TRUE(error->IsSet());
  EXPECT_FALSE(done->IsSet());
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometer::AcquisitionThread() Error saving value to data file."));
}

// Values still pending when the files close, which the disk cannot take,
// make the close fail rather than pass as a finished file.
TEST_F(PhotometerTest, ALastWriteThatFailsFailsTheClose) {
  env.settings().WriteInt("Photometer", "SaveTimeoutMs", 3600000);  // no save before the close
  ASSERT_TRUE(photometer->OpenDataFile(dataPath, PHOTOMETER_FILE_HEADER{}));
  const SYSTEMTIME t = GetUtcSystemTime();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(photometer->SaveValue(0, t, static_cast<uint32_t>(i)));
  {
    FileSizeLimit limit(512 + 40);
    EXPECT_FALSE(photometer->CloseDataFiles());
  }
  EXPECT_EQ(photometer->GetDataFileCount(), 0);
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometerDataFile::FlushPending() Error writing 100 values"));
  // A close with nothing left to write answers TRUE again.
  ASSERT_TRUE(photometer->OpenDataFile(dataPath + ".2", PHOTOMETER_FILE_HEADER{}));
  ASSERT_TRUE(photometer->SaveValue(0, t, 7));
  EXPECT_TRUE(photometer->CloseDataFiles());
}

TEST_F(PhotometerTest, SecondStartKeepsTheRunningAcquisition) {
  EXPECT_FALSE(photometer->StartAcquisition(abort, done, error, &owner)) << "not connected";
  Connect();
  std::atomic<bool> release{false};
  fake->OnRead([&](int read) {
    if (read == 1) {
      EXPECT_TRUE(WaitUntil([&] { return release.load(); }));
    }
  });
  ASSERT_TRUE(photometer->OpenDataFile(dataPath, PHOTOMETER_FILE_HEADER{}));
  ASSERT_TRUE(photometer->SetupAcquisition(12, 4, kDisplay, 0));
  ASSERT_TRUE(photometer->StartAcquisition(abort, done, error, &owner));
  testing_support::RecordingMessageTarget other;
  EventPtr otherDone = Manual();
  EXPECT_FALSE(photometer->StartAcquisition(abort, otherDone, error, &other));
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometer::StartAcquisition() Acquisition thread already running."));
  release = true;
  WaitForRunEnd();
  EXPECT_TRUE(done->IsSet());
  EXPECT_FALSE(otherDone->IsSet());
  EXPECT_TRUE(other.Take().empty());
  EXPECT_EQ(DataOf(owner.Take(), WM_PHOTOMETER_DATA).size(), 3u);
}

// ------------------------------------------------------- continuous runs

TEST_F(PhotometerTest, ContinuousRunSendsEachBlockUntilAborted) {
  Connect();
  ASSERT_TRUE(photometer->SetupContinuousAcquisition(6, kDisplay));
  fake->OnRead([&](int read) {
    if (read == 3) abort->Set();
  });
  ASSERT_TRUE(photometer->StartContinuousAcquisition(abort, error, &owner));
  WaitForContinuousEnd();
  const auto messages = owner.Take();
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(Summary(messages)[0], Msg(WM_CLEAR_DATA_DISPLAY, kAll, 0, 0));
  EXPECT_EQ(Summary(messages)[1], Msg(WM_CLEAR_DATA_DISPLAY, kDisplay, 0, 0));
  const auto blocks = DataOf(messages, WM_PHOTOMETER_DATA_CONT);
  ASSERT_EQ(blocks.size(), 3u);
  for (const auto* b : blocks) {
    ASSERT_EQ(b->Counts.size(), 250u);
    EXPECT_EQ(b->FilterNumber, kDisplay);
  }
  EXPECT_EQ(blocks[1]->Counts[0], 1250u);
  // Gate time 1 ms: the second block goes on where the first ended.
  EXPECT_EQ(MsBetween(blocks[0]->Stamps[0], blocks[0]->Stamps[249]), 249);
  EXPECT_EQ(MsBetween(blocks[0]->Stamps[249], blocks[1]->Stamps[0]), 1);
  EXPECT_EQ(MsBetween(blocks[0]->Stamps[0], blocks[2]->Stamps[249]), 749);
  EXPECT_FALSE(error->IsSet());
  EXPECT_FALSE(fake->IsCounting(CFakeTallyport::kFirstHandle));
}

// Failed reads leave the block buffer as it was: nothing stale is sent, the
// owner hears of it once, and the reads back off instead of spinning.
TEST_F(PhotometerTest, ContinuousRunWithFailingReadsBacksOffAndTellsTheOwnerOnce) {
  testing_support::FastClockScope fast(1000);
  Connect();
  ASSERT_TRUE(photometer->SetupContinuousAcquisition(12, kDisplay));
  std::vector<SYSTEMTIME> readTimes;
  std::atomic<int> calls{0};
  fake->Fail(TallyportFn::ReadData, 4);
  fake->OnRead([&](int) {
    readTimes.push_back(GetUtcSystemTime());
    if (++calls == 6) abort->Set();
  });
  ASSERT_TRUE(photometer->StartContinuousAcquisition(abort, error, &owner));
  WaitForContinuousEnd();
  EXPECT_TRUE(error->IsSet());
  EXPECT_EQ(log.Occurrences("CPhotometer::ContinuousAcquisitionThread() Error reading"), 1u);
  EXPECT_EQ(owner.Count(WM_PHOTOMETER_DATA_CONT), 2u) << "only the two good reads are sent";
  ASSERT_EQ(readTimes.size(), 6u);
  int64_t wait = 250;
  for (size_t i = 1; i <= 4; ++i, wait *= 2)
    EXPECT_GE(MsBetween(readTimes[i - 1], readTimes[i]), wait) << i;
}

TEST_F(PhotometerTest, DisconnectEndsAContinuousRunThatOnlyFails) {
  Connect();
  ASSERT_TRUE(photometer->SetupContinuousAcquisition(12, kDisplay));
  fake->Fail(TallyportFn::ReadData, -1);
  ASSERT_TRUE(photometer->StartContinuousAcquisition(abort, error, &owner));
  ASSERT_TRUE(WaitReal(*error)) << "the failing reads were never reported";
  fake->ClearCalls();
  EXPECT_TRUE(photometer->Disconnect());
  EXPECT_FALSE(photometer->IsContinuousAcquisitionRunning());
  const auto calls = fake->Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "C8855CountStop(101)") << "the run stopped before the close";
  EXPECT_EQ(calls.back(), "C8855Close(101)");
  EXPECT_EQ(owner.Count(WM_PHOTOMETER_DATA_CONT), 0u);
}

// ------------------------------------------------------------ data files

TEST_F(PhotometerTest, OpenDataFilesIsAllOrNothing) {
  const std::vector<std::string> paths = {(dir / "a.crvdat").string(), (dir / "b.crvdat").string()};
  std::vector<PHOTOMETER_FILE_HEADER> headers(2);
  EXPECT_FALSE(photometer->OpenDataFiles(3, paths, headers));
  EXPECT_FALSE(photometer->OpenDataFiles(2, paths, {headers[0]}));
  EXPECT_FALSE(fs::exists(paths[0]));

  testing_support::WriteFile(paths[1], "kept");
  EXPECT_FALSE(photometer->OpenDataFiles(2, paths, headers));
  EXPECT_EQ(photometer->GetDataFileCount(), 0);
  EXPECT_FALSE(fs::exists(paths[0])) << "the file made before the failure is closed and gone";
  EXPECT_EQ(testing_support::ReadFile(paths[1]), "kept");

  fs::remove(paths[1]);
  ASSERT_TRUE(photometer->OpenDataFiles(2, paths, headers));
  EXPECT_EQ(photometer->GetDataFileCount(), 2);
  SYSTEMTIME t = GetUtcSystemTime();
  EXPECT_TRUE(photometer->SaveValue(1, t, 5));
  EXPECT_FALSE(photometer->SaveValue(2, t, 5));
  EXPECT_FALSE(photometer->SaveValue(-1, t, 5));
  EXPECT_FALSE(photometer->SaveValues(0, {t, t}, {1}));
  EXPECT_TRUE(photometer->CloseDataFiles());
  EXPECT_EQ(photometer->GetDataFileCount(), 0);
  EXPECT_FALSE(fs::exists(paths[0])) << "empty";
  EXPECT_TRUE(fs::exists(paths[1]));

  // A new single file replaces the list.
  ASSERT_TRUE(photometer->OpenDataFiles(1, {paths[0]}, {headers[0]}));
  EXPECT_FALSE(photometer->OpenDataFile(paths[1], headers[0])) << "exists";
  EXPECT_EQ(photometer->GetDataFileCount(), 0);
}

TEST_F(PhotometerTest, ZoomMovesOnlyWhileConnected) {
  Make(MODEL_PELLOR_VF);
  EXPECT_FALSE(photometer->SetFov(10.0));
  EXPECT_FALSE(photometer->MoveFocus(10));
  EXPECT_FALSE(photometer->MoveZoom(10));
  EXPECT_TRUE(ZoomCalls().empty());
  Connect();
  zoom->calls.clear();
  EXPECT_TRUE(photometer->SetFov(10.0));
  EXPECT_TRUE(photometer->MoveZoom(300));
  EXPECT_TRUE(photometer->MoveFocus(900));
  EXPECT_THAT(ZoomCalls(), ElementsAre("MoveToFoV", "MoveZoom(300)", "MoveFocus(900)"));
  EXPECT_DOUBLE_EQ(photometer->GetFov(), 10.0);
  EXPECT_EQ(photometer->GetGateTimeUs(14), 500000);
  EXPECT_EQ(photometer->GetGateTimeUs(1), 0);
}

// A failed read on a unit that still takes commands leaves the photometer
// connected; one that takes none (unplugged) counts as lost, so that the
// next connect closes its dead handle and opens the unit afresh.
TEST_F(PhotometerTest, AUnitThatTakesNoCommandsAfterAFailedReadCountsAsLost) {
  struct Case {
    const char* what;
    bool gone;
  };
  for (const Case c : {Case{"a unit that answers", false}, Case{"a unit that is gone", true}}) {
    SCOPED_TRACE(c.what);
    Make(MODEL_PELLOR);
    fs::remove_all(dir / "run");
    error->ResetEvent();
    fake->OnRead([&](int read) {
      if (read != 2) return;
      fake->Fail(TallyportFn::ReadData);
      if (c.gone) fake->Fail(TallyportFn::WritePort);
    });
    Run(12, 10);
    fake->OnRead(nullptr);
    EXPECT_TRUE(error->IsSet());
    EXPECT_EQ(photometer->IsConnected(), c.gone ? FALSE : TRUE);
    EXPECT_EQ(log.Occurrences("The C8855 counter does not answer"), c.gone ? 1u : 0u);
    fake->ClearCalls();
    ASSERT_TRUE(photometer->Connect(TRUE));
    EXPECT_TRUE(photometer->IsConnected());
    EXPECT_EQ(fake->CallCount(TallyportFn::Close), c.gone ? 1 : 0);
    EXPECT_EQ(fake->CallCount(TallyportFn::MOpen), c.gone ? 1 : 0);
    EXPECT_EQ(fake->OpenUnitCount(), 1);
    ASSERT_TRUE(photometer->Disconnect());
  }
}

}  // namespace
}  // namespace photometry_test
