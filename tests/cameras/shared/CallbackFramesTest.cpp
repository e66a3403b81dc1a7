// The frame queue, save worker and stop of the drivers whose library calls
// back with frames, over the frame records of both such drivers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../TestWaits.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/shared/FrameQueue.h"
#include "platform/Event.h"
#include "support/HangGuard.h"

namespace {

using namespace std::chrono_literals;
using camera_test::WaitUntil;
using testing_support::HangGuard;

// Long enough that only a wake ends a wait within a test's run.
constexpr std::chrono::nanoseconds kNoSlice = std::chrono::hours(1);

template <class Frame>
std::unique_ptr<Frame> Numbered(int n) {
  auto frame = std::make_unique<Frame>();
  frame->frameNumber = n;
  return frame;
}

// The frames a save worker saved, in order; the first save can be held.
template <class Frame>
class SaveLog {
 public:
  typename CFrameSaver<Frame>::Save Saver() {
    return [this](Frame& frame) {
      {
        std::lock_guard lock(m_lock);
        m_saved.push_back(frame.frameNumber);
      }
      m_started.Set();
      m_release.Wait();
    };
  }
  void HoldSaves() { m_release.ResetEvent(); }
  void ReleaseSaves() { m_release.Set(); }
  bool WaitForFirstSave() { return camera_test::WaitSet(m_started); }
  std::vector<int> Saved() {
    std::lock_guard lock(m_lock);
    return m_saved;
  }

 private:
  std::mutex m_lock;
  std::vector<int> m_saved;
  platform::Event m_started{platform::Event::Reset::Manual};
  platform::Event m_release{platform::Event::Reset::Manual, true};
};

template <class Frame>
class CallbackFramesTest : public ::testing::Test {
 public:
  CCallbackFrames<Frame> run;
  SaveLog<Frame> log;
  platform::Event abort{platform::Event::Reset::Manual};
  platform::Event stop{platform::Event::Reset::Manual};

  void StartSaver() { run.StartSaver(log.Saver(), &abort, &stop, kNoSlice); }
  // Frames 0 .. count-1 queued while the first one's save is held.
  void QueueWhileTheFirstSaveIsHeld(int count) {
    log.HoldSaves();
    StartSaver();
    for (int i = 0; i < count; ++i) run.saver.Push(Numbered<Frame>(i));
    ASSERT_TRUE(log.WaitForFirstSave());
  }
};

using FrameRecords = ::testing::Types<_PICAM_FRAME, _PVCAM_FRAME>;
TYPED_TEST_SUITE(CallbackFramesTest, FrameRecords);

TYPED_TEST(CallbackFramesTest, EveryFrameQueuedBeforeTheSeriesEndsIsSavedInOrder) {
  this->QueueWhileTheFirstSaveIsHeld(4);
  this->run.saver.EndWhenSaved();
  this->log.ReleaseSaves();
  {
    HangGuard guard("the save worker's end");
    this->run.Drain();
  }
  EXPECT_EQ(this->log.Saved(), (std::vector<int>{0, 1, 2, 3}));
}

TYPED_TEST(CallbackFramesTest, AStopEndsTheSavesBeforeTheNextFrame) {
  struct Case {
    const char* name;
    void (*stopIt)(CallbackFramesTest<TypeParam>&);
  };
  const Case cases[] = {
      {"stop request", [](CallbackFramesTest<TypeParam>& t) { t.run.RequestStop(); }},
      {"abort event", [](CallbackFramesTest<TypeParam>& t) { t.abort.Set(); }},
      {"driver's stop event", [](CallbackFramesTest<TypeParam>& t) { t.stop.Set(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackFramesTest<TypeParam>& t = *this;
    t.run.stopRequest = false;
    t.abort.ResetEvent();
    t.stop.ResetEvent();
    SaveLog<TypeParam> log;
    log.HoldSaves();
    t.run.StartSaver(log.Saver(), &t.abort, &t.stop, kNoSlice);
    for (int i = 0; i < 3; ++i) t.run.saver.Push(Numbered<TypeParam>(i));
    ASSERT_TRUE(log.WaitForFirstSave());
    c.stopIt(t);
    log.ReleaseSaves();
    {
      HangGuard guard("the save worker's end after a stop");
      t.run.Drain();
    }
    EXPECT_EQ(log.Saved(), std::vector<int>{0});
  }
}

TYPED_TEST(CallbackFramesTest, ANewSeriesNeverSavesTheFramesAStoppedOneLeft) {
  this->QueueWhileTheFirstSaveIsHeld(3);
  this->run.RequestStop();
  this->log.ReleaseSaves();
  this->run.saver.Finish();
  // The next series starts: its worker begins on an empty queue.
  this->run.stopRequest = false;
  SaveLog<TypeParam> next;
  this->run.StartSaver(next.Saver(), &this->abort, &this->stop, kNoSlice);
  this->run.saver.Push(Numbered<TypeParam>(10));
  this->run.Drain();
  EXPECT_EQ(next.Saved(), std::vector<int>{10});
}

TYPED_TEST(CallbackFramesTest, TheWorkerSaysWhileItSavesAFrame) {
  // The PICam restart waits for the frame being saved out of its buffer.
  this->QueueWhileTheFirstSaveIsHeld(1);
  EXPECT_TRUE(this->run.saver.Saving());
  this->log.ReleaseSaves();
  EXPECT_TRUE(WaitUntil([&] { return !this->run.saver.Saving(); }));
  this->run.Drain();
}

TYPED_TEST(CallbackFramesTest, AFrameFromTheCallbackWakesTheWaitingRun) {
  std::atomic<int> got{-1};
  std::atomic<bool> waiting{false};
  this->run.series.Start([&] {
    auto lock = this->run.frames.Hold();
    // Set under the queue's mutex: the callback's push comes once the
    // wait has let go of it.
    waiting = true;
    while (this->run.frames.Empty(lock) && !this->run.stopRequest)
      this->run.frames.Wait(lock, kNoSlice);
    if (auto frame = this->run.frames.TakeOldest(lock)) got = frame->frameNumber;
  });
  ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
  std::thread callback([&] { this->run.frames.Push(Numbered<TypeParam>(7)); });
  callback.join();
  EXPECT_TRUE(WaitUntil([&] { return got == 7; }));
  this->run.StopRuns();
}

TYPED_TEST(CallbackFramesTest, AStopWakesAndJoinsARunThatWaitsForAFrame) {
  std::atomic<bool> waiting{false};
  for (CAcquisitionThread* slot : {&this->run.series, &this->run.live}) {
    waiting = false;
    this->run.stopRequest = false;
    slot->Start([&] {
      auto lock = this->run.frames.Hold();
      waiting = true;
      while (this->run.frames.Empty(lock) && !this->run.stopRequest)
        this->run.frames.Wait(lock, kNoSlice);
    });
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
    HangGuard guard("a run waiting for a frame, after a stop");
    this->run.StopRuns();
    EXPECT_FALSE(slot->IsRunning());
  }
}

TYPED_TEST(CallbackFramesTest, TheRunEndsWhileTheCallbackStillDelivers) {
  // A library that calls back until its acquisition has stopped: the end of
  // the run must neither wait for the callback nor keep its frames.
  this->StartSaver();
  std::atomic<bool> delivering{true};
  std::atomic<int> delivered{0};
  std::thread callback([&] {
    for (int n = 0; delivering; ++n) {
      this->run.frames.Push(Numbered<TypeParam>(n));
      this->run.saver.Push(Numbered<TypeParam>(n));
      ++delivered;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return delivered > 100; }));
  {
    HangGuard guard("the end of a run while frames arrive");
    this->run.RequestStop();
    this->run.Drain();
  }
  delivering = false;
  callback.join();
  // The callback has stopped: what it left goes at the run's last drain.
  this->run.Drain();
  auto frames = this->run.frames.Hold();
  EXPECT_TRUE(this->run.frames.Empty(frames));
  frames.unlock();
  auto saves = this->run.saver.Queue().Hold();
  EXPECT_TRUE(this->run.saver.Queue().Empty(saves));
}

TYPED_TEST(CallbackFramesTest, TheLiveViewTakesTheNewestFrameAndDropsTheRest) {
  CFrameQueue<TypeParam>& queue = this->run.frames;
  for (int i = 0; i < 3; ++i) queue.Push(Numbered<TypeParam>(i));
  auto lock = queue.Hold();
  EXPECT_EQ(queue.TakeOldest(lock)->frameNumber, 0);
  EXPECT_EQ(queue.TakeNewest(lock)->frameNumber, 2);
  EXPECT_TRUE(queue.Empty(lock));
  EXPECT_EQ(queue.TakeOldest(lock), nullptr);
  EXPECT_EQ(queue.TakeNewest(lock), nullptr);
}

}  // namespace
