// What the acquisition dialog reads of the instrument's camera: a closed
// camera is opened for the read and closed again, an open one is read as it
// is, and one that does not answer leaves the dialog usable with the
// binnings the record allows, and no error of its own.
#include <gtest/gtest.h>

#include "../SchedulerFakes.h"
#include "scheduler/acquisitions/AcquisitionDialogRules.h"

using namespace scheduler_test;

namespace {

class AcquisitionDialogContextTest : public SchedulerFixture {
 protected:
  AcquisitionDialogContextTest() {
    Install(MODEL_HALDEN);
    camera = std::dynamic_pointer_cast<TracingCamera>(theInstrument.Get()->GetCamera());
    camera->settingsNeedOpen = true;
  }
  std::shared_ptr<TracingCamera> camera;
};

}  // namespace

TEST_F(AcquisitionDialogContextTest, AClosedCameraIsOpenedForTheReadAndClosedAgain) {
  ASSERT_TRUE(camera);
  ASSERT_FALSE(camera->IsCameraOpen());
  const auto c = ReadAcquisitionDialogContext({"F1"}, false);
  EXPECT_TRUE(c.CameraAnswered);
  EXPECT_EQ(c.BinningMask, 1 | 2 | 4);
  EXPECT_EQ(OfferedBinningMask(c, "8x8"), 1 | 2 | 4) << "the camera's own choices";
  EXPECT_FALSE(camera->IsCameraOpen());
  EXPECT_EQ(trace.Of("camera.OpenCamera").size(), 1u);
  EXPECT_EQ(trace.Of("camera.CloseCamera").size(), 1u);
}

TEST_F(AcquisitionDialogContextTest, AnOpenCameraIsReadAndLeftOpen) {
  camera->MarkOpen();
  const auto c = ReadAcquisitionDialogContext({"F1"}, false);
  EXPECT_EQ(c.BinningMask, 1 | 2 | 4);
  EXPECT_TRUE(camera->IsCameraOpen());
  EXPECT_TRUE(trace.Of("camera.OpenCamera").empty());
  EXPECT_TRUE(trace.Of("camera.CloseCamera").empty());
}

TEST_F(AcquisitionDialogContextTest, ACameraThatDoesNotAnswerOffersWhatTheRecordAllows) {
  camera->openResult = false;
  const auto c = ReadAcquisitionDialogContext({"F1"}, false);
  EXPECT_FALSE(c.CameraAnswered);
  EXPECT_FALSE(camera->IsCameraOpen());
  struct Case {
    const char* stored;
    int mask;
  } cases[] = {{"4x4", 1 | 4}, {"1x1", 1}, {"", 1}, {"NULL", 1}, {"3x3", 1}};
  for (const auto& k : cases) {
    EXPECT_EQ(OfferedBinningMask(c, k.stored), k.mask) << k.stored;
    EXPECT_FALSE(BinningChoices(OfferedBinningMask(c, k.stored)).empty());
  }
  EXPECT_FALSE(log.Contains("[ERROR]"));
}
