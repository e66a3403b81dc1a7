// What the PVCAM driver relies on of the simulated library: the ring of the
// announced size, the no-overwrite mode, the callback per frame on the
// camera's thread, the port selecting its speed table, temperatures in
// hundredths with the invalid marker, and the last error of a failed call;
// and what PVCAM's header documents that a driver may not expect: frame
// records the library must have made, and the readout time in the type
// ATTR_TYPE names rather than the one its id suggests.
#include "cameras/pvcam/SimPvcam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cameras/TestWaits.h"
#include "cameras/simulated/SimPattern.h"
#include "support/TestSupport.h"

using namespace pvcam;
using camera_test::WaitUntil;

namespace {

class SimPvcamTest : public ::testing::Test {
 protected:
  SimPvcamTest() : fast(100.0), sim(SimPvcam::CreateDefault()) {
    EXPECT_EQ(sim->pl_pvcam_init(), PV_OK);
    EXPECT_EQ(sim->pl_cam_open("PMSim0", &h, OPEN_EXCLUSIVE), PV_OK);
  }
  ~SimPvcamTest() override {
    sim->pl_exp_abort(h, CCS_CLEAR);
    sim->pl_cam_close(h);
  }
  // A 8 x 4 region at (2, 1) set up for a continuous run.
  uint32_t SetUpCont(int16_t mode) {
    rgn_type r{2, 9, 1, 1, 4, 1};
    uint32_t bytes = 0;
    EXPECT_EQ(sim->pl_exp_setup_cont(h, 1, &r, TIMED_MODE, 1, &bytes, mode), PV_OK);
    return bytes;
  }
  static void Count(FRAME_INFO* info, void* context) {
    auto* self = static_cast<SimPvcamTest*>(context);
    self->lastFrame = info->FrameNr;
    self->callbackGuidOk = info->FrameInfoGUID == kFrameInfoGuid && info->hCam == self->h;
    self->callbackThread = std::this_thread::get_id();
    ++self->callbacks;
  }

  testing_support::FastClockScope fast;
  std::shared_ptr<SimPvcam> sim;
  int16_t h = 0;
  std::atomic<int> callbacks{0};
  std::atomic<int> lastFrame{0};
  std::atomic<bool> callbackGuidOk{false};
  std::atomic<std::thread::id> callbackThread{};
};

TEST_F(SimPvcamTest, TheRingHoldsTheAnnouncedFramesAndWrapsInOverwriteMode) {
  const uint32_t frame = SetUpCont(CIRC_OVERWRITE);
  ASSERT_EQ(frame, 8u * 4u * 2u);
  std::vector<uint16_t> buffer(frame);  // room for two frames, two announced
  ASSERT_EQ(sim->pl_cam_register_callback_ex3(h, PL_CALLBACK_EOF, &Count, this), PV_OK);
  ASSERT_EQ(sim->pl_exp_start_cont(h, buffer.data(), frame * 2), PV_OK);
  ASSERT_TRUE(WaitUntil([&] { return callbacks >= 3; })) << "no frames";
  sim->pl_exp_stop_cont(h, CCS_CLEAR);
  EXPECT_NE(callbackThread.load(), std::this_thread::get_id());
  const int produced = sim->FramesProduced("PMSim0");
  EXPECT_EQ(callbacks, produced);
  // The newest frame lies at (n - 1) mod 2; nothing beyond the two frames
  // is touched.
  void* latest = nullptr;
  ASSERT_EQ(sim->pl_exp_get_latest_frame(h, &latest), PV_OK);
  const size_t slot = static_cast<size_t>((produced - 1) % 2);
  EXPECT_EQ(latest, buffer.data() + slot * 32);
  EXPECT_EQ(buffer[slot * 32 + 8 + 3], simulated::Pixel16(produced - 1, 2, 5));
}

TEST_F(SimPvcamTest, NoOverwriteModeWaitsForTheOldestFrameToBeUnlocked) {
  const uint32_t frame = SetUpCont(CIRC_NO_OVERWRITE);
  std::vector<uint16_t> buffer(frame);
  ASSERT_EQ(sim->pl_cam_register_callback_ex3(h, PL_CALLBACK_EOF, &Count, this), PV_OK);
  ASSERT_EQ(sim->pl_exp_start_cont(h, buffer.data(), frame * 2), PV_OK);
  ASSERT_TRUE(WaitUntil([&] { return callbacks >= 2; }));
  // Nothing unlocked: the camera stops at the ring's two frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sim->FramesProduced("PMSim0"), 2);
  void* oldest = nullptr;
  FRAME_INFO* info = nullptr;
  ASSERT_EQ(sim->pl_create_frame_info_struct(&info), PV_OK);
  ASSERT_EQ(sim->pl_exp_get_oldest_frame_ex(h, &oldest, info), PV_OK);
  EXPECT_EQ(info->FrameNr, 1);
  EXPECT_EQ(static_cast<uint16_t*>(oldest)[0], simulated::Pixel16(0, 1, 2));
  ASSERT_EQ(sim->pl_exp_unlock_oldest_frame(h), PV_OK);
  ASSERT_TRUE(WaitUntil([&] { return sim->FramesProduced("PMSim0") == 3; }));
  ASSERT_EQ(sim->pl_exp_get_oldest_frame_ex(h, &oldest, info), PV_OK);
  EXPECT_EQ(info->FrameNr, 2);
  EXPECT_LE(info->TimeStampBOF, info->TimeStamp);
  EXPECT_EQ(sim->pl_release_frame_info_struct(info), PV_OK);
}

TEST_F(SimPvcamTest, OnlyAFrameRecordTheLibraryMadeIsFilled) {
  const uint32_t frame = SetUpCont(CIRC_NO_OVERWRITE);
  std::vector<uint16_t> buffer(frame);
  ASSERT_EQ(sim->pl_cam_register_callback_ex3(h, PL_CALLBACK_EOF, &Count, this), PV_OK);
  ASSERT_EQ(sim->pl_exp_start_cont(h, buffer.data(), frame * 2), PV_OK);
  ASSERT_TRUE(WaitUntil([&] { return callbacks >= 1; }));
  // The library's records, the callback's among them, carry the GUID.
  EXPECT_TRUE(callbackGuidOk);
  void* pixels = nullptr;
  FRAME_INFO zeroed;  // a record on the caller's stack: no GUID
  EXPECT_EQ(sim->pl_exp_get_oldest_frame_ex(h, &pixels, &zeroed), PV_FAIL);
  EXPECT_EQ(sim->pl_error_code(), kSimErrBadFrameInfo);
  EXPECT_EQ(sim->pl_exp_get_oldest_frame_ex(h, &pixels, nullptr), PV_FAIL);
  EXPECT_EQ(pixels, nullptr);
  FRAME_INFO* made = nullptr;
  ASSERT_EQ(sim->pl_create_frame_info_struct(&made), PV_OK);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->FrameInfoGUID == kFrameInfoGuid);
  EXPECT_EQ(sim->FrameInfoRecords(), 1);
  ASSERT_EQ(sim->pl_exp_get_oldest_frame_ex(h, &pixels, made), PV_OK);
  EXPECT_EQ(made->FrameNr, 1);
  EXPECT_EQ(made->hCam, h);
  // The check is the GUID's: a copy with it is taken too.
  FRAME_INFO copy = *made;
  EXPECT_EQ(sim->pl_exp_get_oldest_frame_ex(h, &pixels, &copy), PV_OK);
  EXPECT_EQ(sim->pl_release_frame_info_struct(made), PV_OK);
  EXPECT_EQ(sim->FrameInfoRecords(), 0);
  EXPECT_EQ(sim->pl_release_frame_info_struct(made), PV_FAIL) << "released twice";
  EXPECT_EQ(sim->pl_release_frame_info_struct(&copy), PV_FAIL) << "not the library's";
}

TEST_F(SimPvcamTest, TheReadoutTimeAnswersInTheTypeItsCameraReports) {
  struct Case {
    const char* what;
    uint16_t type;
  };
  // PVCAM 3's type, whatever the parameter id says, and the id's own.
  for (const Case& c : {Case{"uns32", TYPE_UNS32}, Case{"flt64", TYPE_FLT64}}) {
    auto own = std::make_shared<SimPvcam>();
    SimPvcamCamera cam;
    cam.readoutTimeType = c.type;
    own->AddCamera(cam);
    int16_t hc = 0;
    ASSERT_EQ(own->pl_pvcam_init(), PV_OK);
    ASSERT_EQ(own->pl_cam_open("PMSim0", &hc, OPEN_EXCLUSIVE), PV_OK);
    int16_t slowest = 2;  // 2000 ns a pixel
    ASSERT_EQ(own->pl_set_param(hc, PARAM_SPDTAB_INDEX, &slowest), PV_OK);
    rgn_type r{0, 63, 1, 0, 47, 1};
    uint32_t bytes = 0;
    ASSERT_EQ(own->pl_exp_setup_cont(hc, 1, &r, TIMED_MODE, 1, &bytes, CIRC_NO_OVERWRITE), PV_OK);
    EXPECT_EQ(ParamIdType(PARAM_READOUT_TIME), TYPE_FLT64) << c.what;
    uint16_t type = 0;
    ASSERT_EQ(own->pl_get_param(hc, PARAM_READOUT_TIME, ATTR_TYPE, &type), PV_OK);
    EXPECT_EQ(type, c.type) << c.what;
    // 64 x 48 pixels of 2 us: 6144 us, in the reported type and no wider.
    unsigned char value[16];
    std::memset(value, 0xEE, sizeof value);
    ASSERT_EQ(own->pl_get_param(hc, PARAM_READOUT_TIME, ATTR_CURRENT, value), PV_OK);
    if (c.type == TYPE_UNS32) {
      uint32_t us = 0;
      std::memcpy(&us, value, 4);
      EXPECT_EQ(us, 6144u);
      EXPECT_EQ(value[4], 0xEE) << "wrote past four bytes";
    } else {
      double us = 0;
      std::memcpy(&us, value, 8);
      EXPECT_DOUBLE_EQ(us, 6144.0);
    }
    own->pl_cam_close(hc);
    own->pl_pvcam_uninit();
  }
}

TEST_F(SimPvcamTest, TheSelectedPortAndSpeedAnswerThePixelTimeBitDepthAndGains) {
  int32_t port = 1;
  ASSERT_EQ(sim->pl_set_param(h, PARAM_READOUT_PORT, &port), PV_OK);
  uint16_t pix = 0;
  int16_t bits = 0, gainMax = 0;
  uint32_t speeds = 0;
  ASSERT_EQ(sim->pl_get_param(h, PARAM_SPDTAB_INDEX, ATTR_COUNT, &speeds), PV_OK);
  ASSERT_EQ(sim->pl_get_param(h, PARAM_PIX_TIME, ATTR_CURRENT, &pix), PV_OK);
  ASSERT_EQ(sim->pl_get_param(h, PARAM_BIT_DEPTH, ATTR_CURRENT, &bits), PV_OK);
  ASSERT_EQ(sim->pl_get_param(h, PARAM_GAIN_INDEX, ATTR_MAX, &gainMax), PV_OK);
  EXPECT_EQ(speeds, 1u);
  EXPECT_EQ(pix, 100);
  EXPECT_EQ(bits, 12);
  EXPECT_EQ(gainMax, 2);
  port = 7;  // no such port
  EXPECT_EQ(sim->pl_set_param(h, PARAM_READOUT_PORT, &port), PV_FAIL);
  EXPECT_EQ(sim->pl_error_code(), kSimErrBadValue);
  char message[kErrorMessageLength] = {};
  ASSERT_EQ(sim->pl_error_message(kSimErrBadValue, message), PV_OK);
  EXPECT_STREQ(message, "Invalid value");
  uint16_t pixAfter = 0;
  sim->pl_get_param(h, PARAM_PIX_TIME, ATTR_CURRENT, &pixAfter);
  EXPECT_EQ(pixAfter, 100) << "a refused write changed the port";
}

TEST_F(SimPvcamTest, TemperaturesAreHundredthsAndTheInvalidMarkerCanBeForced) {
  int16_t setpoint = -2550;
  ASSERT_EQ(sim->pl_set_param(h, PARAM_TEMP_SETPOINT, &setpoint), PV_OK);
  int16_t read = 0;
  ASSERT_EQ(sim->pl_get_param(h, PARAM_TEMP_SETPOINT, ATTR_CURRENT, &read), PV_OK);
  EXPECT_EQ(read, -2550);
  int16_t temp = 0;
  ASSERT_EQ(sim->pl_get_param(h, PARAM_TEMP, ATTR_CURRENT, &temp), PV_OK);
  EXPECT_NEAR(temp / 100.0, sim->SensorTemperature("PMSim0"), 0.02);
  setpoint = -6000;  // below the camera's minimum
  EXPECT_EQ(sim->pl_set_param(h, PARAM_TEMP_SETPOINT, &setpoint), PV_FAIL);
  sim->SetInvalidTemperature(true);
  ASSERT_EQ(sim->pl_get_param(h, PARAM_TEMP, ATTR_CURRENT, &temp), PV_OK);
  EXPECT_EQ(temp, 0x7FFF);
}

TEST_F(SimPvcamTest, ASequenceWritesItsFramesOneAfterAnotherAndCanBeWithheld) {
  rgn_type r{0, 3, 1, 0, 1, 1};
  uint32_t bytes = 0;
  ASSERT_EQ(sim->pl_exp_setup_seq(h, 3, 1, &r, TIMED_MODE, 1, &bytes), PV_OK);
  ASSERT_EQ(bytes, 3u * 4u * 2u * 2u);
  std::vector<uint16_t> buffer(bytes / 2);
  sim->WithholdFramesAfter(2);
  ASSERT_EQ(sim->pl_cam_register_callback_ex3(h, PL_CALLBACK_EOF, &Count, this), PV_OK);
  ASSERT_EQ(sim->pl_exp_start_seq(h, buffer.data()), PV_OK);
  ASSERT_TRUE(WaitUntil([&] { return callbacks == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(callbacks, 2) << "a withheld frame arrived";
  EXPECT_EQ(buffer[8], simulated::Pixel16(1, 0, 0));
  sim->WithholdFramesAfter(-1);
  ASSERT_TRUE(WaitUntil([&] { return callbacks == 3; }));
  EXPECT_EQ(buffer[16 + 5], simulated::Pixel16(2, 1, 1));
  EXPECT_EQ(sim->pl_exp_finish_seq(h, buffer.data(), 0), PV_OK);
}

TEST_F(SimPvcamTest, InjectedFaultsFailTheCallWithTheirCode) {
  sim->FailNthCall(PvcamFn::GetParam, 1, 42);
  uint16_t width = 0;
  EXPECT_EQ(sim->pl_get_param(h, PARAM_SER_SIZE, ATTR_CURRENT, &width), PV_FAIL);
  EXPECT_EQ(sim->pl_error_code(), 42);
  EXPECT_EQ(sim->pl_get_param(h, PARAM_SER_SIZE, ATTR_CURRENT, &width), PV_OK);
  EXPECT_EQ(width, 64);
  sim->OverrideParam(PARAM_GAIN_INDEX, std::nullopt, uint16_t{ACC_READ_ONLY}, uint16_t{TYPE_FLT64});
  uint16_t access = 0, type = 0;
  sim->pl_get_param(h, PARAM_GAIN_INDEX, ATTR_ACCESS, &access);
  sim->pl_get_param(h, PARAM_GAIN_INDEX, ATTR_TYPE, &type);
  EXPECT_EQ(access, ACC_READ_ONLY);
  EXPECT_EQ(type, TYPE_FLT64);
  int16_t other = 0;
  EXPECT_EQ(sim->pl_cam_open("PMSim9", &other, OPEN_EXCLUSIVE), PV_FAIL);
  EXPECT_EQ(sim->pl_error_code(), kSimErrNoSuchCamera);
}

}  // namespace
