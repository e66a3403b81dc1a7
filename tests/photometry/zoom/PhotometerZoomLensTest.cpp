// A Pellor-VF photometer with its real zoom lens controller, talking to the
// simulated controller on a pseudo-terminal (the counter is the fake).
#include <gtest/gtest.h>

#include "hardware/instrument/InstrumentNames.h"
#include "photometry/PhotometryTestKit.h"
#include "photometry/counter/FakeTallyport.h"
#include "photometry/counter/Photometer.h"
#include "sim/ZoomLensSim.h"

namespace photometry_test {
namespace {

using sim::ZoomLensSim;
using testing::Contains;
using testing::HasSubstr;

constexpr int kCom = 37;

class PhotometerZoomLensTest : public testing::Test {
 protected:
  PhotometerZoomLensTest() {
    testing_support::WriteFile(calFile, "40.0 100\n20.0 300\n12.0004 500\n6.5 900\n");
    instrument.Model = MODEL_PELLOR_VF;
    instrument.ZLCSettings.COMSettings.port = kCom;
    instrument.ZLCSettings.ZLCFile = calFile.string();
    instrument.ZLCSettings.FocusPosition = 640;
  }

  std::unique_ptr<CPhotometer> Make() {
    CPhotometer::Parts parts;
    parts.library = fake;
    parts.log = log.log;
    parts.instrument = [this] { return instrument; };
    return std::make_unique<CPhotometer>(std::move(parts));
  }

  testing_support::ScopedEnvironment env;
  TestLog log;
  testing_support::TempDir dir;
  std::filesystem::path calFile = dir / "lens.cal";
  std::shared_ptr<CFakeTallyport> fake = std::make_shared<CFakeTallyport>(1);
  _INSTRUMENT_SETTINGS instrument;
};

TEST_F(PhotometerZoomLensTest, ConnectInitialisesTheLensFocusesAtInfinityAndMovesToAFieldOfView) {
  ZoomLensSim sim(ZoomLensSim::Kind::Banner, kCom);
  auto photometer = Make();
  photometer->SetHasZoomLens(TRUE);  // initialise even an initialised lens
  ASSERT_TRUE(photometer->Connect(TRUE)) << log.Text();
  EXPECT_TRUE(sim.Initialized());
  EXPECT_EQ(sim.Focus(), 640);
  const auto commands = sim.Peer().Commands();
  EXPECT_THAT(commands, Contains("init_a"));
  EXPECT_EQ(commands.back(), "move_f,640");

  EXPECT_TRUE(photometer->IsValidFoV(20.0));
  ASSERT_TRUE(photometer->SetFov(12.0));
  EXPECT_EQ(sim.Zoom(), 500);
  EXPECT_DOUBLE_EQ(photometer->GetFov(), 12.0004);
  ASSERT_TRUE(photometer->MoveZoom(300));
  EXPECT_EQ(sim.Zoom(), 300);

  ASSERT_TRUE(photometer->Disconnect());
  EXPECT_FALSE(photometer->SetFov(20.0));
  EXPECT_EQ(fake->OpenUnitCount(), 0);
  // The port is free again: a second connect opens it.
  ASSERT_TRUE(photometer->Connect(TRUE)) << log.Text();
  ASSERT_TRUE(photometer->Disconnect());
}

TEST_F(PhotometerZoomLensTest, LensThatRefusesItsSettingsFailsTheConnectAndIsClosed) {
  ZoomLensSim sim(ZoomLensSim::Kind::Banner, kCom);
  sim.SetInitialized(true);
  instrument.ZLCSettings.MaxSpeed = 300;  // the controller takes 1 to 255
  auto photometer = Make();
  EXPECT_FALSE(photometer->Connect(TRUE));
  EXPECT_FALSE(photometer->IsConnected());
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometer::ConnectThread() Error configuring zoom lens controller."));
  EXPECT_EQ(fake->OpenUnitCount(), 0);

  instrument.ZLCSettings.MaxSpeed = 255;
  EXPECT_TRUE(photometer->Connect(TRUE)) << "the port was released";
}

}  // namespace
}  // namespace photometry_test
