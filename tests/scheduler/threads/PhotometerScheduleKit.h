#pragma once
// The photometer schedule under test: a Pellor or Pellor-VF whose
// photometer is the real one on the fake counter (and a fake zoom lens),
// an instrument whose housekeeping queries are watched, a sky that follows
// the fast clock, and readers of the files the run writes.
#include <filesystem>
#include <functional>
#include <map>

#include "../SchedulerFakes.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/PhotometryTestKit.h"
#include "photometry/counter/FakeTallyport.h"
#include "photometry/counter/Photometer.h"
#include "scheduler/SchedulerAdapters.h"
#include "scheduler/threads/PellorVFScheduleThread.h"

namespace scheduler_test {

namespace fs = std::filesystem;

// Housekeeping queries that count themselves, so a test sees one that is
// still going when the instrument is disconnected; they can be held.
class PhotometerInstrument : public FakeInstrument {
 public:
  PhotometerInstrument(Trace& trace, int model, bool filterWheel, bool tempController)
      : FakeInstrument(trace, model, filterWheel) {
    _INSTRUMENT_SETTINGS s = GetInstrumentSettings();
    s.TempController = tempController ? TC_CNI32 : TC_NONE;
    s.ZLCSettings.DefaultFoV = 10.0;
    SetInstrumentSettings(s);
  }
  bool GetCurrentTemperature(double* celsius) override {
    Query q(*this);
    if (!temperatureResult) return false;
    *celsius = temperature;
    return true;
  }
  bool GetLightSensorState(int* state) override {
    Query q(*this);
    *state = lightSensor;
    return true;
  }
  bool Disconnect() override {
    if (inQuery > 0) ++queriesAtDisconnect;
    return FakeInstrument::Disconnect();
  }
  // Holds every query until Release.
  void Hold() {
    std::lock_guard lock(m_holdLock);
    m_held = true;
  }
  void Release() {
    {
      std::lock_guard lock(m_holdLock);
      m_held = false;
    }
    m_holdCv.notify_all();
  }

  std::atomic<double> temperature{-21.5};
  std::atomic<bool> temperatureResult{true};
  std::atomic<int> lightSensor{1};
  std::atomic<int> inQuery{0};
  std::atomic<int> queries{0};
  std::atomic<int> queriesAtDisconnect{0};

 private:
  struct Query {
    explicit Query(PhotometerInstrument& i) : self(i) {
      ++self.inQuery;
      ++self.queries;
      std::unique_lock lock(self.m_holdLock);
      self.m_holdCv.wait(lock, [&] { return !self.m_held; });
    }
    ~Query() { --self.inQuery; }
    PhotometerInstrument& self;
  };
  std::mutex m_holdLock;
  std::condition_variable m_holdCv;
  bool m_held = false;
};

// Keeps the status texts for tests that wait on them.
class StatusWindow : public testing_support::RecordingMessageTarget {
 public:
  using testing_support::RecordingMessageTarget::Post;
  bool Post(platform::Message message) override {
    if (message.id == platform::WM_STATUS_TEXT)
      if (auto* text = platform::PayloadAs<std::string>(message.payload.get())) {
        std::lock_guard lock(m_lock);
        m_texts.push_back(*text);
      }
    return testing_support::RecordingMessageTarget::Post(std::move(message));
  }
  size_t CountContaining(const std::string& piece) {
    std::lock_guard lock(m_lock);
    size_t n = 0;
    for (const auto& t : m_texts) n += t.find(piece) != std::string::npos;
    return n;
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(m_lock);
    return m_texts;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_texts;
};

inline SYSTEMTIME Utc(int hour, int minute, int second = 0) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 20;
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

class PhotometerScheduleFixture : public SchedulerFixture {
 protected:
  // With `realLibrary` the photometer binds the program's Tallyport.
  explicit PhotometerScheduleFixture(int model = MODEL_PELLOR, bool filterWheel = true,
                                     double clockFactor = 200.0, bool realLibrary = false)
      : SchedulerFixture(clockFactor) {
    RegisterPellorVFScheduleThread();
    instrument = std::make_shared<PhotometerInstrument>(trace, model, filterWheel, true);
    theInstrument.Set(instrument);
    CPhotometer::Parts parts;
    if (!realLibrary) parts.library = tally;
    parts.zoomLens = std::make_unique<photometry_test::FakeZoomLens>(zoom);
    parts.log = log.log;
    parts.instrument = [i = instrument] { return i->GetInstrumentSettings(); };
    photometer = std::make_shared<CPhotometer>(std::move(parts));
    host.SetPhotometer(MakeSchedulerPhotometer(photometer));
    scheduler.SetOwnerWnd(&statusWindow);
    SetClock(Utc(2, 0, 5));
    InRangeUnless([](const SYSTEMTIME&) { return false; });
  }
  ~PhotometerScheduleFixture() override {
    StopAndWaitIdle();
    UnregisterModeThread(kModePhotometerSchedule);
  }

  void ReleaseHeld() override {
    instrument->Release();
    SchedulerFixture::ReleaseHeld();
  }
  void SetClock(const SYSTEMTIME& t) { fast.clock().SetUtc(SystemTimeToUtcTime(t)); }
  // The sun stands at -20° except while `bright` holds for the clock's time.
  void InRangeUnless(std::function<bool(const SYSTEMTIME&)> bright) {
    host.SetSky([bright] {
      const SYSTEMTIME now = GetUtcSystemTime();
      return Sky(bright(now) ? 10.0 : -20.0);
    });
  }
  // A project with photometer acquisitions: "A" (filter F1, default FoV)
  // and "B" (filter F2, 5.5°), gate time 100 ms, 10 gates.
  std::shared_ptr<SCHEDULER_PROJECT> Project(const std::string& period) {
    auto p = SmallProject(root.string());
    p->acquisitions = CAcquisitionList();
    p->acquisitions.AddPhotometerAcquisition("B", "F2", 0, 12, 10, 5.5);
    p->acquisitions.AddPhotometerAcquisition("A", "F1", 0, 12, 10, -1.0);
    p->schedule.RemoveAllItems();
    p->dataSavePeriod = period;
    return p;
  }
  ::testing::AssertionResult WaitStatus(const std::string& piece, size_t count) {
    return WaitUntil([&] { return statusWindow.CountContaining(piece) >= count; },
                     "the run did not reach the status line");
  }
  // Runs until a status text holding `piece` has come `count` times, then
  // stops and waits for the end.
  void RunUntilStatus(const std::string& piece, size_t count) {
    ASSERT_TRUE(scheduler.Start(kModePhotometerSchedule, FALSE, FALSE));
    ASSERT_TRUE(WaitStatus(piece, count)) << piece << " x" << count << "\n" << log.Text();
    scheduler.Stop(nullptr);
    ASSERT_TRUE(WaitIdle());
    messages = statusWindow.Take();
  }

  // The data files of the day, by name, with their data lines.
  std::map<std::string, std::vector<std::string>> DataFiles() {
    std::map<std::string, std::vector<std::string>> out;
    const fs::path day = root / "2026" / "03" / "20";
    if (!fs::exists(day)) return out;
    for (const auto& e : fs::directory_iterator(day)) {
      const std::string bytes = testing_support::ReadFile(e.path());
      std::vector<std::string> lines;
      for (size_t at = CPhotometerDataFile::kDataOffset; at < bytes.size();) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
      }
      out[e.path().filename().string()] = lines;
    }
    return out;
  }
  std::vector<fs::path> EngineeringFiles() {
    std::vector<fs::path> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().extension() == ".engdat") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  size_t LogCount(const std::string& piece) {
    const std::string text = log.Text();
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
  // The run ended cleanly: stopped, engineering threads all ended, the
  // counter closed (unless kept: the wheel failed, the photometer stays
  // connected), nothing queried the instrument as it went.
  void ExpectCleanEnd(bool photometerKept = false) {
    EXPECT_EQ(LastState(messages), kStateStopped);
    EXPECT_EQ(LogCount("EngineeringDataThread() Thread has been started."),
              LogCount("EngineeringDataThread() Thread is exiting."));
    EXPECT_EQ(photometer->IsConnected(), photometerKept);
    EXPECT_EQ(tally->OpenUnitCount(), photometerKept ? 1 : 0);
    EXPECT_EQ(instrument->queriesAtDisconnect.load(), 0);
    EXPECT_EQ(photometer->GetDataFileCount(), 0);
  }

  // Declared first: the photometer's workers report to it while they run.
  StatusWindow statusWindow;
  fs::path root = dir / "data";
  std::shared_ptr<CFakeTallyport> tally = std::make_shared<CFakeTallyport>(1);
  std::shared_ptr<photometry_test::FakeZoomLens::State> zoom =
      std::make_shared<photometry_test::FakeZoomLens::State>();
  std::shared_ptr<PhotometerInstrument> instrument;
  std::shared_ptr<CPhotometer> photometer;
  std::vector<platform::Message> messages;
};

}  // namespace scheduler_test
