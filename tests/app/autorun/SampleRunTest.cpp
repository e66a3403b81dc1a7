// "corvane run" with the sample project: start-up loads it, the auto-run
// connects the simulated Kestle imager and its simulated camera and starts
// the schedule, which saves its first frames; stopping it ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "cameras/TestWaits.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "scheduler/Scheduler.h"
#include "sim/InstrumentSim.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class SchedulerFrame : public IMainFrame {
 public:
  explicit SchedulerFrame(CCorvaneAppCore& app) : scheduler(app, messages) {}
  void SetDocument(CCorvaneDoc*) override {}
  void UpdateRibbonCategories() override {}
  void ShowCaptionBar(bool) override {}
  void ShowMaximized() override {}
  platform::MessageTarget& MessageTarget() override { return messages; }
  void SetDisplayMode(int) override {}
  void SetFilterCount(int) override {}
  void CreateDisplayControls() override {}
  void OnHomeConnect() override { scheduler.OnHomeConnect(); }
  int GetConnectionState() override { return scheduler.GetConnectionState(); }
  unsigned GetFailedConnectCount() override { return scheduler.GetFailedConnectCount(); }
  bool StartSchedule(int mode, bool calibration, bool disconnectAll) override {
    return scheduler.StartSchedule(mode, calibration, disconnectAll);
  }
  testing_support::RecordingMessageTarget messages;
  CFrameScheduler scheduler;
};

class Windows : public IAppWindows {
 public:
  explicit Windows(CCorvaneAppCore& app) : m_app(app) {}
  std::unique_ptr<ISplashScreen> StartSplash() override { return nullptr; }
  IMainFrame* CreateMainFrame(CCorvaneDoc&) override {
    frame = std::make_unique<SchedulerFrame>(m_app);
    return frame.get();
  }
  void Sleep(int) override {}
  std::unique_ptr<SchedulerFrame> frame;

 private:
  CCorvaneAppCore& m_app;
};

std::string SampleWithImageRoot(const fs::path& root) {
  std::string text = testing_support::ReadFile(fs::path(CORVANE_SOURCE_DIR) / "resources" /
                                               "sample" / "Sample.crv");
  const std::string placeholder = "@IMAGE_ROOT@";
  text.replace(text.find(placeholder), placeholder.size(), root.string());
  return text;
}

}  // namespace

TEST(SampleRun, TheAutoRunStartsTheSampleSchedule) {
  testing_support::ScopedEnvironment env;
  // Fast enough for the five-second count-down and the exposures, slow
  // enough for the serial time-outs of the simulated board.
  testing_support::FastClockScope fast(40.0);
  auto artemis = std::make_shared<atik::SimArtemis>();
  atik::SimArtemisDevice device;
  device.name = "Atik Sim 414";
  device.width = 32;
  device.height = 24;
  artemis->SetDevice(0, device);
  atik::ScopedArtemisLibrary library(artemis);

  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::Kestle;
  options.firstCom = 1;
  sim::InstrumentSim instrument(options);

  const fs::path images = env.root() / "images";
  const fs::path project = env.root() / "Sample.crv";
  testing_support::WriteFile(project, SampleWithImageRoot(images));
  env.settings().WriteString("Settings", "LastProjectPath", project.string());
  env.settings().WriteString("Settings", "StartupOption", "Load last loaded project");

  {
    CCorvaneAppCore app;
    Windows windows(app);
    const char* argv[] = {"corvane", "run"};
    ASSERT_TRUE(app.InitInstance(windows, 2, argv));
    auto& messages = windows.frame->messages;
    auto statuses = [&] {
      std::vector<std::string> out;
      for (auto& m : messages.Take())
        if (auto* t = platform::PayloadAs<std::string>(m.payload.get())) out.push_back(*t);
      return out;
    };
    std::vector<std::string> seen;
    auto sawFrames = [&] {
      for (auto& s : statuses()) seen.push_back(s);
      int done = 0;
      for (size_t i = 0; i + 1 < seen.size(); ++i)
        done += seen[i].rfind("Acquiring data for acquisition", 0) == 0 && seen[i + 1] == "Done.\n";
      return done >= 2;
    };
    ASSERT_TRUE(camera_test::WaitUntil(sawFrames, std::chrono::seconds(120)))
        << "statuses so far: " << seen.size();
    EXPECT_EQ(seen.front(), "Auto connecting in 5 seconds ...\n");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Starting a schedule mode acquisition.\n"),
              seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Acquiring data for acquisition DARK ... "),
              seen.end());
    EXPECT_NE(dynamic_cast<CKestleFilterwheel*>(theInstrument.Get().get()), nullptr);

    windows.frame->scheduler.Stop();
    ASSERT_TRUE(camera_test::WaitUntil(
        [&] { return windows.frame->scheduler.Scheduler().IsIdle(); }, std::chrono::seconds(60)));
    EXPECT_EQ(windows.frame->scheduler.GetConnectionState(), kConnected);  // the frame's connect
    windows.frame->scheduler.OnHomeDisconnect();
    ASSERT_TRUE(camera_test::WaitUntil(
        [&] { return windows.frame->scheduler.GetConnectionState() == kDisconnected; },
        std::chrono::seconds(60)));
    app.ExitInstance();
    app.ClearMainFrame();
    windows.frame.reset();
  }
  size_t pngs = 0;
  for (const auto& e : fs::recursive_directory_iterator(images))
    pngs += e.path().extension() == ".png" && e.path().filename().string().rfind("SAMPLE_", 0) == 0;
  EXPECT_GE(pngs, 2u);
  theInstrument.Reset();
}

// "corvane run" when the last project does not open (here, cut short):
// start-up goes on with a new project, which has no instrument, so the
// auto-run's connect connects nothing and says so; "Successfully
// connected." never appears without an instrument. The last project stays
// for the next start.
TEST(SampleRun, TheAutoRunOfAProjectThatDidNotOpenReportsNoConnection) {
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast(40.0);
  const fs::path project = env.root() / "Sample.crv";
  const std::string text = SampleWithImageRoot(env.root() / "images");
  testing_support::WriteFile(project, text.substr(0, text.size() / 2));
  env.settings().WriteString("Settings", "LastProjectPath", project.string());
  env.settings().WriteInt("Settings", "EnableSplashScreen", 0);
  {
    CCorvaneAppCore app;
    Windows windows(app);
    const char* argv[] = {"corvane", "run"};
    ASSERT_TRUE(app.InitInstance(windows, 2, argv));
    std::vector<std::string> seen;
    auto ended = [&] {
      for (auto& m : windows.frame->messages.Take())
        if (auto* t = platform::PayloadAs<std::string>(m.payload.get())) seen.push_back(*t);
      return !app.IsAutoRunning() && std::find(seen.begin(), seen.end(),
                                               "Auto connecting in 1 seconds ...\n") != seen.end();
    };
    ASSERT_TRUE(camera_test::WaitUntil(ended, std::chrono::seconds(60)));
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "Successfully connected.\n"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                        "Not connected: the project has no instrument (Instrument Settings).\n"),
              seen.end());
    EXPECT_EQ(windows.frame->scheduler.GetConnectionState(), kDisconnected);
    app.ExitInstance();
    app.ClearMainFrame();
    windows.frame.reset();
  }
  theInstrument.Reset();
  EXPECT_EQ(env.settings().GetString("Settings", "LastProjectPath", ""), project.string());
}
