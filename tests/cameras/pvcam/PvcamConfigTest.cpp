// The PVCAM settings record in the project file, the temperatures with
// their cache, and the lock watch, on the simulated library.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "PvcamTestKit.h"
#include "appbase/xml/XmlDocument.h"

using namespace pvcam;
using namespace pvcam_test;
using namespace driver_test;
using namespace std::chrono_literals;

namespace {

class PvcamXmlTest : public PvcamFixture {
 protected:
  // The "CameraSettings" element of `xml`, read into a new record.
  _PVCAM64_SETTINGS Load(const std::string& xml, std::string* written = nullptr) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadXml(xml));
    auto node = doc.SelectSingleNode("/CameraSettings");
    EXPECT_TRUE(node);
    _PVCAM64_SETTINGS s;
    s.CameraName = "before";
    CPvcam64Base cam(log);
    cam.SerializeXML(doc, *node, FALSE, &s);
    if (written) *written = node->GetXml();
    return s;
  }
};

TEST_F(PvcamXmlTest, AnEmptyElementLoadsTheDefaultsAndWritesThemBack) {
  std::string written;
  const _PVCAM64_SETTINGS s =
      Load("<CameraSettings><CameraType>qimaging</CameraType></CameraSettings>", &written);
  EXPECT_EQ(s.CameraName, "");
  for (int v : {s.X, s.Y, s.W, s.H, s.ReadoutPort, s.ReadoutSpeed, s.CCDGain}) EXPECT_EQ(v, -1);
  EXPECT_DOUBLE_EQ(s.TempSetpoint, -999.9);
  EXPECT_FALSE(s.FlipHorizontal);
  EXPECT_TRUE(s.FlipVertical);
  EXPECT_FALSE(s.AllowCoolerDisabling);
  EXPECT_EQ(s.CameraType, CAMERA_QIMAGING);
  EXPECT_NE(written.find("<ReadoutPort>-1</ReadoutPort>"), std::string::npos) << written;
  EXPECT_NE(written.find("<FlipVertical>true</FlipVertical>"), std::string::npos) << written;
  EXPECT_NE(written.find("<ROI><X>-1</X><Y>-1</Y><W>-1</W><H>-1</H></ROI>"), std::string::npos)
      << written;
}

TEST_F(PvcamXmlTest, BooleansReadInAnyCaseAndOtherTextsGiveTheDefault) {
  struct Case {
    const char* text;
    BOOL flip;
    const char* rewritten;  // null: left as it was
  };
  for (const Case& c :
       {Case{"TRUE", TRUE, nullptr}, Case{"false", FALSE, nullptr}, Case{"True", TRUE, nullptr},
        Case{"yes", TRUE, "true"}, Case{"1", TRUE, "true"}}) {
    std::string written;
    const _PVCAM64_SETTINGS s = Load(std::string("<CameraSettings><FlipVertical>") + c.text +
                                         "</FlipVertical><ReadoutPort>TRUE</ReadoutPort>"
                                         "</CameraSettings>",
                                     &written);
    EXPECT_EQ(s.FlipVertical, c.flip) << c.text;
    EXPECT_EQ(s.ReadoutPort, 1) << "an integer written as TRUE";
    const std::string expected =
        std::string("<FlipVertical>") + (c.rewritten ? c.rewritten : c.text) + "</FlipVertical>";
    EXPECT_NE(written.find(expected), std::string::npos) << c.text << ": " << written;
  }
}

TEST_F(PvcamXmlTest, EveryFieldSurvivesASaveAndALoad) {
  _PVCAM64_SETTINGS s;
  s.CameraName = "PMSim1";
  s.X = 1;
  s.Y = 2;
  s.W = 30;
  s.H = 29;
  s.ReadoutPort = 1;
  s.ReadoutSpeed = 2;
  s.CCDGain = 3;
  s.TempSetpoint = -12.5;
  s.FlipHorizontal = TRUE;
  s.FlipVertical = FALSE;
  s.AllowCoolerDisabling = TRUE;
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("CameraSettings"));
  auto node = doc.SelectSingleNode("/CameraSettings");
  CPvcam64Base cam(log);
  cam.SerializeXML(doc, *node, TRUE, &s);
  const std::string xml = node->GetXml();
  const char* const keys[] = {
      "CameraType",   "CameraName", "ReadoutPort",    "ReadoutSpeed", "CCDGain",
      "TempSetpoint", "ROI",        "FlipHorizontal", "FlipVertical", "AllowCoolerDisabling"};
  EXPECT_TRUE(KeysInOrder(xml, keys)) << xml;
  EXPECT_EQ(Child(*node, "CameraType"), "qimaging");
  EXPECT_EQ(Child(*node, "FlipHorizontal"), "TRUE");
  EXPECT_EQ(Child(*node, "FlipVertical"), "FALSE");
  // Saving twice keeps one region.
  cam.SerializeXML(doc, *node, TRUE, &s);
  EXPECT_EQ(node->GetXml().find("<ROI>"), node->GetXml().rfind("<ROI>"));
  _PVCAM64_SETTINGS back;
  cam.SerializeXML(doc, *node, FALSE, &back);
  EXPECT_EQ(back.CameraName, "PMSim1");
  EXPECT_EQ(back.X, 1);
  EXPECT_EQ(back.H, 29);
  EXPECT_EQ(back.ReadoutSpeed, 2);
  EXPECT_EQ(back.CCDGain, 3);
  EXPECT_DOUBLE_EQ(back.TempSetpoint, -12.5);
  EXPECT_TRUE(back.FlipHorizontal);
  EXPECT_FALSE(back.FlipVertical);
  EXPECT_TRUE(back.AllowCoolerDisabling);
  EXPECT_FALSE(cam.GetAllowCoolerDisabling()) << "the driver never lets the cooler go";
}

class PvcamTemperatureTest : public PvcamFixture {
 protected:
  PvcamTemperatureTest() { AddDefaultCameras(); }
};

TEST_F(PvcamTemperatureTest, TemperaturesAreReadInHundredthsAndAnInvalidReadingFails) {
  auto cam = Ready();
  double setpoint = 0, temp = 0;
  ASSERT_TRUE(cam->GetTempSetpoint(setpoint));
  EXPECT_DOUBLE_EQ(setpoint, -20.0);
  ASSERT_TRUE(cam->GetTemp(temp));
  EXPECT_NEAR(temp, sim->SensorTemperature(kCamera), 0.02);
  EXPECT_DOUBLE_EQ(cam->GetLastTemp(), temp);
  sim->SetInvalidTemperature(true);
  double invalid = 1.0;
  EXPECT_FALSE(cam->GetTemp(invalid)) << "0x7FFF is no temperature";
  EXPECT_DOUBLE_EQ(invalid, 1.0);
  EXPECT_DOUBLE_EQ(cam->GetLastTemp(), temp) << "the cache keeps the last real reading";
  EXPECT_EQ(CountLogged("CPvcam64Base::GetTemp() Error getting current temperature."), 1u);
  sim->SetInvalidTemperature(false);
  sim->FailParam(PARAM_TEMP, ATTR_CURRENT);
  EXPECT_FALSE(cam->GetTemp(invalid));
  EXPECT_TRUE(LogHas("pl_get_param(PARAM_TEMP) error"));
}

TEST_F(PvcamTemperatureTest, ARunningSeriesAnswersFromTheCacheWithoutTheLibrary) {
  auto cam = Ready();
  double temp = 0;
  ASSERT_TRUE(cam->GetTemp(temp));
  sim->WithholdFramesAfter(0);
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 2, nullptr));
  cam->SetOutputFile(ImagePath("t_%03f"), FALSE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(WaitUntil([&] { return sim->IsRunning(kCamera); }));
  const int reads = sim->Calls(PvcamFn::GetParam);
  double busy = 0;
  EXPECT_TRUE(cam->GetTemp(busy));
  EXPECT_DOUBLE_EQ(busy, temp);
  EXPECT_EQ(sim->Calls(PvcamFn::GetParam), reads);
  EXPECT_FALSE(cam->IsCameraIdle());
  // A configuration waits for the series instead of writing into it.
  std::atomic<int> configured{-1};
  std::thread configure([&] { configured = cam->ConfigureCamera(); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(configured, -1) << "configured during a running acquisition";
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  configure.join();
  EXPECT_EQ(configured, TRUE) << LogText();
  sim->WithholdFramesAfter(-1);
}

class PvcamLockWatchTest : public PvcamFixture {
 protected:
  PvcamLockWatchTest() : PvcamFixture(1000.0) {}
  // A sensor at -20 °C cooling to -25 °C, within 2 degrees after 12
  // minutes unless it cannot go below `lowest`.
  void UseCamera(double lowest, double tau = 12 * 60 / std::log(2.5)) {
    SimPvcamCamera c;
    c.ambient = -20.0;
    c.setpoint = -2500;
    c.coolingSeconds = tau;
    c.lowestReachable = lowest;
    sim->AddCamera(c);
  }
  double Minutes(platform::SteadyTime since) {
    return std::chrono::duration<double>(platform::GetClock().SteadyNow() - since).count() / 60;
  }
};

TEST_F(PvcamLockWatchTest, TheWatchLocksWithinTwoDegreesOfTheSetpoint) {
  // Timed from before the sensor starts to cool, so that the lock cannot
  // come earlier than its 12 minutes whatever real time passes; the upper
  // bound leaves that time and the test's own wake-up on a loaded machine
  // room (a minute of this clock is 60 ms) and still tells two degrees from
  // one (21 minutes).
  const auto start = platform::GetClock().SteadyNow();
  UseCamera(-1000.0);
  auto cam = Ready();
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(locked)) << "the watch never locked";
  EXPECT_GE(Minutes(start), 11.9);
  EXPECT_LT(Minutes(start), 16.0);
  EXPECT_FALSE(failed.IsSet());
}

TEST_F(PvcamLockWatchTest, ASensorThatStaysAwayFailsAfterThirtyMinutes) {
  UseCamera(-22.5, 60.0);
  auto cam = Ready();
  const auto start = platform::GetClock().SteadyNow();
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(failed)) << "the watch never failed";
  // The watch counts whole seconds of UTC time: up to a second early.
  EXPECT_GE(Minutes(start), 30.0 - 1.0 / 60.0);
  EXPECT_FALSE(locked.IsSet());
  EXPECT_TRUE(
      LogHas("CPvcam64Base::NotifyTempLockedThread() Timed out waiting for temperature lock. "
             "Setpoint = -25.0, Current = -22.5"));
}

TEST_F(PvcamLockWatchTest, AnAbortEndsTheWatchSettingNeitherEvent) {
  UseCamera(-22.5);
  auto cam = Ready();
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  platform::GetClock().Sleep(1min);
  const auto before = platform::GetClock().SteadyNow();
  abort.Set();
  cam.reset();  // joins the watch
  // Well before the half-hour time-out (the join itself takes real time,
  // and a minute of this clock is only 60 ms of it).
  EXPECT_LT(std::chrono::duration<double>(platform::GetClock().SteadyNow() - before).count(),
            20 * 60.0);
  EXPECT_FALSE(locked.IsSet());
  EXPECT_FALSE(failed.IsSet());
}

}  // namespace
