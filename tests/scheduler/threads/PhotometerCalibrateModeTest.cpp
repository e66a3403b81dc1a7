// The photometer calibrate mode (6) on the fast clock, with the real
// photometer on the fake counter and a fake zoom lens, the fake sphere and
// the fake attenuator: the data files of the records, the response runs
// with their cross-reference and master response files, the bench left
// alone without the sphere, and the endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "ModeTestKit.h"
#include "photometry/PhotometryTestKit.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "photometry/counter/FakeTallyport.h"
#include "photometry/counter/Photometer.h"
#include "photometry/counter/PhotometerDataFile.h"
#include "scheduler/SchedulerAdapters.h"
#include "scheduler/threads/PellorVFCalibrateThread.h"

using namespace scheduler_test;
namespace fs = std::filesystem;

namespace {

// Baseline record for the whole suite: a lit "_ppu" record that a test takes by value and changes
// in the few fields it is about. Changing a value here changes expected file names, headers and
// status texts throughout the tests below.
_CRVCAL_PELLORVF_PHOTOMETER_STRUCT PpuRecord() {
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r;
  r.InstrumentType = kCalRecordPellorVF;
  r.FilterLabel = "F1";
  r.Name = "ppu1";
  r.OutputSubdir = "sub";
  r.ExposureIdentifier = "ms";
  r.FovIdentifier = "_fov";
  r.StrIdentifier = "_ppu";
  r.PhotometerLocIdentifier = "_P";
  r.LbsIdentifier = "_L";
  r.AddFilenameDescriptor = "_d";
  r.ExposureFormat = 4;
  r.LbsFormat = 5;
  r.PosFormat = 2;
  r.FovFormat = 3;
  r.FovUnits = "Deg";
  // The name case below expects 2.5 to appear as "002" in the file name, while the header and the
  // status text keep "2.5", so the half degree is lost in the name alone.
  r.Fov = 2.5;
  r.GateIndex = 12;  // 100 ms
  r.ExpTime = 100;
  r.NumExp = 3;
  r.LbsSetting = 1200;
  r.SerialNumber = "SN4";
  r.Pos = 1;
  r.ShutterPos = 1;
  r.LampPower = TRUE;
  // The response files take their names from the stem of this path: "/runs/night1.calcfg" gives
  // "night1_Master_Response.txt" and "night1_abs_CrossReference.out".
  r.RunFilePath = "/runs/night1.calcfg";
  return r;
}

// Each case starts from a fresh baseline, applies one change and compares the whole name. The date
// is passed in, so the expected strings are fixed. The format fields are minimum widths: Pos 1
// with format 2 gives "01", the 100 ms exposure with format 4 gives "0100", and format 0 prints
// the plain number.
TEST(PhotometerCalibrationNames, TheNameJoinsTheRecordsPartsInOrder) {
  struct Case {
    const char* name;
    std::function<void(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT&)> change;
    const char* expected;
  } cases[] = {
      {"degrees", [](auto&) {}, "20260320_SN4_F1_P01_0100ms_L01200_d_fov002Deg_ppu"},
      {"a dark record", [](auto& r) { r.ShutterPos = 0; },
       "20260320_SN4_F1DARK_P01_0100ms_L01200_d_fov002Deg_ppu"},
      {"millidegrees",
       [](auto& r) {
         // The millidegree unit scales the value before it is formatted: 0.5 degrees becomes 500,
         // and four digits make it "0500".
         r.FovUnits = "mDeg";
         r.Fov = 0.5;
         r.FovFormat = 4;
       },
       "20260320_SN4_F1_P01_0100ms_L01200_d_fov0500mDeg_ppu"},
      {"another unit counts as 0", [](auto& r) { r.FovUnits = "rad"; },
       "20260320_SN4_F1_P01_0100ms_L01200_d_fov000rad_ppu"},
      {"no digits asked", [](auto& r) { r.PosFormat = r.ExposureFormat = r.LbsFormat = 0; },
       "20260320_SN4_F1_P1_100ms_L1200_d_fov002Deg_ppu"},
      {"empty parts",
       [](auto& r) {
         // Identifiers bring their own separators, so clearing one closes the gap: without "_P"
         // the position "01" follows the label "F1" directly and reads "F101".
         r.PhotometerLocIdentifier.clear();
         r.AddFilenameDescriptor.clear();
         r.StrIdentifier = "_rel";
       },
       "20260320_SN4_F101_0100ms_L01200_fov002Deg_rel"},
  };
  for (const auto& c : cases) {
    _CRVCAL_PELLORVF_PHOTOMETER_STRUCT r = PpuRecord();
    c.change(r);
    EXPECT_EQ(PhotometerCalibrationFileName(r, "20260320"), c.expected) << c.name;
  }
}

// The owner window: the mode posts its messages, the photometer sends its
// own (its progress per gate among them), which neither count as the
// mode's progress nor trigger the hook.
class ModeWindow : public ProgressHookWindow {
 public:
  // Keeps the lParam of a progress message before passing the message on. The list is filled
  // before the base class sees the message, so a hook that runs from there finds it up to date.
  bool Post(platform::Message message) override {
    if (message.id == platform::WM_PROGRESS) {
      std::lock_guard guard(m_lock);
      m_progress.push_back(message.lParam);
    }
    return ProgressHookWindow::Post(std::move(message));
  }
  // Calls the recording base directly, past both Post overrides in between. The message is still
  // recorded for the status checks, but it adds nothing to the progress list and cannot set off
  // the hook.
  intptr_t Send(platform::Message message) override {
    RecordingMessageTarget::Post(std::move(message));
    return 0;
  }
  std::vector<intptr_t> TakeProgress() {
    std::lock_guard guard(m_lock);
    // The exchange leaves the list empty, so a second take returns just what was posted since the
    // first one.
    return std::exchange(m_progress, {});
  }

 private:
  std::mutex m_lock;
  std::vector<intptr_t> m_progress;
};

// Fixture that joins the scheduler to a real photometer built on fakes. A test fills the record
// list with Add, calls Run, and then reads the results through the helpers, which look at the
// messages of the last run, the call trace and the files on disk.
class PhotometerCalibrateModeTest : public SchedulerFixture {
 protected:
  PhotometerCalibrateModeTest() {
    env.settings().WriteInt("Photometer", "Cooling Time", 1);
    env.settings().WriteInt("Photometer", "Stabilize Time", 1000);
    RegisterPellorVFCalibrateThread();
    project = SmallProject((dir / "images").string());
    // The project gets the address of the list, not a copy. Add and Reset therefore change what
    // the next run sees without setting the project again.
    project->calibrationInfo = &records;
    host.SetProject(project);
    host.calibrationMode = true;
    host.calibration.LightSource = kSchedulerLightSourceSphere;
    host.calibration.OutputRootPath = (dir / "cal").string();
    host.calibration.AbsOutSubdirPath = (dir / "abs").string();
    UseModel(MODEL_PELLOR_VF);
    // Replaces the base fixture's window as the owner, so that the messages of a run arrive in the
    // hook window.
    scheduler.SetOwnerWnd(&hookWindow);
  }
  ~PhotometerCalibrateModeTest() override {
    // The teardown order matters: the run has to be idle before the window, the mode or the
    // photometer is taken away from under it.
    StopAndWaitIdle();
    // The hook window is a member of this class and is destroyed before the base fixture's
    // scheduler, so the scheduler is pointed back at the base's window first.
    scheduler.SetOwnerWnd(&window);
    UnregisterModeThread(kModePhotometerCalibrate);
    // The photometer goes while the window it sends to is still there.
    host.SetPhotometer(nullptr);
    photometer.reset();
  }

  // Installs an instrument of the given model and rebuilds the photometer for it. The host and the
  // fixture both give up the old photometer before the new one is built. The counter and the zoom
  // state are shared and carry over, so a test keeps control of them after a switch of model.
  void UseModel(int model) {
    instrument = Install(model);
    host.SetPhotometer(nullptr);
    photometer.reset();
    CPhotometer::Parts parts;
    parts.library = counter;
    parts.zoomLens = std::make_unique<photometry_test::FakeZoomLens>(zoom);
    parts.log = log.log;
    // The lambda holds its own copy of the shared pointer, so this photometer keeps asking the
    // instrument it was built for even when the fixture's member is replaced later.
    parts.instrument = [i = instrument] { return i->GetInstrumentSettings(); };
    photometer = std::make_shared<CPhotometer>(std::move(parts));
    host.SetPhotometer(MakeSchedulerPhotometer(photometer));
  }

  // Takes the record by value, so a test can go on changing its local one and add it again. The
  // returned reference stays valid while the list grows, because the record lives on the heap, and
  // ends with Reset.
  _CRVCAL_PELLORVF_PHOTOMETER_STRUCT& Add(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT r) {
    auto p = std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>(std::move(r));
    auto& ref = *p;
    records.push_back(std::move(p));
    return ref;
  }
  // Runs the mode to its end and then collects the messages and the progress, in that order so
  // that nothing of the run is missed. A failed assertion here returns from this helper alone; the
  // calling test goes on unless it checks for the failure itself.
  void Run(BOOL disconnectAll = FALSE) {
    ASSERT_TRUE(scheduler.Start(kModePhotometerCalibrate, TRUE, disconnectAll));
    ASSERT_TRUE(WaitIdle());
    messages = hookWindow.Take();
    progress = hookWindow.TakeProgress();
  }
  // Clears the records, the recorded calls and messages, and both output folders, so that several
  // runs can share one test. Results set on the fakes stay as they are; a test that changes them
  // has to restore them.
  void Reset() {
    records.clear();
    trace.Clear();
    counter->ClearCalls();
    hookWindow.Take();
    hookWindow.TakeProgress();
    fs::remove_all(dir / "cal");
    fs::remove_all(dir / "abs");
  }

  // The data files written, by name, and the run's date (the first eight
  // characters of every name).
  std::vector<std::string> DataFiles() {
    std::vector<std::string> names;
    // A run that wrote nothing may not have made the folder, and iterating over a missing one
    // would throw, so this case gives an empty list.
    if (fs::exists(dir / "cal" / "sub"))
      for (const auto& e : fs::directory_iterator(dir / "cal" / "sub"))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting makes the list comparable with a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Takes the date from a file that was written, so the tests need not work it out themselves. It
  // is empty when there are no files.
  std::string Date() {
    const auto names = DataFiles();
    return names.empty() ? std::string() : names.front().substr(0, 8);
  }
  std::string Data(const std::string& name) {
    return testing_support::ReadFile(dir / "cal" / "sub" / name);
  }
  // The counts of a data file's lines, in order.
  static std::vector<std::string> Counts(const std::string& bytes) {
    std::vector<std::string> out;
    // Starts behind the fixed-size header and goes line by line. The last line must end in CR LF
    // too, because the next line is looked for two bytes past the end that was found.
    for (size_t at = CPhotometerDataFile::kDataOffset; at < bytes.size();) {
      const size_t end = bytes.find("\r\n", at);
      const std::string line = bytes.substr(at, end - at);
      // Keeps what follows the first space, dropping the field before it. A line without a space
      // is kept whole, since the position npos plus one wraps to 0.
      out.push_back(line.substr(line.find(' ') + 1));
      at = end + 2;
    }
    return out;
  }
  std::vector<std::string> StatusTexts() {
    std::vector<std::string> out;
    for (const auto& s : Statuses(messages)) out.push_back(s.first);
    return out;
  }
  // The status texts from the start of configuration n to the next one.
  std::vector<std::string> StatusOfRecord(int n, int of) {
    const auto all = StatusTexts();
    const std::string first = "Starting calibration configuration " + std::to_string(n) + " of " +
                              std::to_string(of) + ".\n";
    auto begin = std::find(all.begin(), all.end(), first);
    // The search for the end begins one past the start, or the record's own opening line would end
    // it at once. The closing lines of the whole run also count as an end, which is what bounds
    // the last record.
    auto end = begin == all.end() ? all.end() : std::find_if(begin + 1, all.end(), [](auto& t) {
      return t.rfind("Starting calibration configuration", 0) == 0 ||
             t.rfind("Finished all", 0) == 0 || t.rfind("Errors occurred", 0) == 0;
    });
    return std::vector<std::string>(begin, end);
  }
  bool HasStatus(const std::string& text) {
    const auto all = StatusTexts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // Completion is judged by the overlay: a message that shows the overlay and carries exactly this
  // text. A message that hides it, or one whose payload is not a string, does not count.
  bool Completed() {
    for (const auto& m : messages)
      if (m.id == platform::WM_VIEW_OVERLAY_TEXT && m.lParam == kOverlayShow)
        if (auto* text = platform::PayloadAs<std::string>(m.payload.get()))
          if (*text == "CALIBRATION\nACQUISITION\nCOMPLETE") return true;
    return false;
  }
  std::vector<intptr_t> Progress() { return progress; }
  // Compares the complete recorded call. One recorded with arguments, such as
  // "attenuator.MoveToAsync(1200)", is not found under its bare name; use trace.Of for those.
  size_t Count(const std::string& call) {
    const auto calls = trace.Calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }
  // Copies the list under the lock, so the caller can look through it without holding the lock.
  std::vector<std::string> ZoomCalls() {
    std::lock_guard lock(zoom->lock);
    return zoom->calls;
  }
  std::string AbsFile(const std::string& name) {
    return testing_support::ReadFile(dir / "abs" / name);
  }

  testing_support::ScopedEnvironment env;
  ModeWindow hookWindow;
  std::vector<intptr_t> progress;
  std::shared_ptr<CFakeTallyport> counter = std::make_shared<CFakeTallyport>(1);
  std::shared_ptr<photometry_test::FakeZoomLens::State> zoom =
      std::make_shared<photometry_test::FakeZoomLens::State>();
  std::shared_ptr<FakeInstrument> instrument;
  std::shared_ptr<CPhotometer> photometer;
  // The project points at this vector, so it is changed between runs and not during one.
  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> records;
  std::shared_ptr<SCHEDULER_PROJECT> project;
  std::vector<platform::Message> messages;
};

// Records "_ppu", "_ppu" (dark), "_ppu", then another: one response run,
// whose full-open reading goes into the cross-reference file and whose lit
// records each add a master line; every record counts its gates into a
// data file of its own.
TEST_F(PhotometerCalibrateModeTest, AResponseRunOnTheSphereBench) {
  // One local record is changed and added four times, and changes carry over: the last record
  // still has position 2 and filter F2 from the third.
  auto r = PpuRecord();
  Add(r);
  r.ShutterPos = 0;
  r.LbsSetting = 1300;
  Add(r);
  r.ShutterPos = 1;
  r.Pos = 2;
  r.LbsSetting = 1400;
  r.FilterLabel = "F2";
  Add(r);
  r.StrIdentifier = "_rel";
  r.LbsSetting = 5000;
  Add(r);
  // The full-open reading, then one reading per response record.
  host.sphere->Script("ReadAmmeter", {2.0e-3, 1.0e-4, 3.0e-4, 5.0e-4});
  // The scripted readings are used in order: 2.0e-3 for full open, 1.0e-4 for the first record,
  // 3.0e-4 for the dark one and 5.0e-4 for the third. The dark reading is taken but must not show
  // up in the master table.
  Run();

  // The radiance is a thousand times the ammeter value here: a reading of 2.0e-3 gives 2.0, and
  // 1.0e-4 in the table below gives 1.00E-01.
  EXPECT_EQ(AbsFile("night1_abs_CrossReference.out"),
            "IS Full Ammeter = 2.000000e-03\r\nIS Full Radiance = 2.000000e+00\r\n");
  EXPECT_EQ(AbsFile("night1_Master_Response.txt"),
            "Pos\tVA\tAmmeter\tRadiance\r\n"
            "1\t1200\t1.00E-04\t1.00E-01\r\n"
            "2\t1400\t5.00E-04\t5.00E-01\r\n");
  // Full open and full close happen once for the whole response run, not once per record of it.
  EXPECT_EQ(Count("attenuator.MoveToZero"), 1u);
  EXPECT_EQ(Count("attenuator.MoveToMax"), 1u);
  EXPECT_EQ(
      trace.Of("attenuator.MoveToAsync"),
      (std::vector<std::string>{"attenuator.MoveToAsync(1200)", "attenuator.MoveToAsync(1300)",
                                "attenuator.MoveToAsync(1400)", "attenuator.MoveToAsync(5000)"}));
  // No reading for the last record: it is not "_ppu".
  EXPECT_EQ(host.sphere->CallCount("ReadAmmeter"), 4u);

  const std::string date = Date();
  // The expected names below are built from this date, so the test stops here if no file was
  // written.
  ASSERT_EQ(date.size(), 8u);
  // The dark file sorts first because 'D' comes before '_' in byte order.
  EXPECT_EQ(DataFiles(),
            (std::vector<std::string>{date + "_SN4_F1DARK_P01_0100ms_L01300_d_fov002Deg_ppu.crvdat",
                                      date + "_SN4_F1_P01_0100ms_L01200_d_fov002Deg_ppu.crvdat",
                                      date + "_SN4_F2_P02_0100ms_L01400_d_fov002Deg_ppu.crvdat",
                                      date + "_SN4_F2_P02_0100ms_L05000_d_fov002Deg_rel.crvdat"}));
  const std::string first = Data(date + "_SN4_F1_P01_0100ms_L01200_d_fov002Deg_ppu.crvdat");
  ASSERT_GT(first.size(), CPhotometerDataFile::kDataOffset);
  // The first byte is a literal of its own because a hex escape takes in every hex digit that
  // follows, and the C of "CRVDAT" is one.
  std::string header =
      "\x89"
      "CRVDAT\r\n01\r\n[HEADER]\r\n"
      "Filter Number: 1\r\nFilter Label: F1\r\nFilter Description: red line\r\n"
      "Filter Wavelength: 630.0\r\nNumber of Gates: 3\r\nGate Time: 100 ms\r\n"
      "Field of View: 2.5\r\nShutter: OPEN\r\nSite ID: SITE\r\nLatitude: 52.00\r\n"
      "Longitude: 5.00\r\nImager ID: IMG\r\n";
  // The text is padded with zero bytes to 502, and the ten bytes of the data marker bring the
  // header to 512, which must equal kDataOffset for the comparison to hold.
  header.resize(502, '\0');
  header += "\r\n[DATA]\r\n";
  EXPECT_EQ(first.substr(0, CPhotometerDataFile::kDataOffset), header);
  // Three counts for NumExp 3, in the order they were read.
  EXPECT_EQ(Counts(first), (std::vector<std::string>{"1000", "1001", "1002"}));
  const std::string dark = Data(date + "_SN4_F1DARK_P01_0100ms_L01300_d_fov002Deg_ppu.crvdat");
  EXPECT_NE(dark.find("Shutter: CLOSED\r\n"), std::string::npos);
  EXPECT_NE(Data(date + "_SN4_F2_P02_0100ms_L01400_d_fov002Deg_ppu.crvdat")
                .find("Filter Number: 2\r\nFilter Label: F2\r\n"),
            std::string::npos);

  // The counter counts each record's gates through the record's filter.
  EXPECT_EQ(counter->CallCount(TallyportFn::Setup), 4);
  // The whole list of filter calls is compared, so this also shows that the two F1 records cause
  // no filter change.
  EXPECT_EQ(trace.Of("instrument.ChangeFilter"),
            (std::vector<std::string>{"instrument.ChangeFilter(2)", "instrument.ChangeFilter(2)"}));
  const auto zoomCalls = ZoomCalls();
  // The lens is sent to its field of view for every record, although all four ask for the same 2.5
  // degrees.
  EXPECT_EQ(std::count(zoomCalls.begin(), zoomCalls.end(), "MoveToFoV"), 4);

  EXPECT_EQ(StatusOfRecord(1, 4),
            (std::vector<std::string>{
                "Starting calibration configuration 1 of 4.\n",
                "Setting variable attenuator to full open for an ammeter reading ... ", "Done.\n",
                "Setting variable attenuator to full close before continuing ... ", "Done.\n",
                "Sending the variable attenuator to 1200.\n",
                "Waiting for variable attenuator to be in position ... ", "Done.\n",
                "Changing FoV to 2.5\xC2\xB0 ... ", "Done.\n", "Starting data acquisition.\n",
                "Capturing 3 gates for calibration configuration 1 of 4 ... "}));
  // The attenuator is sent off before the filter change and waited for after it, so the two
  // movements overlap. The full-open and full-close steps are absent because this record continues
  // the run begun by the first.
  EXPECT_EQ(StatusOfRecord(3, 4),
            (std::vector<std::string>{
                "Starting calibration configuration 3 of 4.\n",
                "Sending the variable attenuator to 1400.\n", "Changing to filter #2 ... ",
                "Done.\n", "Waiting for variable attenuator to be in position ... ", "Done.\n",
                "Changing FoV to 2.5\xC2\xB0 ... ", "Done.\n", "Starting data acquisition.\n",
                "Capturing 3 gates for calibration configuration 3 of 4 ... "}));
  // 0 at the start, then a quarter more after each of the four records, then a final 100 for the
  // end of the run.
  EXPECT_EQ(Progress(), (std::vector<intptr_t>{0, 25, 50, 75, 100, 100}));
  EXPECT_TRUE(Completed());
  EXPECT_TRUE(HasStatus("Finished all calibration configurations.\n"));
  EXPECT_TRUE(log.Contains(
      "[INFO] CScheduler::PellorVFCalibrateThread() Finished calibration configuration 4 of 4."));
  EXPECT_TRUE(log.Contains("CPellorVFCalibrateThread::ScheduleThread() Thread is exiting."));
  EXPECT_EQ(LastState(messages), kStateStopped);
}

// Two response runs of one run file: the second keeps a numbered pair of
// files of its own, so the first run's table and reading stay.
TEST_F(PhotometerCalibrateModeTest, EachResponseRunKeepsItsOwnFiles) {
  // The "_rel" record in the middle is what splits the two "_ppu" records into separate response
  // runs.
  auto r = PpuRecord();
  Add(r);
  r.StrIdentifier = "_rel";
  Add(r);
  r.StrIdentifier = "_ppu";
  r.Pos = 7;
  Add(r);
  // Two readings for each response run, full open first and then its one record. The "_rel" record
  // takes none, so 4.0e-3 goes to the second run's full-open reading.
  host.sphere->Script("ReadAmmeter", {1.0e-3, 1.0e-4, 4.0e-3, 4.0e-4});
  Run();
  EXPECT_EQ(AbsFile("night1_abs_CrossReference.out"),
            "IS Full Ammeter = 1.000000e-03\r\nIS Full Radiance = 1.000000e+00\r\n");
  EXPECT_EQ(AbsFile("night1_Master_Response.txt"),
            "Pos\tVA\tAmmeter\tRadiance\r\n1\t1200\t1.00E-04\t1.00E-01\r\n");
  EXPECT_EQ(AbsFile("night1_2_abs_CrossReference.out"),
            "IS Full Ammeter = 4.000000e-03\r\nIS Full Radiance = 4.000000e+00\r\n");
  EXPECT_EQ(AbsFile("night1_2_Master_Response.txt"),
            "Pos\tVA\tAmmeter\tRadiance\r\n7\t1200\t4.00E-04\t4.00E-01\r\n");
  EXPECT_EQ(Count("attenuator.MoveToZero"), 2u);
  EXPECT_TRUE(Completed());

  // A run of another run file starts at its own first pair.
  Reset();
  r = PpuRecord();
  r.RunFilePath = "/runs/night2.calcfg";
  Add(r);
  Run();
  EXPECT_TRUE(fs::exists(dir / "abs" / "night2_Master_Response.txt"));
  EXPECT_TRUE(fs::exists(dir / "abs" / "night2_abs_CrossReference.out"));
  // The number in the file names starts over with a new run file, although the scheduler has
  // already made two pairs.
  EXPECT_FALSE(fs::exists(dir / "abs" / "night2_2_Master_Response.txt"));
}

// Without the sphere (another light source) the records are only counted:
// no attenuator, lamp, ammeter or response files. A Pellor has no zoom lens.
TEST_F(PhotometerCalibrateModeTest, WithoutTheSphereTheRecordsAreOnlyCounted) {
  host.calibration.LightSource = 1222;
  UseModel(MODEL_PELLOR);
  auto r = PpuRecord();
  r.InstrumentType = kCalRecordPellor;
  Add(r);
  // Even a record that wants the lamp off must not reach the lamp here, which the RampDown count
  // below checks.
  r.LampPower = FALSE;
  // The position is part of the file name; without this change both records would have the same
  // name and the count of two files could not be reached.
  r.Pos = 3;
  Add(r);
  Run();
  EXPECT_TRUE(trace.Of("attenuator.").empty());
  EXPECT_EQ(host.sphere->CallCount("ReadAmmeter"), 0u);
  EXPECT_EQ(host.sphere->CallCount("RampDown"), 0u);
  // The record is a "_ppu" one, so the missing folder shows that it takes the sphere as well as
  // the identifier to start a response run.
  EXPECT_FALSE(fs::exists(dir / "abs"));
  EXPECT_EQ(DataFiles().size(), 2u);
  EXPECT_TRUE(ZoomCalls().empty());
  EXPECT_EQ(StatusOfRecord(2, 2),
            (std::vector<std::string>{
                "Starting calibration configuration 2 of 2.\n", "Starting data acquisition.\n",
                "Capturing 3 gates for calibration configuration 2 of 2 ... "}));
  EXPECT_TRUE(Completed());
}

TEST_F(PhotometerCalibrateModeTest, AnEmptyListCompletesAtOnce) {
  Run();
  EXPECT_TRUE(Completed());
  // With no records there is no step in between: the opening 0 is followed directly by the final
  // 100.
  EXPECT_EQ(Progress(), (std::vector<intptr_t>{0, 100}));
  EXPECT_TRUE(DataFiles().empty());
}

// Every failure ends the calibration with the error ending: the error text,
// no completion, no master line and no data file of the failing record
// left as data, and no later record run. The faults arrive once the first
// record has finished (the connect has run by then).
TEST_F(PhotometerCalibrateModeTest, FailuresTakeTheErrorEnding) {
  using Record = _CRVCAL_PELLORVF_PHOTOMETER_STRUCT;
  auto none = [](Record&) {};
  struct Case {
    const char* name;
    std::function<void(Record&)> record;
    std::function<void()> fault;
    const char* logged;
  } cases[] = {
      {"a filter change that fails", [](Record& r) { r.FilterLabel = "F2"; },
       [this] { instrument->changeFilterResult = false; },
       "[ERROR] CPellorVFCalibrateThread::ScheduleThread() Error changing to filter #2."},
      {"a full-open move that fails", none, [this] { host.attenuator->zeroResult = false; },
       "Error setting variable attenuator to full open position."},
      {"a full-close move that fails", none, [this] { host.attenuator->maxResult = false; },
       "Error setting variable attenuator to full closed position."},
      {"a cross-reference file that cannot be written", none,
       [this] { fs::create_directories(dir / "abs" / "night1_abs_CrossReference.out"); },
       "Error opening output file - "},
      {"an unknown filter", [](Record& r) { r.FilterLabel = "F9"; }, nullptr,
       "Filter \"F9\" is not in the filter list."},
      {"an attenuator that reports an error", none,
       [this] { host.attenuator->asyncOutcome = Outcome::Fail; },
       "Error setting the variable attenuator position."},
      {"an attenuator that cannot start its move", [](Record& r) { r.StrIdentifier = "_rel"; },
       [this] { host.attenuator->moveResult = false; },
       "Error setting the variable attenuator position."},
      {"a lamp that does not come up", [](Record& r) { r.LampPower = TRUE; },
       [this] { host.sphere->SetDefault("RampUp", sphere::kBusy); },
       "Error ramping up the power supply."},
      {"a zoom lens that fails", none,
       [this] {
         // The fault sets state that the run also uses, so it takes the lock the fake's state
         // provides.
         std::lock_guard lock(zoom->lock);
         zoom->failing.insert("MoveToFoV");
       },
       "Error changing the FoV to 2.5\xC2\xB0."},
      {"a path longer than 260 characters",
       [](Record& r) { r.AddFilenameDescriptor = std::string(240, 'x'); }, nullptr,
       "Path greater than 260 characters - "},
      {"a folder that cannot be made", [](Record& r) { r.OutputSubdir = "sub/blocked/deeper"; },
       nullptr, "[ERROR] CScheduler::PellorVFCalibrateThread() Error creating directory: "},
      {"a sub-folder outside the output root", [](Record& r) { r.OutputSubdir = "../../outside"; },
       nullptr, "Data file path outside the calibration output folder - "},
      {"a counter that refuses the set-up", none, [this] { counter->Fail(TallyportFn::Setup); },
       "Error setting up C8855 acquisition."},
      {"a counter that fails to read", none, [this] { counter->Fail(TallyportFn::ReadData, -1); },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Reset has just removed the output folder, so the blocking file is made anew for each case.
    // It stands where "sub/blocked/deeper" would need a folder.
    fs::create_directories(dir / "cal" / "sub");
    testing_support::WriteFile(dir / "cal" / "sub" / "blocked", "a file where a folder goes");
    // The first record switches the lamp off, so the failing one may want
    // it on again.
    auto first = PpuRecord();
    // As a "_rel" record the first one starts no response run, so the full-open and full-close
    // moves and the cross-reference file are first needed by the failing record.
    first.StrIdentifier = "_rel";
    first.LampPower = FALSE;
    Add(first);
    auto failing = PpuRecord();
    // The positions 1, 5 and 9 end up in the file names and tell which record a data file came
    // from.
    failing.Pos = 5;
    c.record(failing);
    Add(failing);
    auto after = PpuRecord();
    after.Pos = 9;
    Add(after);
    // One finished record out of three is 33 percent, so the hook fires between the first record
    // and the failing one.
    hookWindow.percent = 33;
    hookWindow.action = c.fault;
    Run();
    hookWindow.action = nullptr;

    // The blocking file lies in the data folder as well and is taken out of the list before
    // counting.
    auto files = DataFiles();
    files.erase(std::remove(files.begin(), files.end(), "blocked"), files.end());
    ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
    EXPECT_NE(files[0].find("_P01_"), std::string::npos) << files[0];
    EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
    EXPECT_FALSE(Completed());
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    }
    EXPECT_EQ(LastState(messages), kStateStopped);
    // The master file exists or not depending on how far the failing record got. If it does, it
    // must hold the heading line and nothing more.
    const fs::path master = dir / "abs" / "night1_Master_Response.txt";
    if (fs::exists(master)) {
      EXPECT_EQ(AbsFile(master.filename()), "Pos\tVA\tAmmeter\tRadiance\r\n");
    }

    // Everything a case may have changed is put back, whichever case it was, so that a fault
    // cannot reach into the next one.
    instrument->changeFilterResult = true;
    host.attenuator->zeroResult = true;
    host.attenuator->maxResult = true;
    host.attenuator->moveResult = true;
    host.attenuator->asyncOutcome = Outcome::Done;
    host.sphere->SetDefault("RampUp", sphere::kPowerSupplyReady);
    counter->Heal(TallyportFn::Setup);
    counter->Heal(TallyportFn::ReadData);
    {
      std::lock_guard lock(zoom->lock);
      zoom->failing.clear();
    }
  }
}

// The calibrate mode's failures also go to the calibration error log, as
// information lines: among them the data file that cannot be made (whose
// own error line is the photometer's) and the master response file.
TEST_F(PhotometerCalibrateModeTest, FailuresAreWrittenToTheCalibrationErrorLog) {
  // The run's date, from the name of a data file it writes.
  Add(PpuRecord());
  Run();
  const std::string date = Date();
  ASSERT_FALSE(date.empty());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* line;
  } cases[] = {
      {"a data file that cannot be made",
       [&] {
         // A folder that already has the data file's exact name keeps the file from being opened.
         // This is why the date had to be learned from a real run first.
         fs::create_directories(dir / "cal" / "sub" /
                                (PhotometerCalibrationFileName(PpuRecord(), date) + ".crvdat"));
       },
       "Error setting up data file."},
      {"a master response file that cannot be made",
       [&] { testing_support::WriteFile(dir / "abs", "a file where the folder should be"); },
       "CPellorVFCalibrateThread::ScheduleThread() Error creating PPU Master Response file."},
      {"a folder that cannot be made",
       [&] {
         // Here the output root exists but "sub" is a file, so the record's sub-folder cannot be
         // created.
         fs::create_directories(dir / "cal");
         testing_support::WriteFile(dir / "cal" / "sub", "a file where a folder goes");
       },
       "CScheduler::PellorVFCalibrateThread() Error creating directory: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    fs::remove_all(dir / "abs");
    // A new log folder for each case, so the text read back belongs to this run alone.
    testing_support::TempDir calDir;
    host.calibration.ErrorLogPath = calDir.path().string();
    Add(PpuRecord());
    // Comes after Reset, which would otherwise remove the obstacles again.
    c.arrange();
    Run();
    // An assertion that failed inside Run does not leave this loop by itself, so the test ends
    // here before it reads a log that may not be there.
    if (HasFailure()) return;
    ASSERT_TRUE(scheduler.GetCalErrorLog());
    // The log is flushed before its files are read, or lines still held back would be missing from
    // the text.
    scheduler.GetCalErrorLog()->Flush();
    std::string text;
    for (const auto& e : fs::directory_iterator(calDir.path()))
      text += testing_support::ReadFile(e.path());
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << text;
  }
}

// A failed full-open move never leaves a reading that claims to be one.
TEST_F(PhotometerCalibrateModeTest, AFailedFullOpenMoveWritesNoReading) {
  Add(PpuRecord());
  // Set before the run starts, so the very first movement of the only record fails and neither a
  // reading nor a count may follow.
  host.attenuator->zeroResult = false;
  Run();
  EXPECT_FALSE(fs::exists(dir / "abs" / "night1_abs_CrossReference.out"));
  EXPECT_EQ(host.sphere->CallCount("ReadAmmeter"), 0u);
  EXPECT_TRUE(DataFiles().empty());
  EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
}

// A master response file that cannot be made ends the mode at once, with
// the disconnect of a run that keeps what was connected before it and no
// closing line.
TEST_F(PhotometerCalibrateModeTest, AMasterResponseFileThatCannotBeMadeEndsAtOnce) {
  // With a file in the place of the output folder, the master response file has no folder to be
  // created in.
  testing_support::WriteFile(dir / "abs", "a file where the folder should be");
  instrument->MarkConnected();
  Add(PpuRecord());
  // The run asks for the full disconnect, and the instrument was connected beforehand; the check
  // below shows that this early ending keeps it connected all the same.
  Run(TRUE);
  EXPECT_TRUE(HasStatus("Error opening PPU Master Reponse file.\n"));
  EXPECT_TRUE(log.Contains("Error creating PPU Master Response file. Filename = \"" +
                           (dir / "abs" / "night1_Master_Response.txt").string() + "\")"));
  EXPECT_FALSE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_FALSE(log.Contains("Thread is exiting."));
  EXPECT_FALSE(trace.Has("instrument.Disconnect")) << "Disconnect(FALSE) keeps the instrument";
  EXPECT_TRUE(DataFiles().empty());
  EXPECT_EQ(LastState(messages), kStateStopped);
}

// A stop while the gates are counted: the run's worker is waited for, its
// file closed, and the error ending taken with the power-down asked for.
TEST_F(PhotometerCalibrateModeTest, AStopDuringCounting) {
  auto r = PpuRecord();
  // Enough gates that the stop at the second read falls in the middle of the counting.
  r.NumExp = 10000;
  Add(r);
  Add(PpuRecord());
  // The stop is asked for from inside the counter's read, which ties it to a point in the counting
  // and not to a delay.
  counter->OnRead([this](int read) {
    if (read == 2) scheduler.Stop(nullptr);
  });
  instrument->MarkConnected();
  Run(TRUE);
  // Takes the callback off the counter again before the results are examined.
  counter->OnRead(nullptr);
  EXPECT_TRUE(HasStatus("Aborting data acquisition."));
  EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_FALSE(Completed());
  EXPECT_FALSE(photometer->IsAcquisitionRunning());
  // The interrupted record's file may be left or removed; the test accepts either.
  EXPECT_LE(DataFiles().size(), 1u);
  EXPECT_TRUE(trace.Has("instrument.Disconnect")) << "the run file asked for the power-down";
  EXPECT_FALSE(log.Contains("Finished calibration configuration 1 of 2."));
}

// Records of the camera family are refused as a whole: nothing is moved or
// counted.
TEST_F(PhotometerCalibrateModeTest, CameraRecordsAreRefused) {
  // A valid record comes first, so the checks below show that the list is refused before even that
  // one is started.
  Add(PpuRecord());
  // Add takes photometer records, so this one is put into the list directly through the common
  // base type.
  auto camera = std::make_unique<_CRVCAL_HALDEN_STRUCT>();
  camera->InstrumentType = kCalRecordCamera;
  camera->FilterLabel = "F1";
  records.push_back(std::move(camera));
  Run();
  EXPECT_TRUE(log.Contains("Calibration configuration 2 is not a photometer configuration."));
  EXPECT_TRUE(DataFiles().empty());
  EXPECT_TRUE(trace.Of("attenuator.MoveToAsync").empty());
  EXPECT_FALSE(trace.Has("attenuator.MoveToZero"));
  EXPECT_TRUE(HasStatus("Errors occurred. See System Log for details.\n"));
  EXPECT_FALSE(Completed());
}

}  // namespace
