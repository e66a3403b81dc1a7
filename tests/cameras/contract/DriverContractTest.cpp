// What every camera driver does alike, run over each vendor's simulated
// library loaded by file name as the program loads the vendor's own: the
// library's variable names the file, the driver finds and binds it. What a
// vendor's driver answers where the contract leaves it open is in its row
// of Vendors.cpp; the cases are the same for all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "Vendors.h"
#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlNode.h"
#include "cameras/DriverTestKit.h"
#include "cameras/SimLibraryKit.h"

using namespace contract;
using namespace driver_test;
using namespace sim_library;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A frame that no test waits for: a run that ends while it is exposing did
// not wait for it.
constexpr int kLongExposureMs = 10 * 60 * 1000;

const char* StepName(Step step) {
  switch (step) {
    case Step::Initialize:
      return "InitializeLibrary";
    case Step::Open:
      return "OpenCamera";
    case Step::Configure:
      return "ConfigureCamera";
    case Step::Setup:
      return "SetupExposureCont";
    case Step::Series:
      return "the series";
    case Step::None:
      break;
  }
  return "none";
}

class DriverContractTest : public SimLibraryFixture, public ::testing::WithParamInterface<size_t> {
 protected:
  DriverContractTest() { UseLibrary(SimFile("", V().file)); }
  ~DriverContractTest() override {
    cam.reset();
    V().forget();
  }

  const Vendor& V() const { return Vendors()[GetParam()]; }

  // The driver loads `file` from now on; the test's own handle on it sets
  // its clock and cameras when it can be loaded.
  void UseLibrary(const std::string& file) {
    cam.reset();
    sim.reset();
    env.reset();
    env.emplace(V().variable, file);
    V().forget();
    if (!fs::exists(file)) return;
    sim = std::make_unique<SimLibrary>(file);
    if (V().clockFactor > 0) {
      if (auto set = sim->Fn<void (*)(double)>("CorvaneSimSetClockFactor")) set(V().clockFactor);
    }
    if (V().prepare) V().prepare(*sim);
  }
  // Moves the library's clock on where the suite holds it; elsewhere it
  // runs by itself.
  void AdvanceLibraryClock(int64_t ms) {
    if (V().clockFactor == 0 && sim) sim->AdvanceClockMs(ms);
  }

  CCameraBase& Cam() {
    if (!cam) cam = V().make(log);
    return *cam;
  }

  // Runs the steps from nothing to `last` (Series: one frame saved as
  // "step_000"); answers the first that fails, None when all succeed.
  Step FirstFailingStep(Step last) {
    CCameraBase& c = Cam();
    if (V().initializeFirst && !c.InitializeLibrary()) return Step::Initialize;
    if (last == Step::Initialize) return Step::None;
    if (!c.OpenCamera()) return Step::Open;
    if (V().afterOpen) V().afterOpen(c);
    if (last == Step::Open) return Step::None;
    if (!c.ConfigureCamera()) return Step::Configure;
    if (last == Step::Configure) return Step::None;
    if (!V().setup(c, V().shortExposureMs, 1)) return Step::Setup;
    if (last == Step::Setup) return Step::None;
    if (!StartSeries("step", V().shortExposureMs, 1) || !WaitSet(done) || abort.IsSet() ||
        !fs::exists(ImagePath("step_000.png")))
      return Step::Series;
    return Step::None;
  }
  ::testing::AssertionResult Ready() {
    const Step failed = FirstFailingStep(Step::Configure);
    if (failed == Step::None) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << StepName(failed) << " failed\n" << LogText();
  }

  // Sets up and starts a series of `count` frames saved as PNG under
  // "`name`_NNN", with progress messages to the recording window.
  bool StartSeries(const std::string& name, int ms, int count) {
    if (!V().setup(Cam(), ms, count)) return false;
    Cam().SetOutputFile(ImagePath(name + "_%03f"), TRUE, FALSE, FALSE, TRUE);
    IMAGE_INFO info;
    info.SiteID = "SIM";
    return Cam().StartAcquisition(&abort, &done, info, &window) == TRUE;
  }

  // What starts the line of the driver's call that loads the library:
  // InitializeLibrary, or OpenCamera where that initialises.
  std::string Loader() const {
    return std::string(V().className) +
           (V().initializeFirst ? "::InitializeLibrary() " : "::OpenCamera() ");
  }

  // The driver lists the library's cameras, the chosen one among them.
  ::testing::AssertionResult ListsTheCamera() {
    const auto names = V().names(Cam());
    if (names.size() != V().cameraCount)
      return ::testing::AssertionFailure() << names.size() << " cameras listed";
    if (std::find(names.begin(), names.end(), V().camera) == names.end())
      return ::testing::AssertionFailure() << V().camera << " not listed";
    return ::testing::AssertionSuccess();
  }

  // The image files saved under the images folder, by name.
  std::vector<fs::path> Saved() const {
    std::vector<fs::path> files;
    if (fs::exists(ImagePath()))
      for (const auto& e : fs::recursive_directory_iterator(ImagePath()))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  std::optional<ScopedEnv> env;
  std::unique_ptr<SimLibrary> sim;
  std::unique_ptr<CCameraBase> cam;
};

std::string VendorName(const ::testing::TestParamInfo<size_t>& info) {
  return Vendors()[info.param].name;
}

}  // namespace

TEST_P(DriverContractTest, TheLibraryIsLoadedFromItsFileAndListsTheCamera) {
  ASSERT_STREQ(StepName(FirstFailingStep(V().initializeFirst ? Step::Initialize : Step::Open)),
               "none")
      << LogText();
  EXPECT_TRUE(LogHas(Loader() + "Loaded " + sim->Path())) << LogText();
  EXPECT_TRUE(ListsTheCamera());
}

TEST_P(DriverContractTest, OpensConfiguresAndClosesTheChosenCamera) {
  EXPECT_FALSE(Cam().IsCameraOpen());
  ASSERT_TRUE(Ready());
  EXPECT_TRUE(Cam().IsCameraOpen());
  EXPECT_EQ(Cam().GetNumberPixels(), V().numberPixels);
  EXPECT_EQ(Cam().GetCameraType(), Cam().GetSettings()->CameraType);
  EXPECT_TRUE(Cam().CloseCamera()) << LogText();
  EXPECT_FALSE(Cam().IsCameraOpen());
  // Closed, it opens again.
  EXPECT_TRUE(Cam().OpenCamera()) << LogText();
}

TEST_P(DriverContractTest, ASeriesSavesEachFrameInOrder) {
  ASSERT_TRUE(Ready());
  constexpr int kFrames = 3;
  ASSERT_TRUE(StartSeries("f", V().shortExposureMs, kFrames)) << LogText();
  ASSERT_TRUE(WaitSet(done)) << LogText();
  EXPECT_FALSE(abort.IsSet()) << LogText();
  const auto files = Saved();
  ASSERT_EQ(files.size(), static_cast<size_t>(kFrames)) << LogText();
  int previous = -1;
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(files[i].filename(), "f_00" + std::to_string(i) + ".png");
    BitmapPtr png = LoadImage(files[i].string());
    ASSERT_TRUE(png) << files[i];
    EXPECT_EQ(FreeImage_GetWidth(png.get()), V().width);
    EXPECT_EQ(FreeImage_GetHeight(png.get()), V().height);
    // The run's info reaches every file.
    FITAG* site = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, png.get(), "Site ID", &site)) << files[i];
    EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(site)), "SIM");
    // Each file holds the camera's next frame (its number in the top bits
    // of every pixel).
    const int frame = Pixel16(png.get(), 0, 0) >> 12;
    if (previous >= 0) {
      EXPECT_EQ(frame, (previous + 1) % 16) << files[i];
    }
    previous = frame;
  }
  // The series' progress runs from 0 to 100.
  std::vector<intptr_t> series;
  auto messages = window.Take();
  for (auto [w, l] : Progress(messages))
    if (w == kSeriesProgress) series.push_back(l);
  ASSERT_FALSE(series.empty());
  EXPECT_EQ(series.front(), 0);
  EXPECT_EQ(series.back(), 100);
  auto unsaved = Cam().GetUnsavedFrames();
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(unsaved->Count(), 0);
}

// A stop or an abort while a frame is exposing: the run ends without
// waiting for that frame, saving nothing, and the next series runs as
// usual. Where the driver's stop is absent the run goes on until the
// abort.
TEST_P(DriverContractTest, AStopOrAnAbortEndsTheRunWithoutTheFrameInProgress) {
  ASSERT_TRUE(Ready());
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "abort");
    abort.ResetEvent();
    // More frames than the clock is moved on for.
    ASSERT_TRUE(StartSeries(stop ? "stopped" : "aborted", kLongExposureMs, 100)) << LogText();
    ASSERT_TRUE(WaitUntil([&] { return !Cam().IsCameraIdle(); })) << LogText();
    if (stop) {
      EXPECT_EQ(Cam().StopAcquisition(), V().stopAnswer);
      if (!V().stopEndsTheSeries) {
        // Still exposing: the frame in progress comes in and is saved. (The
        // clock is moved on until it does, as the exposure may have begun
        // only after a move.)
        EXPECT_TRUE(WaitUntil([&] {
          if (fs::exists(ImagePath("stopped_000.png"))) return true;
          AdvanceLibraryClock(kLongExposureMs);
          std::this_thread::sleep_for(100ms);
          return false;
        })) << LogText();
        EXPECT_FALSE(done.IsSet());
        abort.Set();
      }
    } else {
      abort.Set();
    }
    ASSERT_TRUE(WaitSet(done)) << LogText();
    EXPECT_TRUE(WaitUntil([&] { return Cam().IsCameraIdle() == TRUE; }));
    if (stop && V().stopEndsTheSeries) {
      EXPECT_EQ(abort.IsSet(), V().stopSetsAbort);
      EXPECT_TRUE(Saved().empty()) << Saved().front();
    }
    if (!stop) {
      EXPECT_FALSE(fs::exists(ImagePath("aborted_000.png")));
    }
  }
  // The stop and the abort are over: the next series runs whole.
  abort.ResetEvent();
  ASSERT_TRUE(StartSeries("after", V().shortExposureMs, 2)) << LogText();
  ASSERT_TRUE(WaitSet(done)) << LogText();
  EXPECT_FALSE(abort.IsSet()) << LogText();
  EXPECT_TRUE(fs::exists(ImagePath("after_000.png")));
  EXPECT_TRUE(fs::exists(ImagePath("after_001.png")));
}

// A stop or an abort once frames have been saved: the run ends early,
// as done, and keeps the frames it took, in order from the first. Where
// the driver's stop is absent the series goes on until the abort.
TEST_P(DriverContractTest, AStopOrAnAbortBetweenFramesKeepsTheFramesTaken) {
  ASSERT_TRUE(Ready());
  constexpr int kFrames = 200;
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "abort");
    const std::string name = stop ? "stopped" : "aborted";
    abort.ResetEvent();
    ASSERT_TRUE(StartSeries(name, V().shortExposureMs, kFrames)) << LogText();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(ImagePath(name + "_000.png")); })) << LogText();
    if (stop) {
      EXPECT_EQ(Cam().StopAcquisition(), V().stopAnswer);
      if (!V().stopEndsTheSeries) {
        const size_t before = Saved().size();
        EXPECT_TRUE(WaitUntil([&] { return Saved().size() > before; })) << "the series ended";
        abort.Set();
      }
    } else {
      abort.Set();
    }
    ASSERT_TRUE(WaitSet(done, std::chrono::minutes(1))) << LogText();
    if (stop && V().stopEndsTheSeries) {
      EXPECT_EQ(abort.IsSet(), V().stopSetsAbort);
    }
    Cam().CloseCamera();  // joins the saves
    const auto files = Saved();
    EXPECT_LT(files.size(), static_cast<size_t>(kFrames));
    int previous = -1;
    for (size_t i = 0; i < files.size(); ++i) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%s_%03zu.png", name.c_str(), i);
      EXPECT_EQ(files[i].filename(), expected);
      BitmapPtr png = LoadImage(files[i].string());
      ASSERT_TRUE(png) << files[i];
      const int frame = Pixel16(png.get(), 0, 0) >> 12;
      if (previous >= 0) {
        EXPECT_EQ(frame, (previous + 1) % 16) << files[i];
      }
      previous = frame;
    }
    fs::remove_all(ImagePath());
    ASSERT_TRUE(Ready());
  }
}

TEST_P(DriverContractTest, TheLiveViewShowsFramesAndSavesNone) {
  ASSERT_TRUE(Ready());
  ASSERT_TRUE(V().setup(Cam(), V().shortExposureMs, -1)) << LogText();
  Cam().SetOutputFile(ImagePath("live_%03f"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(Cam().StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 3, 20s)) << LogText();
  abort.Set();
  ASSERT_TRUE(WaitSet(done)) << LogText();
  // Each image shown is a new frame of the camera (its number in the top
  // bits of every pixel).
  int previous = -1;
  for (auto& m : window.Take())
    if (m.id == platform::WM_NEW_IMAGE) {
      auto* image = platform::PayloadAs<CAMERA_IMAGE>(m.payload.get());
      ASSERT_NE(image, nullptr);
      ASSERT_NE(image->pBitmap, nullptr);
      EXPECT_EQ(FreeImage_GetWidth(image->pBitmap.get()), V().width);
      EXPECT_EQ(FreeImage_GetHeight(image->pBitmap.get()), V().height);
      const int frame = Pixel16(image->pBitmap.get(), 0, 0) >> 12;
      EXPECT_NE(frame, previous);
      previous = frame;
    }
  EXPECT_TRUE(Saved().empty()) << "live frames are not saved";
}

TEST_P(DriverContractTest, TheTemperatureLocksOnceTheSetpointIsReached) {
  ASSERT_TRUE(Ready());
  Cam().EnableCooler();  // as the connect step does; some drivers cool as configured
  double setpoint = 0, temp = 0;
  ASSERT_TRUE(Cam().GetTempSetpoint(setpoint)) << LogText();
  if (V().clockFactor == 0) {
    // The sensor starts warm and the clock stands still until moved.
    ASSERT_TRUE(Cam().GetTemp(temp)) << LogText();
    EXPECT_GT(temp, setpoint + 1.0);
    EXPECT_FALSE(Cam().IsTempLocked());
  }
  EXPECT_TRUE(WaitUntil([&] {
    AdvanceLibraryClock(60 * 1000);
    return Cam().GetTemp(temp) && Cam().GetTempSetpoint(setpoint) && Cam().IsTempLocked();
  })) << temp
      << " for " << setpoint << "\n"
      << LogText();
  EXPECT_LT(std::abs(temp - setpoint), 1.0);
  EXPECT_DOUBLE_EQ(Cam().GetLastTemp(), temp);
  EXPECT_DOUBLE_EQ(Cam().GetLastTempSetpoint(), setpoint);
}

TEST_P(DriverContractTest, AMissingLibraryIsAClearErrorAndTheLibraryIsFoundOnceThere) {
  const fs::path gone = dir / "sdk" / V().file;
  UseLibrary(gone.string());
  const Step load = V().initializeFirst ? Step::Initialize : Step::Open;
  EXPECT_STREQ(StepName(FirstFailingStep(Step::Series)), StepName(load));
  EXPECT_FALSE(Cam().InitializeLibrary());
  EXPECT_TRUE(
      LogHas(std::string(V().className) + "::InitializeLibrary() Error loading " + gone.string()))
      << LogText();
  EXPECT_TRUE(StatusHas("Error loading " + gone.string() + ": cannot open shared object file"));
  // The camera stays closed and the program goes on.
  EXPECT_FALSE(Cam().OpenCamera());
  EXPECT_FALSE(Cam().IsCameraOpen());
  Cam().CloseCamera();
  // Installed afterwards, the library is found by the next call.
  fs::create_directories(gone.parent_path());
  fs::copy_file(SimFile("", V().file), gone);
  // The test's handle keeps the module the driver then maps.
  sim = std::make_unique<SimLibrary>(gone.string());
  if (V().prepare) V().prepare(*sim);
  EXPECT_STREQ(StepName(FirstFailingStep(Step::Open)), "none") << LogText();
  EXPECT_TRUE(LogHas(Loader() + "Loaded " + gone.string())) << LogText();
  EXPECT_TRUE(ListsTheCamera());
  EXPECT_TRUE(Cam().CloseCamera());
  EXPECT_TRUE(Cam().UnInitializeLibrary());
}

TEST_P(DriverContractTest, ALibraryLackingAFunctionFailsOnlyWhereItIsNeeded) {
  UseLibrary(SimFile(std::string("without-") + V().missingFunction, V().file));
  ASSERT_TRUE(sim && sim->IsOpen());
  EXPECT_STREQ(StepName(FirstFailingStep(Step::Series)), StepName(V().failsWithout)) << LogText();
  for (const auto& line : V().missingLines) EXPECT_TRUE(LogHas(line)) << line << "\n" << LogText();
  // The driver closes and goes as usual.
  Cam().CloseCamera();
  EXPECT_FALSE(Cam().IsCameraOpen());
  cam.reset();
}

TEST_P(DriverContractTest, TheSettingsSurviveASaveAndALoad) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Settings"));
  auto node = doc.GetDocumentElement()->GetChild("CameraSettings");
  Cam().SerializeXML(doc, *node, TRUE, nullptr);
  const std::string saved = node->GetXml();

  // A driver that read an empty element (the defaults) writes something
  // else, until it has read the saved one.
  auto fresh = V().make(log);
  XmlDocument empty;
  ASSERT_TRUE(empty.LoadXml("<Settings><CameraSettings/></Settings>"));
  auto emptyNode = empty.GetDocumentElement()->GetChild("CameraSettings");
  fresh->SerializeXML(empty, *emptyNode, FALSE, nullptr);
  XmlDocument other;
  ASSERT_TRUE(other.Create("Settings"));
  auto otherNode = other.GetDocumentElement()->GetChild("CameraSettings");
  fresh->SerializeXML(other, *otherNode, TRUE, nullptr);
  EXPECT_NE(otherNode->GetXml(), saved);

  fresh->SerializeXML(doc, *node, FALSE, nullptr);
  XmlDocument again;
  ASSERT_TRUE(again.Create("Settings"));
  auto againNode = again.GetDocumentElement()->GetChild("CameraSettings");
  fresh->SerializeXML(again, *againNode, TRUE, nullptr);
  EXPECT_EQ(againNode->GetXml(), saved);
}

// A record of another camera type changes nothing and is not written; a
// record of the driver's own type is written instead of the driver's; the
// driver's record is handed out as a copy.
TEST_P(DriverContractTest, OnlyRecordsOfTheDriversOwnTypeAreTakenOrWritten) {
  auto Xml = [&](CCameraBase& c, _CAMERA_SETTINGS* record) {
    XmlDocument doc;
    EXPECT_TRUE(doc.Create("Settings"));
    auto node = doc.GetDocumentElement()->GetChild("CameraSettings");
    c.SerializeXML(doc, *node, TRUE, record);
    return node->GetXml();
  };
  const int type = Cam().GetCameraType();
  const std::string mine = Xml(Cam(), nullptr);
  _CAMERA_SETTINGS foreign(type + 1);
  EXPECT_EQ(Xml(Cam(), &foreign), "<CameraSettings/>");
  Cam().SetSettings(std::make_shared<_CAMERA_SETTINGS>(type + 1));
  EXPECT_EQ(Cam().GetCameraType(), type);
  EXPECT_EQ(Xml(Cam(), nullptr), mine);

  // GetSettings hands out a new copy: the defaults read into it leave the
  // driver's own record as it was.
  auto copy = Cam().GetSettings();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->CameraType, type);
  EXPECT_NE(copy.get(), Cam().GetSettings().get());
  XmlDocument empty;
  ASSERT_TRUE(empty.LoadXml("<Settings><CameraSettings/></Settings>"));
  auto emptyNode = empty.GetDocumentElement()->GetChild("CameraSettings");
  auto defaults = Cam().GetSettings();
  Cam().SerializeXML(empty, *emptyNode, FALSE, defaults.get());
  ASSERT_NE(Xml(Cam(), defaults.get()), mine);
  EXPECT_EQ(Xml(Cam(), nullptr), mine);

  // Another driver of the kind, with the defaults, writes the record it is
  // given instead of its own.
  auto fresh = V().make(log);
  fresh->SerializeXML(empty, *emptyNode, FALSE, nullptr);
  ASSERT_NE(Xml(*fresh, nullptr), mine);
  EXPECT_EQ(Xml(*fresh, copy.get()), mine);
}

// Frames whose files cannot be written are counted, with the reason, and
// the series still ends as done.
TEST_P(DriverContractTest, FramesThatCannotBeSavedAreCounted) {
  ASSERT_TRUE(Ready());
  fs::create_directories(ImagePath());
  std::ofstream(ImagePath("blocked")) << "a file where the folder should be";
  constexpr int kFrames = 2;
  ASSERT_TRUE(V().setup(Cam(), V().shortExposureMs, kFrames)) << LogText();
  Cam().SetOutputFile(ImagePath("blocked/f_%03f"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(Cam().StartAcquisition(&abort, &done, IMAGE_INFO{}, nullptr));
  ASSERT_TRUE(WaitSet(done)) << LogText();
  Cam().CloseCamera();  // joins the saves
  auto unsaved = Cam().GetUnsavedFrames();
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(unsaved->Count(), kFrames) << LogText();
  EXPECT_FALSE(unsaved->LastReason().empty());
}

INSTANTIATE_TEST_SUITE_P(Vendors, DriverContractTest, ::testing::Range<size_t>(0, Vendors().size()),
                         VendorName);
