#pragma once
// The frames a vendor library's callback hands a driver, and the save
// worker a series feeds, for the drivers whose library calls back on a
// thread of its own (PICam, PVCAM).
//
// Locks: each queue has one mutex, and the library's callback takes no
// other, so that an acquisition thread may hold the SDK lock while it waits
// for the library to stop calling back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "cameras/shared/AcquisitionThread.h"
#include "platform/Event.h"

template <class Frame>
class CFrameQueue {
 public:
  using Lock = std::unique_lock<std::mutex>;

  // From any thread (the library's among them); wakes the waiter.
  void Push(std::unique_ptr<Frame> frame) {
    {
      std::lock_guard lock(m_mutex);
      m_frames.push_back(std::move(frame));
    }
    m_cv.notify_all();
  }
  // Wakes the waiter without a frame (a stop, an error to look at).
  void Wake() { m_cv.notify_all(); }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_frames.clear();
  }
  // Each queued frame, under the queue's mutex.
  template <class F>
  void ForEach(F&& f) {
    std::lock_guard lock(m_mutex);
    for (auto& frame : m_frames) f(*frame);
  }

  // The waiter's side: the caller holds the lock of Hold().
  Lock Hold() { return Lock(m_mutex); }
  bool Empty(const Lock&) const { return m_frames.empty(); }
  // Null when the queue is empty.
  std::unique_ptr<Frame> TakeOldest(const Lock&) {
    if (m_frames.empty()) return nullptr;
    std::unique_ptr<Frame> frame = std::move(m_frames.front());
    m_frames.pop_front();
    return frame;
  }
  // The newest frame; the older ones are dropped.
  std::unique_ptr<Frame> TakeNewest(const Lock&) {
    if (m_frames.empty()) return nullptr;
    std::unique_ptr<Frame> frame = std::move(m_frames.back());
    m_frames.clear();
    return frame;
  }
  // Real time: the caller converts the clock's time.
  template <class Rep, class Period>
  void Wait(Lock& lock, std::chrono::duration<Rep, Period> real) {
    m_cv.wait_for(lock, real);
  }
  template <class Rep, class Period, class Until>
  void Wait(Lock& lock, std::chrono::duration<Rep, Period> real, Until until) {
    m_cv.wait_for(lock, real, std::move(until));
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::unique_ptr<Frame>> m_frames;
};

// One save worker over a queue of frames: it saves the frames in the order
// they were queued until Finish has been called and the queue is empty. A
// stop (its `stopped` test) ends it before the next frame: the frames still
// queued are not saved.
template <class Frame>
class CFrameSaver {
 public:
  using Save = std::function<void(Frame&)>;
  using Stopped = std::function<bool()>;

  CFrameSaver() = default;
  ~CFrameSaver() { Finish(); }
  CFrameSaver(const CFrameSaver&) = delete;
  CFrameSaver& operator=(const CFrameSaver&) = delete;

  // Ends a worker still running (its frames saved), empties the queue and
  // starts a new worker. `slice` (real time) bounds each wait, so that a
  // stop nobody wakes it for is still seen.
  void Start(Save save, Stopped stopped, std::chrono::nanoseconds slice) {
    Finish();
    m_queue.Clear();
    m_finish = false;
    m_thread = std::thread(&CFrameSaver::Run, this, std::move(save), std::move(stopped), slice);
  }
  void Push(std::unique_ptr<Frame> frame) { m_queue.Push(std::move(frame)); }
  // For a stop: the worker looks at its stop test again.
  void Wake() { m_queue.Wake(); }
  // The worker saves what is queued (unless stopped), then ends.
  void EndWhenSaved() {
    m_finish = true;
    m_queue.Wake();
  }
  // EndWhenSaved, and the worker joined.
  void Finish() {
    EndWhenSaved();
    if (m_thread.joinable()) m_thread.join();
  }
  // Frames not yet saved are dropped (the worker has ended).
  void Clear() { m_queue.Clear(); }
  // A frame taken from the queue is being saved.
  bool Saving() const { return m_saving; }
  CFrameQueue<Frame>& Queue() { return m_queue; }

 private:
  void Run(Save save, Stopped stopped, std::chrono::nanoseconds slice) {
    if (stopped()) return;
    for (;;) {
      std::unique_ptr<Frame> frame;
      {
        auto lock = m_queue.Hold();
        while (m_queue.Empty(lock) && !m_finish && !stopped()) m_queue.Wait(lock, slice);
        if (stopped()) return;
        frame = m_queue.TakeOldest(lock);
        if (!frame) return;  // finished, nothing left
        m_saving = true;
      }
      save(*frame);
      m_saving = false;
      if (stopped()) return;
    }
  }

  CFrameQueue<Frame> m_queue;
  std::atomic<bool> m_finish{false};
  std::atomic<bool> m_saving{false};
  std::thread m_thread;
};

// What a driver's runs of callback frames hold: the series and live-view
// threads, the frames from the library, the series' save worker and the
// stop request they all obey.
template <class Frame>
struct CCallbackFrames {
  CAcquisitionThread series;
  CAcquisitionThread live;
  CFrameQueue<Frame> frames;
  CFrameSaver<Frame> saver;
  std::atomic<bool> stopRequest{false};

  ~CCallbackFrames() { StopRuns(); }

  // Starts a run on its thread once the previous run of its kind has
  // ended; `begin` (the driver storing the run's events, window and info)
  // runs between the two, before the stop request is cleared.
  template <class Begin>
  void StartRun(bool liveView, Begin&& begin, std::function<void()> body) {
    CAcquisitionThread& thread = liveView ? live : series;
    thread.Join();
    begin();
    stopRequest = false;
    thread.Start(std::move(body));
  }
  // A stop: the flag set, the acquisition's wait and the worker woken.
  void RequestStop() {
    stopRequest = true;
    frames.Wake();
    saver.Wake();
  }
  // The series' save worker, stopped by the stop request or by either
  // event (null: none); `slice` as CFrameSaver::Start's.
  void StartSaver(typename CFrameSaver<Frame>::Save save, platform::Event* abort,
                  platform::Event* stop, std::chrono::nanoseconds slice) {
    saver.Start(
        std::move(save),
        [this, abort, stop] {
          return stopRequest.load() || (abort && abort->IsSet()) || (stop && stop->IsSet());
        },
        slice);
  }
  // A stop, and both threads joined.
  void StopRuns() {
    RequestStop();
    series.Join();
    live.Join();
  }
  // The end of a run: the worker ends (saving what it still may) and both
  // queues are emptied.
  void Drain() {
    saver.Finish();
    frames.Clear();
    saver.Clear();
  }
};
