// What the PICam driver relies on of the simulated PICam library.
#include "cameras/picam/SimPicam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cameras/TestWaits.h"
#include "cameras/simulated/SimPattern.h"
#include "support/TestSupport.h"

using namespace picam;

namespace {

// Checks the simulated PICam library through the same C-style calls a driver makes: parameters,
// acquisition, cooling and injected failures. The fixture adds one default camera, copies its ID
// out of the library's list and opens it, so a test starts with a camera handle and a device
// handle. A written value first changes only what the handle reads; the commit moves it to the
// camera, where CommittedValue() shows it. The helpers copy the library's arrays and give them
// back, which lets tests demand that Outstanding() is 0. Callback results cross threads through
// g_seen, which must point to a live record before an acquisition with a registered callback
// starts.
class SimPicamTest : public ::testing::Test {
 protected:
  SimPicamTest() : fast(100.0) {
    sim.AddCamera(SimPicamCamera{});
    EXPECT_EQ(sim.Picam_InitializeLibrary(), 0);
    const PicamCameraID* ids = nullptr;
    int count = 0;
    EXPECT_EQ(sim.Picam_GetAvailableCameraIDs(&ids, &count), 0);
    EXPECT_EQ(count, 1);
    id = ids[0];
    // `id` holds a copy by now, so the library's list can go back before the camera is opened.
    EXPECT_EQ(sim.Picam_DestroyCameraIDs(ids), 0);
    EXPECT_EQ(sim.Picam_OpenCamera(&id, &camera), 0);
    EXPECT_EQ(sim.Picam_GetCameraDevice(camera, &device), 0);
  }
  ~SimPicamTest() override {
    // Tests that close and reopen the camera store the new handle in `camera`, so this closes
    // whichever handle is current.
    sim.Picam_CloseCamera(camera);
    sim.Picam_UninitializeLibrary();
  }

  int Int(int parameter) {
    // If the call fails without writing, -1 goes on to the caller's comparison instead of an
    // indeterminate value.
    int v = -1;
    EXPECT_EQ(sim.Picam_GetParameterIntegerValue(camera, parameter, &v), 0);
    return v;
  }
  double Float(int parameter) {
    double v = -1;
    EXPECT_EQ(sim.Picam_GetParameterFloatingPointValue(camera, parameter, &v), 0);
    return v;
  }
  std::vector<double> Collection(int parameter) {
    const PicamCollectionConstraint* c = nullptr;
    EXPECT_EQ(sim.Picam_GetParameterCollectionConstraint(camera, parameter,
                                                         PicamConstraintCategory_Recommended, &c),
              0);
    // Copied before the next line gives the constraint, and the array inside it, back to the
    // library.
    std::vector<double> out(c->values_array, c->values_array + c->values_count);
    sim.Picam_DestroyCollectionConstraints(c);
    return out;
  }
  // Returns the parameters the commit refused; an empty list means that all were taken. The call
  // itself answers 0 even when some are refused, so callers must look at the list.
  std::vector<int> Commit() {
    const int* rejected = nullptr;
    int count = -1;
    EXPECT_EQ(sim.Picam_CommitParameters(camera, &rejected, &count), 0);
    // With nothing refused the count is 0, and the range is empty even if the pointer is null.
    std::vector<int> out(rejected, rejected + count);
    sim.Picam_DestroyParameters(rejected);
    return out;
  }

  // Declared before `sim`, so this scope is set up first and still stands while the simulator is
  // destroyed: members go in reverse order.
  testing_support::FastClockScope fast;
  SimPicam sim;
  PicamCameraID id;
  PicamHandle camera = nullptr;
  PicamHandle device = nullptr;
};

// What the callback saw, recorded for the test thread.
struct Seen {
  // Guards the vectors and otherThread, which are written on the callback's thread and read by the
  // test. `caller` is set before the callback is registered and not changed afterwards.
  std::mutex lock;
  // The four vectors grow together, one entry per callback, so an index means the same update in
  // each of them.
  std::vector<int64_t> counts;
  std::vector<int> errors;
  std::vector<uint8_t*> first;
  std::vector<bool> running;
  // Turns false once a callback runs on the `caller` thread. It is also true when no callback came
  // at all, so it proves something only together with the counts.
  bool otherThread = true;
  std::thread::id caller;
};
// The callback gets no user pointer, so the record is reached through a global. No lock guards the
// pointer itself: set it before the start and clear it only after the acquisition has ended.
Seen* g_seen = nullptr;

// An update can come without data, as the error update does; it is then kept as a count of 0 and a
// null pointer. The status is read unchecked and must not be null.
int Record(PicamHandle, const PicamAvailableData* available, const PicamAcquisitionStatus* status) {
  std::lock_guard lock(g_seen->lock);
  if (std::this_thread::get_id() == g_seen->caller) g_seen->otherThread = false;
  g_seen->counts.push_back(available ? available->readout_count : 0);
  g_seen->first.push_back(available ? static_cast<uint8_t*>(available->initial_readout) : nullptr);
  g_seen->errors.push_back(status->errors);
  g_seen->running.push_back(status->running);
  return 0;
}

}  // namespace

TEST_F(SimPicamTest, CommitRejectsValuesOutsideTheirConstraintsAndListsThem) {
  // No camera has a negative speed: refused at once.
  EXPECT_EQ(sim.Picam_SetParameterFloatingPointValue(camera, PicamParameter_AdcSpeed, -1.0),
            PicamError_InvalidParameterValue);
  // 3 MHz is no speed of this quality: refused at the commit.
  ASSERT_EQ(sim.Picam_SetParameterFloatingPointValue(camera, PicamParameter_AdcSpeed, 3.0), 0);
  // Unlike the negative speed, this value passes the setter although it lies outside the range,
  // and is refused at the commit.
  ASSERT_EQ(sim.Picam_SetParameterFloatingPointValue(
                camera, PicamParameter_SensorTemperatureSetPoint, -200.0),
            0);
  // A good value in the same batch as two bad ones: the refusal is per parameter, not for the
  // whole commit.
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(camera, PicamParameter_ShutterTimingMode, 3), 0);
  std::vector<int> rejected = Commit();
  // The list is not in the order of writing: the speed was written first and comes second.
  EXPECT_EQ(rejected,
            (std::vector<int>{PicamParameter_SensorTemperatureSetPoint, PicamParameter_AdcSpeed}));
  // The accepted value took effect; the rejected ones did not.
  EXPECT_EQ(sim.CommittedValue("SIM0001", PicamParameter_ShutterTimingMode), 3.0);
  EXPECT_EQ(sim.CommittedValue("SIM0001", PicamParameter_AdcSpeed), 0.1);
  // Read-only parameters refuse writes at once.
  EXPECT_EQ(sim.Picam_SetParameterIntegerValue(camera, PicamParameter_FrameSize, 4),
            PicamError_ParameterValueIsReadOnly);
  // The ID list of the constructor and the rejected list in Commit() have both been given back.
  EXPECT_EQ(sim.Outstanding(), 0);
}

TEST_F(SimPicamTest, AWrittenValueReachesTheCameraOnlyAtTheCommitAndDiesWithTheHandle) {
  // The checks below tell written from committed only while this default differs from AlwaysLow.
  const double before = *sim.CommittedValue("SIM0001", PicamParameter_OutputSignal);
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(camera, PicamParameter_OutputSignal,
                                               PicamOutputSignal_AlwaysLow),
            0);
  // The value is read back as written, but the camera does not have it.
  EXPECT_EQ(Int(PicamParameter_OutputSignal), PicamOutputSignal_AlwaysLow);
  EXPECT_EQ(sim.CommittedValue("SIM0001", PicamParameter_OutputSignal), before);
  // Closed without a commit: lost; the camera opened again reads its own.
  ASSERT_EQ(sim.Picam_CloseCamera(camera), 0);
  // The close ended the old handle, so the camera handle and its device handle are both fetched
  // anew.
  ASSERT_EQ(sim.Picam_OpenCamera(&id, &camera), 0);
  ASSERT_EQ(sim.Picam_GetCameraDevice(camera, &device), 0);
  EXPECT_EQ(Int(PicamParameter_OutputSignal), before);
  EXPECT_EQ(sim.CommittedValue("SIM0001", PicamParameter_OutputSignal), before);
  // Committed: the camera has it, and keeps it past the close.
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(camera, PicamParameter_OutputSignal,
                                               PicamOutputSignal_AlwaysLow),
            0);
  EXPECT_TRUE(Commit().empty());
  ASSERT_EQ(sim.Picam_CloseCamera(camera), 0);
  EXPECT_EQ(sim.CommittedValue("SIM0001", PicamParameter_OutputSignal),
            PicamOutputSignal_AlwaysLow);
  ASSERT_EQ(sim.Picam_OpenCamera(&id, &camera), 0);
  ASSERT_EQ(sim.Picam_GetCameraDevice(camera, &device), 0);
  EXPECT_EQ(Int(PicamParameter_OutputSignal), PicamOutputSignal_AlwaysLow);
  // A set-point, likewise, once committed (the cooler's target).
  ASSERT_EQ(sim.Picam_SetParameterFloatingPointValue(
                camera, PicamParameter_SensorTemperatureSetPoint, -20.0),
            0);
  EXPECT_NE(sim.CommittedValue("SIM0001", PicamParameter_SensorTemperatureSetPoint), -20.0);
  EXPECT_TRUE(Commit().empty());
  EXPECT_EQ(sim.CommittedValue("SIM0001", PicamParameter_SensorTemperatureSetPoint), -20.0);
  // A handle the library never gave is refused, not read.
  bool exists = true;
  EXPECT_EQ(sim.Picam_DoesParameterExist(nullptr, PicamParameter_OutputSignal, &exists),
            PicamError_InvalidHandle);
}

TEST_F(SimPicamTest, DependentValuesFollowWrittenValuesBeforeTheCommit) {
  EXPECT_EQ(Collection(PicamParameter_AdcSpeed), (std::vector<double>{0.1, 2.0}));
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(camera, PicamParameter_AdcQuality, 2), 0);
  // The speeds on offer follow the written quality, still uncommitted: {0.1, 2.0} has become
  // {1.0}.
  EXPECT_EQ(Collection(PicamParameter_AdcSpeed), (std::vector<double>{1.0}));
  ASSERT_EQ(sim.Picam_SetParameterFloatingPointValue(camera, PicamParameter_AdcSpeed, 1.0), 0);
  EXPECT_EQ(Collection(PicamParameter_AdcAnalogGain), (std::vector<double>{2, 3}));
  // 64 x 48 = 3072 pixels at 1 MHz take 3072 us; divided by 1000 that is 3.072 ms.
  EXPECT_DOUBLE_EQ(Float(PicamParameter_ReadoutTimeCalculation), 64.0 * 48 / 1000.0);

  // In order: x 8, width 32, binning 2, then y 4, height 16, binning 2.
  PicamRoi roi{8, 32, 2, 4, 16, 2};
  PicamRois rois{&roi, 1};
  ASSERT_EQ(sim.Picam_SetParameterRoisValue(camera, PicamParameter_Rois, &rois), 0);
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(camera, PicamParameter_TimeStamps, 3), 0);
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(camera, PicamParameter_TrackFrames, 1), 0);
  // 32 / 2 = 16 columns and 16 / 2 = 8 rows at 2 bytes a pixel give 256 bytes; stamps and counter
  // are not part of the frame size.
  EXPECT_EQ(Int(PicamParameter_FrameSize), 16 * 8 * 2);
  // Two time stamps and the frame counter, 8 bytes each, follow the pixels: 256 + 24 = 280.
  EXPECT_EQ(Int(PicamParameter_FrameStride), 16 * 8 * 2 + 24);
  // This camera has one frame per readout and no padding, so both strides are equal.
  EXPECT_EQ(Int(PicamParameter_ReadoutStride), 16 * 8 * 2 + 24);
  // Nothing took effect yet: the acquisition refuses to start.
  std::vector<uint8_t> buffer(4096);
  // The buffer is set and has room for 14 readouts of 280 bytes, which leaves the uncommitted
  // values as the reason for the refusal below.
  ASSERT_EQ(sim.Picam_SetAcquisitionBuffer(device, buffer.data(), 4096), 0);
  EXPECT_EQ(sim.Picam_StartAcquisition(camera), PicamError_ParametersNotCommitted);
  EXPECT_TRUE(Commit().empty());
  EXPECT_EQ(sim.CommittedRoi("SIM0001")->x_binning, 2);
  EXPECT_EQ(sim.Outstanding(), 0);
}

TEST_F(SimPicamTest, AcquisitionFillsTheBufferAndCallsBackOnItsOwnThread) {
  SimPicamCamera two;
  two.serial = "SIM0009";
  // Two frames and 6 bytes of padding per readout make frame stride and readout stride differ, so
  // a mix-up of the two shows in the offsets checked below.
  two.framesPerReadout = 2;
  two.readoutPadding = 6;
  sim.AddCamera(two);
  const PicamCameraID* ids = nullptr;
  int count = 0;
  ASSERT_EQ(sim.Picam_GetAvailableCameraIDs(&ids, &count), 0);
  // The fixture's camera was added first and has index 0, so the new one is at index 1.
  PicamCameraID id2 = ids[1];
  sim.Picam_DestroyCameraIDs(ids);
  PicamHandle cam2 = nullptr, dev2 = nullptr;
  ASSERT_EQ(sim.Picam_OpenCamera(&id2, &cam2), 0);
  ASSERT_EQ(sim.Picam_GetCameraDevice(cam2, &dev2), 0);

  PicamRoi roi{0, 8, 1, 0, 4, 1};
  PicamRois rois{&roi, 1};
  ASSERT_EQ(sim.Picam_SetParameterRoisValue(cam2, PicamParameter_Rois, &rois), 0);
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(cam2, PicamParameter_TimeStamps, 3), 0);
  ASSERT_EQ(sim.Picam_SetParameterIntegerValue(cam2, PicamParameter_TrackFrames, 1), 0);
  ASSERT_EQ(sim.Picam_SetParameterLargeIntegerValue(cam2, PicamParameter_ReadoutCount, 4), 0);
  ASSERT_EQ(sim.Picam_SetParameterFloatingPointValue(cam2, PicamParameter_ExposureTime, 5.0), 0);
  const int* rejected = nullptr;
  ASSERT_EQ(sim.Picam_CommitParameters(cam2, &rejected, &count), 0);
  ASSERT_EQ(count, 0);
  // 8 x 4 pixels of 2 bytes are 64 bytes, plus 24 for stamps and counter: 88. Two such frames and
  // 6 bytes of padding make a readout of 182.
  const int frameStride = 8 * 4 * 2 + 24;
  const int readoutStride = frameStride * 2 + 6;
  int v = 0;
  ASSERT_EQ(sim.Picam_GetParameterIntegerValue(cam2, PicamParameter_ReadoutStride, &v), 0);
  ASSERT_EQ(v, readoutStride);

  Seen seen;
  seen.caller = std::this_thread::get_id();
  // Must come before the start, since Record() uses the pointer without a check.
  g_seen = &seen;
  std::vector<uint8_t> buffer(static_cast<size_t>(readoutStride) * 4);
  // Four readouts, two per callback, arrive in two updates.
  sim.SetReadoutsPerCallback(2);
  sim.FailNextUpdates(1, 0x10);
  ASSERT_EQ(sim.Picam_RegisterForAcquisitionUpdated(dev2, &Record), 0);
  // Registering the same function twice is an error, not a silent success.
  EXPECT_EQ(sim.Picam_RegisterForAcquisitionUpdated(dev2, &Record), PicamError_InvalidPointer);
  ASSERT_EQ(
      sim.Picam_SetAcquisitionBuffer(dev2, buffer.data(), static_cast<int64_t>(buffer.size())), 0);
  // The error update ends its acquisition; the next one delivers.
  ASSERT_EQ(sim.Picam_StartAcquisition(cam2), 0);
  ASSERT_TRUE(camera_test::WaitUntil([&] { return !sim.IsRunning("SIM0009"); }))
      << "the failing acquisition did not end";
  ASSERT_EQ(sim.Picam_StartAcquisition(cam2), 0);
  ASSERT_TRUE(camera_test::WaitUntil([&] { return !sim.IsRunning("SIM0009"); }))
      << "the acquisition of four readouts did not end";
  {
    std::lock_guard lock(seen.lock);
    EXPECT_TRUE(seen.otherThread);
    // The error update first, then two blocks of two readouts.
    EXPECT_EQ(seen.errors, (std::vector<int>{0x10, 0, 0}));
    EXPECT_EQ(seen.counts, (std::vector<int64_t>{0, 2, 2}));
    // The last update of an acquisition already reports it as not running, and so does the error
    // update, which ends its acquisition at once.
    EXPECT_EQ(seen.running, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(seen.first[1], buffer.data());
    // A block points at its own first readout in the buffer: the second one starts 2 x 182 = 364
    // bytes in.
    EXPECT_EQ(seen.first[2], buffer.data() + 2 * readoutStride);
  }
  // Relies on the acquisition having ended: the callback is still registered and would use the
  // null pointer.
  g_seen = nullptr;
  // Readout 3, its second frame: pattern, stamps and the frame counter.
  const uint8_t* frame = buffer.data() + 3 * readoutStride + frameStride;
  uint16_t px;
  // Row 2, column 5 of an 8-pixel row: (2 x 8 + 5) x 2 = byte 42. memcpy is used because values in
  // the raw buffer need not be aligned; the frame itself starts at byte 3 x 182 + 88 = 634.
  std::memcpy(&px, frame + (2 * 8 + 5) * 2, 2);
  // Frames are numbered across readouts: 3 x 2 + 1 = 7.
  EXPECT_EQ(px, simulated::Pixel16(3 * 2 + 1, 2, 5));
  int64_t started, ended, counter;
  // The pixels end at byte 64. The start stamp, the end stamp and the counter follow at 64, 72 and
  // 80.
  std::memcpy(&started, frame + 64, 8);
  std::memcpy(&ended, frame + 72, 8);
  std::memcpy(&counter, frame + 80, 8);
  EXPECT_LE(started, ended);
  // 4 and not 8: this is the eighth frame of the buffer, but its counter matches the fourth
  // readout, counted from 1.
  EXPECT_EQ(counter, 4);
  bool running = true;
  ASSERT_EQ(sim.Picam_IsAcquisitionRunning(cam2, &running), 0);
  EXPECT_FALSE(running);
  EXPECT_EQ(sim.Picam_UnregisterForAcquisitionUpdated(dev2, &Record), 0);
  EXPECT_EQ(sim.Picam_CloseCamera(cam2), 0);
}

TEST_F(SimPicamTest, StopEndsAnAcquisitionWithoutLimit) {
  g_seen = nullptr;
  std::vector<uint8_t> buffer(64 * 48 * 2 * 2);
  // A count of 0 sets no limit, so the acquisition goes on until it is stopped.
  ASSERT_EQ(sim.Picam_SetParameterLargeIntegerValue(camera, PicamParameter_ReadoutCount, 0), 0);
  // Far longer than the test takes, so no readout completes before the stop and the delivered
  // count can be expected to be 0.
  ASSERT_EQ(sim.Picam_SetParameterFloatingPointValue(camera, PicamParameter_ExposureTime, 1.0e7),
            0);
  ASSERT_TRUE(Commit().empty());
  ASSERT_EQ(
      sim.Picam_SetAcquisitionBuffer(device, buffer.data(), static_cast<int64_t>(buffer.size())),
      0);
  ASSERT_EQ(sim.Picam_StartAcquisition(camera), 0);
  EXPECT_EQ(sim.Picam_StartAcquisition(camera), PicamError_AcquisitionInProgress);
  ASSERT_EQ(sim.Picam_StopAcquisition(camera), 0);
  EXPECT_TRUE(camera_test::WaitUntil([&] { return !sim.IsRunning("SIM0001"); }))
      << "a stopped acquisition kept running";
  EXPECT_EQ(sim.ReadoutsDelivered("SIM0001"), 0);
  EXPECT_EQ(sim.Stops("SIM0001"), 1);
}

TEST_F(SimPicamTest, TemperatureLocksOnTheClockAndFaultsOnDemand) {
  // A second clock scope inside the fixture's one; it ends with the test body, before the
  // fixture's.
  testing_support::FastClockScope faster(1000.0);
  ASSERT_EQ(sim.Picam_SetParameterFloatingPointValue(
                camera, PicamParameter_SensorTemperatureSetPoint, 10.0),
            0);
  ASSERT_TRUE(Commit().empty());
  // Read right after the commit, while the sensor is still on its way to the new set-point.
  EXPECT_EQ(Int(PicamParameter_SensorTemperatureStatus), PicamSensorTemperatureStatus_Unlocked);
  EXPECT_TRUE(camera_test::WaitUntil([&] {
    return Int(PicamParameter_SensorTemperatureStatus) == 2;
  })) << "the sensor never locked";
  EXPECT_NEAR(Float(PicamParameter_SensorTemperatureReading), 10.0, 0.5);
  sim.SetTemperatureFaulted(true);
  EXPECT_EQ(Int(PicamParameter_SensorTemperatureStatus), PicamSensorTemperatureStatus_Faulted);
  sim.SetReadingAtMaximum(true);
  // Compared exactly, since the value is handed through and not computed.
  EXPECT_EQ(Float(PicamParameter_SensorTemperatureReading), DBL_MAX);
}

TEST_F(SimPicamTest, EveryCallCanFailAndTextsBelongToTheLibraryUntilDestroyed) {
  const char* text = nullptr;
  ASSERT_EQ(sim.Picam_GetEnumerationString(PicamEnumeratedType_Model, 1001, &text), 0);
  EXPECT_STREQ(text, "Sim PIXIS 64");
  // A text counts as outstanding from the call that returns it until Picam_DestroyString() takes
  // it back.
  EXPECT_EQ(sim.Outstanding(), 1);
  EXPECT_EQ(sim.Picam_DestroyString(text), 0);
  EXPECT_EQ(sim.Outstanding(), 0);
  // The second release of the same text is reported, so a double release by a driver would show.
  EXPECT_EQ(sim.Picam_DestroyString(text), PicamError_InvalidPointer);
  // The count starts here: the first call passes, the second fails once, the third passes again.
  sim.FailNthCall(PicamFn::DoesParameterExist, 2, PicamError_DeviceCommunicationFailed);
  bool exists = false;
  EXPECT_EQ(sim.Picam_DoesParameterExist(camera, PicamParameter_AdcQuality, &exists), 0);
  EXPECT_EQ(sim.Picam_DoesParameterExist(camera, PicamParameter_AdcQuality, &exists),
            PicamError_DeviceCommunicationFailed);
  EXPECT_EQ(sim.Picam_DoesParameterExist(camera, PicamParameter_AdcQuality, &exists), 0);
  sim.FailAlways(PicamFn::InitializeLibrary);
  EXPECT_EQ(sim.Picam_InitializeLibrary(), PicamError_UnexpectedError);
}
