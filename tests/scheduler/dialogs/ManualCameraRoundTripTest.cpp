// The camera page of the manual acquisition dialog on a real driver: a
// set-point changed on the page survives Save, the project file and the
// acquire mode, which drives the camera to it and writes full-sensor frames.
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include "../RealCameraKit.h"
#include "DialogTestSupport.h"
#include "appbase/xml/XmlDocument.h"
#include "cameras/CameraVendorsKit.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/AtikVendor.h"
#include "cameras/atik/SimArtemis.h"
#include "scheduler/dialogs/ManualAcquisitionDlg.h"
#include "scheduler/threads/HaldenManualThread.h"
#include "ui/CameraSettingsPages.h"
#include "ui/controls/Edits.h"

using namespace scheduler_test;

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class ManualCameraRoundTrip : public RealCameraFixture,
                              public ::testing::WithParamInterface<SIM_CAMERA> {
 protected:
  ManualCameraRoundTrip() : RealCameraFixture(GetParam()) { RegisterHaldenManualThreads(); }
  ~ManualCameraRoundTrip() override {
    StopAndWaitIdle();
    UnregisterModeThread(kModeImagerFocus);
    UnregisterModeThread(kModeImagerAcquire);
  }
};

}  // namespace

TEST_P(ManualCameraRoundTrip, ASetpointChangedInTheDialogIsTheOneTheCameraIsDrivenTo) {
  const SIM_CAMERA& sim = GetParam();
  ASSERT_TRUE(camera);
  const std::filesystem::path manual = dir / "manual";
  CManualSettings acquire(0);
  acquire.CameraType = sim.cameraType;
  acquire.SetCameraSettings(*CameraRecord());
  acquire.Acquisition.Filter = "F1";
  acquire.Acquisition.Exposure = 100;
  acquire.Acquisition.NumExposures = 2;
  acquire.Acquisition.Binning = 1;
  acquire.RootPath = manual.string() + "/";
  acquire.FilenameTemplate = "frame_%03f";

  // The dialog, while the camera is connected: the camera's own page.
  ASSERT_TRUE(camera->OpenCamera());
  dialog_test::PromptScope prompts;
  MANUAL_DIALOG_CONTEXT ctx;
  ctx.Acquisition = ReadAcquisitionDialogContext({"F1", "F2"}, false);
  CManualSettings saved(0);
  {
    CManualAcquisitionDlg dlg(acquire, false, ctx, log.log.get(), nullptr, StandardCameraPages());
    dlg.show();
    auto* tabs = dlg.findChild<QTabWidget*>("1140");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), CameraTabForType(sim.cameraType));
    auto* setpoint = tabs->currentWidget()->findChild<CNumberEdit*>("1288");
    ASSERT_NE(setpoint, nullptr);
    setpoint->setText("-12.5");
    Q_EMIT setpoint->editingFinished();
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
    saved = dlg.GetSettings();
  }
  EXPECT_DOUBLE_EQ(RecordSetpoint(saved.GetRecord(sim.cameraType)), -12.5);
  ASSERT_TRUE(camera->CloseCamera());

  // The project file keeps the record under "CameraSettings".
  auto doc = EmptyDocument();
  saved.SerializeXML(*doc, TRUE, MODEL_HALDEN, camera.get(), false);
  const std::string xml = RootXml(*doc);
  EXPECT_NE(xml.find("<CameraSettings><CameraType>"), std::string::npos) << xml;
  CManualSettings loaded(0);
  loaded.SerializeXML(*doc, FALSE, MODEL_HALDEN, camera.get(), false);
  EXPECT_EQ(loaded.CameraType, sim.cameraType);
  EXPECT_DOUBLE_EQ(RecordSetpoint(loaded.GetRecord(sim.cameraType)), -12.5);

  // The acquire mode drives the camera to it and writes whole frames.
  auto project = SmallProject((dir / "images").string());
  project->acquireSettings = loaded;
  host.SetProject(project);
  ASSERT_TRUE(scheduler.Start(kModeImagerAcquire, FALSE, FALSE));
  ASSERT_TRUE(WaitIdle(60s));
  const auto writes = SetpointWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_NE(std::find(writes.begin(), writes.end(), -12.5), writes.end()) << log.Text();
  const auto images = ImageSizes(manual);
  ASSERT_EQ(images.size(), 2u) << log.Text();
  for (const auto& [name, size] : images)
    EXPECT_EQ(size, std::make_pair(sim.width, sim.height)) << name;
  EXPECT_FALSE(log.Contains("[ERROR]")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Cameras, ManualCameraRoundTrip, ::testing::ValuesIn(SimulatedCameras()),
                         [](const auto& info) { return std::string(info.param.kind); });

namespace {

// The sample's Atik camera on its simulated library. Its full frames take
// real time to read out and post, which the clock does not speed up: after a
// stop the mode waits 10 s of the clock for the driver's last frame, so the
// clock runs slowly enough that this wait outlasts any readout, however
// loaded or instrumented the build.
class SampleAtikManualRun : public RealCameraFixture {
 protected:
  static constexpr double kClockFactor = 2.0;
  SampleAtikManualRun()
      : RealCameraFixture(SIM_CAMERA{"Atik", CAMERA_ATIK, "Atik Sim 414", 0, 0}, kClockFactor) {
    RegisterHaldenManualThreads();
    RegisterCameraDriver(CAMERA_ATIK, [this](std::shared_ptr<CLogFile>) {
      return std::make_shared<CArtemisCam>(log.log);
    });
    instrument->SetCameraType(CAMERA_ATIK);
    camera = instrument->GetCamera();
    _ATIK_SETTINGS own;
    own.CameraName = "Atik Sim 414";
    own.CameraId = 0;
    own.TargetTemp = -5.0;
    own.EnableCooler = FALSE;
    camera->SetSettings(std::make_shared<_ATIK_SETTINGS>(own));
  }
  ~SampleAtikManualRun() override {
    StopAndWaitIdle();
    theInstrument.Reset();
    camera.reset();
    instrument.reset();
    UnregisterCameraDriver(CAMERA_ATIK);
    UnregisterModeThread(kModeImagerFocus);
    UnregisterModeThread(kModeImagerAcquire);
  }
  std::shared_ptr<atik::SimArtemis> atikSim = atik::SimArtemis::CreateDefault();
  atik::ScopedArtemisLibrary atikLibrary{atikSim};
};

}  // namespace

// A project without manual settings (the sample): the dialog shows the
// Atik page with the manual record's set-point, and what it saves runs in
// both hand-started modes on the whole sensor.
TEST_F(SampleAtikManualRun, TheAtikPageFillsTheRecordAndBothModesRunOnTheWholeSensor) {
  const std::filesystem::path manual = dir / "manual";
  dialog_test::PromptScope prompts;
  ASSERT_TRUE(camera->OpenCamera());  // connected, as after "Connect"
  MANUAL_DIALOG_CONTEXT ctx;
  ctx.Acquisition = ReadAcquisitionDialogContext({"F1", "F2"}, false);
  auto project = SmallProject((dir / "images").string());
  for (bool continuous : {false, true}) {
    SCOPED_TRACE(continuous ? "continuous" : "acquire");
    CManualSettings settings(continuous ? 1 : 0);
    settings.CameraType = CAMERA_ATIK;
    settings.Acquisition.Filter = "F1";
    settings.Acquisition.Exposure = 100;
    settings.Acquisition.NumExposures = 2;
    settings.Acquisition.Binning = 1;
    settings.IgnoreTempSetpoint = TRUE;
    settings.RootPath = manual.string() + "/";
    settings.FilenameTemplate = "frame_%03f";
    CManualAcquisitionDlg dlg(settings, continuous, ctx, log.log.get(), nullptr,
                              StandardCameraPages());
    dlg.show();
    auto* tabs = dlg.findChild<QTabWidget*>("1140");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), TAB_ATIK);
    auto* setpoint = tabs->currentWidget()->findChild<QSpinBox*>("1095");
    ASSERT_NE(setpoint, nullptr);
    EXPECT_EQ(setpoint->value(), -20);  // the manual record's, shown
    setpoint->setValue(-8);
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
    const auto* atik =
        dynamic_cast<const _ATIK_SETTINGS*>(dlg.GetSettings().GetRecord(CAMERA_ATIK));
    ASSERT_NE(atik, nullptr);
    EXPECT_EQ(atik->TargetTemp, -8.0);
    EXPECT_EQ(atik->CameraName, "Atik Sim 414");
    EXPECT_EQ(std::vector<int>({atik->RoiX, atik->RoiY, atik->RoiW, atik->RoiH}),
              std::vector<int>({0, 0, 1392, 1040}));
    (continuous ? project->continuousSettings : project->acquireSettings) = dlg.GetSettings();
  }
  ASSERT_TRUE(camera->CloseCamera());
  host.SetProject(project);

  ASSERT_TRUE(scheduler.Start(kModeImagerAcquire, FALSE, FALSE));
  ASSERT_TRUE(WaitIdle(60s));
  const auto images = ImageSizes(manual);
  ASSERT_EQ(images.size(), 2u) << log.Text();
  for (const auto& [name, size] : images) EXPECT_EQ(size.first * size.second, 1392 * 1040) << name;

  const int before = atikSim->FramesTaken(0);
  ASSERT_TRUE(scheduler.Start(kModeImagerFocus, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return atikSim->FramesTaken(0) >= before + 2; }, "no frames"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle(60s));
  EXPECT_FALSE(log.Contains("[ERROR]")) << log.Text();
}
