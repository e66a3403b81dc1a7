// The PVCAM driver: exposure set-ups, the library's end-of-frame callback,
// the series and live-view threads, the synchronous sequence and the save
// thread.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/base/CameraContext.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/shared/DriverLog.h"
#include "cameras/shared/SeriesSupport.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

using namespace pvcam;

namespace {

using text_format::Format;

}  // namespace

// --- set-up

int CPvcam64Base::FrameWidth() const {
  // Pixels across after binning, with both ends of the region counted: s1 0, s2 2047 and sbin 2
  // give 2048 / 2 = 1024. A remainder is dropped, so s2 2048 still gives 1024. A zero bin factor
  // answers 0 instead of dividing by it.
  return m_Region.sbin ? (m_Region.s2 - m_Region.s1 + 1) / m_Region.sbin : 0;
}

int CPvcam64Base::FrameHeight() const {
  return m_Region.pbin ? (m_Region.p2 - m_Region.p1 + 1) / m_Region.pbin : 0;
}

// Shared first step of both set-ups. The area comes from the caller or, without one, from the
// settings. A refusal leaves m_Region as it was, but m_ImageArea and the stored exposure, binning
// and count already hold the new values by then.
BOOL CPvcam64Base::SetupRegion(int exposureMs, int binning, int count, IMAGE_AREA* area) {
  _PVCAM64_SETTINGS& s = m_Settings;
  if (area) {
    m_ImageArea = *area;
  } else {
    // A single -1 discards all four numbers and selects the whole sensor. The result is written
    // back to m_Settings, so later set-ups find real numbers there.
    if (s.X == -1 || s.Y == -1 || s.W == -1 || s.H == -1) {
      s.X = 0;
      s.Y = 0;
      s.W = m_Capabilities.sensorWidth;
      s.H = m_Capabilities.sensorHeight;
    }
    // The area's ends are inclusive, hence the -1: X 100 with W 200 covers columns 100 to 299.
    SetImageArea(binning, s.X, s.X + s.W - 1, s.Y, s.Y + s.H - 1);
  }
  m_nSetupExposureMs = exposureMs;
  m_nSetupBinning = binning;
  // Only -1, the endless live view, survives as a negative count; -5 becomes 0, which
  // SetupExposure and the threads' buffer set-up treat as nothing to take.
  m_nSetupCount = count == -1 ? -1 : std::max(count, 0);
  m_nExposureMs = exposureMs;
  m_nExposureCount = count;
  const IMAGE_AREA& a = m_ImageArea;
  // A region the library cannot take is refused here, not narrowed.
  if (a.Binning < 1 || a.HStart < 0 || a.VStart < 0 || a.HEnd < a.HStart || a.VEnd < a.VStart ||
      a.HEnd > 65535 || a.VEnd > 65535 || a.Binning > 65535) {
    DRIVER_LOG(LogError,
               "CPvcam64Base::SetupExposure() Invalid image area (binning %d, %d to %d, %d to %d).",
               a.Binning, a.HStart, a.HEnd, a.VStart, a.VEnd);
    return FALSE;
  }
  // The casts lose nothing, because the check above has already kept each value within 0 to 65535.
  m_Region.s1 = static_cast<uint16_t>(a.HStart);
  m_Region.s2 = static_cast<uint16_t>(a.HEnd);
  m_Region.p1 = static_cast<uint16_t>(a.VStart);
  m_Region.p2 = static_cast<uint16_t>(a.VEnd);
  m_Region.sbin = m_Region.pbin = static_cast<uint16_t>(a.Binning);
  return TRUE;
}

// Prepares a fixed sequence for Expose. The gain is set before pl_exp_setup_seq and the readout
// time is read after it, so that the time belongs to the exposure just set up.
BOOL CPvcam64Base::SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int,
                                 int count, IMAGE_AREA* area) {
  if (!SetupRegion(exposureMs, binning, count, area)) return FALSE;
  m_bContinuous = false;
  std::lock_guard setup(m_SetupLock);
  int16_t gain =
      static_cast<int16_t>(GetGainValue(m_Settings.ReadoutPort, m_Settings.ReadoutSpeed, ccdGain));
  if (!SetParam(PARAM_GAIN_INDEX, &gain))
    return Report(
        Format("CPvcam64Base::SetupExposure() Error setting PARAM_GAIN_INDEX to index %d.", gain));
  uint32_t bytes = 0;
  {
    CSdkGuard sdk(m_SdkLock);
    // The count is tested first, so a live-view count of -1 or an empty sequence fails here
    // without reaching the library, where the cast would turn -1 into a huge number.
    if (m_nSetupCount <= 0 ||
        !Lib().pl_exp_setup_seq(m_hCamera, static_cast<uint32_t>(m_nSetupCount), 1, &m_Region,
                                TIMED_MODE, static_cast<uint32_t>(std::max(exposureMs, 0)), &bytes))
      return Report("CPvcam64Base::SetupExposure() pl_exp_setup_seq() error.");
  }
  // The library answers bytes and the buffers hold 16-bit pixels. For a sequence the size covers
  // all frames together: three frames of 1024 x 1024 are 6291456 bytes, so 3145728 pixels.
  // BuildImageList divides by the count again.
  m_nFrameSize = bytes / 2;
  if (!ReadReadoutTime())
    return Report("CPvcam64Base::SetupExposure() pl_get_param(PARAM_READOUT_TIME) error.");
  return TRUE;
}

// Prepares the circular buffer acquisition that AcquireThread and ContinuousThread run. The count
// does not go to the library here; it only decides between live view and series.
BOOL CPvcam64Base::SetupExposureCont(int exposureMs, int binning, const std::string& ccdGain, int,
                                     int count, IMAGE_AREA* area) {
  if (!SetupRegion(exposureMs, binning, count, area)) return FALSE;
  // The live view lets the library overwrite old frames, since only the newest is shown. A series
  // must keep every frame until it is fetched, so it is set up with CIRC_NO_OVERWRITE.
  m_bContinuous = count == -1;
  int16_t gain =
      static_cast<int16_t>(GetGainValue(m_Settings.ReadoutPort, m_Settings.ReadoutSpeed, ccdGain));
  if (!SetParam(PARAM_GAIN_INDEX, &gain))
    return Report(Format(
        "CPvcam64Base::SetupExposureCont() Error setting PARAM_GAIN_INDEX to index %d.", gain));
  uint32_t bytes = 0;
  {
    CSdkGuard sdk(m_SdkLock);
    if (!Lib().pl_exp_setup_cont(m_hCamera, 1, &m_Region, TIMED_MODE,
                                 static_cast<uint32_t>(std::max(exposureMs, 0)), &bytes,
                                 m_bContinuous ? CIRC_OVERWRITE : CIRC_NO_OVERWRITE))
      return Report("CPvcam64Base::SetupExposureCont() pl_exp_setup_cont() error.");
  }
  // Unlike in SetupExposure, this is the size of one frame; the threads multiply it by the number
  // of frames their ring holds.
  m_nFrameSize = bytes / 2;
  return ReadReadoutTime();
}

BOOL CPvcam64Base::ReadReadoutTime() {
  // In the type the library answers it in: PVCAM 3 gives an unsigned
  // 32-bit count although the parameter's id says floating point, and
  // eight bytes read as a double from four would make any time 0 ms.
  uint16_t type = 0;
  if (!GetParam(PARAM_READOUT_TIME, "PARAM_READOUT_TIME", ATTR_TYPE, &type)) return FALSE;
  // The union is wide enough for the largest type the switch handles and starts zeroed. Only the
  // member matching the answered type may be read.
  union {
    double f64;
    uint32_t u32;
    int32_t i32;
    uint16_t u16;
    int16_t i16;
    uint64_t u64;
    int64_t i64;
  } value{};
  if (!GetParam(PARAM_READOUT_TIME, "PARAM_READOUT_TIME", ATTR_CURRENT, &value)) return FALSE;
  double us = 0.0;
  switch (type) {
    case TYPE_FLT64:
      us = value.f64;
      break;
    case TYPE_UNS32:
      us = value.u32;
      break;
    case TYPE_INT32:
      us = value.i32;
      break;
    case TYPE_UNS16:
      us = value.u16;
      break;
    case TYPE_INT16:
      us = value.i16;
      break;
    case TYPE_UNS64:
      us = static_cast<double>(value.u64);
      break;
    case TYPE_INT64:
      us = static_cast<double>(value.i64);
      break;
    default:
      DRIVER_LOG(LogError, "CPvcam64Base::SetupExposure() PARAM_READOUT_TIME has the type %d.",
                 static_cast<int>(type));
      return FALSE;
  }
  // Microseconds become whole milliseconds, rounded down: 12345 gives 12 and 800 gives 0. The
  // upper clamp of 4.0e12 gives 4000000000 ms, which still fits the unsigned 32-bit member; the
  // signed copy below needs its own, lower cap.
  m_nReadoutTime = static_cast<uint32_t>(std::clamp(us, 0.0, 4.0e12) / 1000.0);
  m_nReadoutTimeMs = static_cast<int>(std::min<uint32_t>(m_nReadoutTime, INT32_MAX));
  return TRUE;
}

BOOL CPvcam64Base::GetReadoutTime(int& ms) {
  ms = static_cast<int>(m_nReadoutTime);
  return TRUE;
}

// --- start and stop

BOOL CPvcam64Base::StopAcquisition() {
  // Two signals are needed: WaitForFrame looks at the queue's stop request, while the saver was
  // handed m_hStopEvent. No library call is made here; the acquiring thread aborts the exposure
  // itself once it leaves its loop.
  m_hStopEvent.Set();
  m_Frames.RequestStop();
  return 0;
}

// --- the callback

void CPvcam64Base::EndOfFrameCallback(FRAME_INFO*, void* context) {
  // The library's thread: only the frame queue's mutex, never the locks an
  // acquisition holds while it waits for this frame.
  auto* driver = static_cast<CPvcam64Base*>(context);
  if (!driver) return;
  // The record carries only the arrival time. AcquireThread fills in pixels, frame number and
  // start time later, on its own thread. The time is taken here so that a late wake-up of the
  // waiting thread does not shift it.
  auto record = std::make_unique<_PVCAM_FRAME>();
  record->arrivalTime = GetUtcSystemTime();
  driver->m_Frames.frames.Push(std::move(record));
}

// --- waiting

CPvcam64Base::WaitEnd CPvcam64Base::WaitForFrame(CFrameQueue<_PVCAM_FRAME>::Lock& lock,
                                                 const std::vector<platform::Event*>& events,
                                                 int64_t limitMs) {
  auto& clock = platform::GetClock();
  // With a limit of -1 this deadline lies in the past, but it is not consulted: only limits of 0
  // or more are compared with it below.
  const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(limitMs);
  // A queued frame wins over a stop, because the stop is looked at only while the queue is empty.
  // That is why the callers test their events once more after taking a frame.
  while (m_Frames.frames.Empty(lock)) {
    if (m_Frames.stopRequest || AnyEventSet(events)) return WaitEnd::Stopped;
    // The wait is cut into slices so that an event set elsewhere is noticed within about
    // kWaitSliceMs, even when no frame arrives to wake the queue. With a limit, the last slice
    // shrinks to the time left.
    platform::Duration left = std::chrono::milliseconds(kWaitSliceMs);
    if (limitMs >= 0) {
      const auto now = clock.SteadyNow();
      if (now >= deadline) return WaitEnd::TimedOut;
      left = std::min<platform::Duration>(left, deadline - now);
    }
    m_Frames.frames.Wait(lock, clock.ToReal(left));
  }
  return WaitEnd::Frame;
}

// --- the series

namespace {

// The record a series hands pl_exp_get_oldest_frame_ex: the library's own,
// which pl_create_frame_info_struct makes with the GUID the library checks
// and pl_release_frame_info_struct frees, or, from a library without the
// pair, one of the driver's carrying the header's GUID.
class FrameRecord {
 public:
  explicit FrameRecord(PvcamLibrary& lib) : m_lib(lib) { m_own.FrameInfoGUID = kFrameInfoGuid; }
  ~FrameRecord() { Release(); }
  // Two copies would hand the same library record back twice.
  FrameRecord(const FrameRecord&) = delete;
  FrameRecord& operator=(const FrameRecord&) = delete;

  // Both functions are required: a record that was made but could not be released would be lost.
  static bool Offered(PvcamLibrary& lib) {
    return lib.HasFunction(PvcamFnName(PvcamFn::CreateFrameInfoStruct)) &&
           lib.HasFunction(PvcamFnName(PvcamFn::ReleaseFrameInfoStruct));
  }
  // False when the library could not make one (the driver's is used).
  bool Create() {
    FRAME_INFO* made = nullptr;
    if (!m_lib.pl_create_frame_info_struct(&made) || !made) return false;
    m_made = made;
    return true;
  }
  FRAME_INFO* Get() { return m_made ? m_made : &m_own; }
  // False when the library refused to free its record.
  bool Release() {
    // The pointer is cleared before the call, so the destructor does nothing after an explicit
    // Release, even when the library refused.
    FRAME_INFO* made = std::exchange(m_made, nullptr);
    return !made || m_lib.pl_release_frame_info_struct(made);
  }

 private:
  PvcamLibrary& m_lib;
  FRAME_INFO m_own;
  FRAME_INFO* m_made = nullptr;
};

}  // namespace

// Runs one saved series. The callback queues an arrival, this thread fetches and copies the
// pixels, and the saver writes them, so a slow disk does not hold the ring's slots. Each exit sets
// done last, when the locks and the ring have been given up, so whoever waits for it can begin the
// next run.
void CPvcam64Base::AcquireThread() {
  const int count = m_nSetupCount;
  const auto [abort, done, target, filter, events] = RunStart();
  const int stepMs = static_cast<int>(m_nReadoutTime) + m_nSetupExposureMs;
  // A record left from an earlier run would be taken for the first frame of this one.
  m_Frames.frames.Clear();

  SaveContext save;
  save.job = MakeSaveJob("CPvcam64Base::SaveThread() ");
  // Checked before the buffer, the saver and the camera are touched, so a refusal has nothing to
  // undo but its two events.
  if (count > 0 && !PassesOverwritePreCheck(save.job, *GetContext(), count)) {
    SetIfGiven(abort);
    SetIfGiven(done);
    return;
  }
  // Room for the whole series (one more for an odd count), all of it
  // announced to the library.
  const size_t frames = static_cast<size_t>(count) + (count % 2);
  try {
    // An empty series or a missing set-up takes the same way out as a failed allocation.
    if (frames == 0 || m_nFrameSize == 0) throw std::bad_alloc();
    m_RingBuffer.assign(frames * m_nFrameSize, 0);
  } catch (const std::exception&) {
    DRIVER_LOG(LogError, "CPvcam64Base::AcquireThread() Error allocating memory for image buffer.");
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint16_t>().swap(m_RingBuffer);
    SetIfGiven(abort);
    SetIfGiven(done);
    return;
  }
  // Counted in 64 bits because pl_exp_start_cont takes a 32-bit size, and the cast below would
  // otherwise wrap. With 2048 x 2048 pixels a frame has 8388608 bytes: 510 frames fit, while 511
  // are rounded up to 512 and exceed UINT32_MAX by one byte, so the start is refused.
  const uint64_t ringBytes = static_cast<uint64_t>(m_RingBuffer.size()) * 2;
  save.info = m_ImageInfo;
  save.width = FrameWidth();
  save.height = FrameHeight();
  save.flipHorizontal = m_Settings.FlipHorizontal != FALSE;
  save.flipVertical = m_Settings.FlipVertical != FALSE;
  // The lambda holds its own copy of the context, so later changes to the settings or to
  // m_ImageInfo do not reach frames of this series. From here on each way out must also finish the
  // saver.
  m_Frames.StartSaver([this, save](_PVCAM_FRAME& frame) { SaveFrame(save, frame); }, abort,
                      &m_hStopEvent,
                      platform::GetClock().ToReal(std::chrono::milliseconds(kWaitSliceMs)));
  if (m_bProgressMessages) PostProgress(target, kSeriesProgress, 0);

  // The library lock is taken before the acquisition lock, in the same order as in
  // ContinuousThread and Expose, and both are held for the whole run. A different order elsewhere
  // could deadlock.
  CSdkGuard sdk(m_SdkLock);
  std::unique_lock acquisition(m_AcquisitionLock);
  auto& lib = Lib();
  FrameRecord record(lib);
  if (!FrameRecord::Offered(lib)) {
    // The exchange lets only the first run log this; later series of the same driver stay quiet.
    if (!m_bOwnFrameRecordLogged.exchange(true))
      DRIVER_LOG(LogWarning,
                 "CPvcam64Base::AcquireThread() The PVCAM library has no "
                 "pl_create_frame_info_struct; frames are fetched into a record of the driver's.");
  } else if (!record.Create()) {
    // Not fatal: Get() then answers the driver's own record and the series goes on.
    Report("CPvcam64Base::AcquireThread() pl_create_frame_info_struct() error.");
  }
  auto releaseRecord = [&] {
    if (!record.Release())
      Report("CPvcam64Base::AcquireThread() pl_release_frame_info_struct() error.");
  };
  // Undoes what has been set up so far. abort is set before the saver is finished, and done comes
  // last. The events are captured by name because structured bindings cannot be captured by
  // reference before C++20.
  auto earlyEnd = [&, abort = abort, done = done](const char* text, bool registered) {
    Report(text);
    // Not left registered: the next run's registration would be refused.
    if (registered) lib.pl_cam_deregister_callback(m_hCamera, PL_CALLBACK_EOF);
    releaseRecord();
    SetIfGiven(abort);
    m_Frames.saver.Finish();
    acquisition.unlock();
    sdk.Release();
    std::vector<uint16_t>().swap(m_RingBuffer);
    SetIfGiven(done);
  };
  if (!lib.pl_cam_register_callback_ex3(m_hCamera, PL_CALLBACK_EOF, &EndOfFrameCallback, this))
    return earlyEnd("CPvcam64Base::AcquireThread() Error registering callback.", false);
  // The library's frame time stamps are turned into clock times relative to this moment, so it is
  // read directly before the start.
  const SYSTEMTIME start = GetUtcSystemTime();
  if (ringBytes > UINT32_MAX ||
      !lib.pl_exp_start_cont(m_hCamera, m_RingBuffer.data(), static_cast<uint32_t>(ringBytes)))
    return earlyEnd("CPvcam64Base::AcquireThread() Error starting exposure.", true);

  SYSTEMTIME reference = start;
  int taken = 0;
  std::unique_ptr<_PVCAM_FRAME> current;
  for (int i = 0; i < count; ++i) {
    // The posted time lies one exposure plus one readout after the reference: 100 ms and 30 ms
    // give 130 ms after the start or after the end of the previous frame.
    PostExposureStarted(target, filter, AddMilliseconds(reference, std::max(stepMs, 0)));
    auto queue = m_Frames.frames.Hold();
    // No time limit: only a frame or a stop ends this wait. The queue is unlocked before anything
    // is posted, as the callback needs its mutex.
    if (WaitForFrame(queue, events, -1) != WaitEnd::Frame) {
      queue.unlock();
      PostProgress(target, filter, 100);
      break;
    }
    current = m_Frames.frames.TakeOldest(queue);
    queue.unlock();
    // A stop that came together with the frame drops the frame; it then counts as missing below.
    if (AnyEventSet(events)) break;
    PostProgress(target, filter, 100);
    void* pixels = nullptr;
    FRAME_INFO& info = *record.Get();
    if (!lib.pl_exp_get_oldest_frame_ex(m_hCamera, &pixels, &info) || !pixels) {
      Report("CPvcam64Base::AcquireThread() Error getting oldest frame.");
      SetIfGiven(abort);
      break;
    }
    // Copied before the unlock: the library may write the next frames
    // there while this one still waits for its save.
    const auto* p = static_cast<const uint16_t*>(pixels);
    current->pixels.assign(p, p + m_nFrameSize);
    if (!lib.pl_exp_unlock_oldest_frame(m_hCamera)) {
      Report("CPvcam64Base::AcquireThread() Error unlocking oldest frame.");
      SetIfGiven(abort);
      break;
    }
    // FrameNr 1 is saved as frame 0.
    current->frameNumber = info.FrameNr - 1;
    current->exposureStart = PvcamExposureStart(start, info.TimeStampBOF, m_nSetupExposureMs);
    DRIVER_LOG(LogDebug, "CPvcam64Base::AcquireThread() Frame %d startTime: %s", info.FrameNr,
               SystemTimeToIsoString(current->exposureStart).c_str());
    // Taken from the library's own end-of-frame stamp rather than the arrival, so delays of the
    // callback do not add up in the announced times.
    reference = PvcamFrameEnd(start, info.TimeStamp);
    // Ownership goes to the saver; current is empty until the next frame is taken.
    m_Frames.saver.Push(std::move(current));
    ++taken;
    // For a count of 3 the steps are 33, 66 and 100.
    if (m_bProgressMessages)
      PostProgress(target, kSeriesProgress, std::min(100 * (i + 1) / count, 100));
  }
  // A series that ends short (stopped, timed out, a frame that could not be
  // had) is a failed series, never a done one.
  if (taken < count) SetIfGiven(abort);

  // The camera is stopped before the callback is deregistered and before the ring is freed, since
  // the library writes into that memory while it exposes. A failing step is reported, but the
  // remaining ones still run.
  if (!lib.pl_exp_abort(m_hCamera, CCS_CLEAR))
    Report("CPvcam64Base::AcquireThread() Error stopping continuous exposure.");
  if (!lib.pl_exp_stop_cont(m_hCamera, CCS_CLEAR))
    Report("CPvcam64Base::AcquireThread() Error stopping continuous exposure.");
  if (!lib.pl_cam_deregister_callback(m_hCamera, PL_CALLBACK_EOF))
    Report("CPvcam64Base::AcquireThread() Error deregistering callback.");
  releaseRecord();
  current.reset();
  m_Frames.Drain();
  acquisition.unlock();
  sdk.Release();
  std::vector<uint16_t>().swap(m_RingBuffer);
  SetIfGiven(done);
}

// --- the live view

void CPvcam64Base::ContinuousThread() {
  // Shows frames until an event is set. It follows the course of AcquireThread without saver or
  // frame record, and nothing is kept after it has been posted.
  const auto [abort, done, target, filter, events] = RunStart();
  const int stepMs = static_cast<int>(m_nReadoutTime) + m_nSetupExposureMs;
  const IMAGE_INFO base = m_ImageInfo;
  m_Frames.frames.Clear();
  // Two whole frames, all of them announced.
  try {
    if (m_nFrameSize == 0) throw std::bad_alloc();
    m_RingBuffer.assign(static_cast<size_t>(kLiveBufferFrames) * m_nFrameSize, 0);
  } catch (const std::exception&) {
    DRIVER_LOG(LogError,
               "CPvcam64Base::ContinuousThread() Error allocating memory for image buffer.");
    std::vector<uint16_t>().swap(m_RingBuffer);
    SetIfGiven(abort);
    SetIfGiven(done);
    return;
  }
  const uint64_t ringBytes = static_cast<uint64_t>(m_RingBuffer.size()) * 2;

  CSdkGuard sdk(m_SdkLock);
  std::unique_lock acquisition(m_AcquisitionLock);
  auto& lib = Lib();
  auto earlyEnd = [&, abort = abort, done = done](const char* text, bool registered) {
    Report(text);
    if (registered) lib.pl_cam_deregister_callback(m_hCamera, PL_CALLBACK_EOF);
    SetIfGiven(abort);
    acquisition.unlock();
    sdk.Release();
    std::vector<uint16_t>().swap(m_RingBuffer);
    // The focus mode waits for done after the abort.
    SetIfGiven(done);
  };
  if (!lib.pl_cam_register_callback_ex3(m_hCamera, PL_CALLBACK_EOF, &EndOfFrameCallback, this))
    return earlyEnd("CPvcam64Base::ContinuousThread() Error registering callback.", false);
  if (ringBytes > UINT32_MAX ||
      !lib.pl_exp_start_cont(m_hCamera, m_RingBuffer.data(), static_cast<uint32_t>(ringBytes)))
    return earlyEnd("CPvcam64Base::ContinuousThread() Error starting exposure.", true);

  auto current = std::make_unique<_PVCAM_FRAME>();
  current->arrivalTime = GetUtcSystemTime();
  int n = 0;
  while (!AnyEventSet(events)) {
    PostExposureStarted(target, filter, AddMilliseconds(current->arrivalTime, std::max(stepMs, 0)));
    auto queue = m_Frames.frames.Hold();
    if (WaitForFrame(queue, events, -1) != WaitEnd::Frame) {
      queue.unlock();
      PostProgress(target, filter, 100);
      break;
    }
    current = m_Frames.frames.TakeOldest(queue);
    queue.unlock();
    if (AnyEventSet(events)) break;
    PostProgress(target, filter, 100);
    void* pixels = nullptr;
    // The newest frame is fetched, not the one whose arrival was just taken. When drawing falls
    // behind, frames are skipped, and two queued arrivals may show the same image.
    if (!lib.pl_exp_get_latest_frame(m_hCamera, &pixels) || !pixels) {
      Report("CPvcam64Base::ContinuousThread() Error getting latest frame.");
      SetIfGiven(abort);
      break;
    }
    IMAGE_INFO info = base;
    // Counts the images posted, not the camera's frames, so skipped frames leave no gap.
    info.FrameNumber = n++;
    FIBITMAP* bitmap = nullptr;
    // The bitmap is made straight from the library's ring, without the copy a series needs for its
    // delayed save.
    ExtractImage(static_cast<const uint16_t*>(pixels), bitmap);
    PostLiveImage(target, BitmapPtr(bitmap), info);
  }

  if (!lib.pl_exp_abort(m_hCamera, CCS_CLEAR))
    Report("CPvcam64Base::ContinuousThread() Error aborting continuous exposure.");
  if (!lib.pl_exp_stop_cont(m_hCamera, CCS_CLEAR))
    Report("CPvcam64Base::ContinuousThread() Error stopping continuous exposure.");
  if (!lib.pl_cam_deregister_callback(m_hCamera, PL_CALLBACK_EOF))
    Report("CPvcam64Base::ContinuousThread() Error deregistering callback.");
  current.reset();
  m_Frames.frames.Clear();
  acquisition.unlock();
  sdk.Release();
  std::vector<uint16_t>().swap(m_RingBuffer);
  SetIfGiven(done);
}

// --- one synchronous sequence

BOOL CPvcam64Base::Expose(platform::Event* abortEvent, platform::MessageTarget* targetWnd) {
  // Takes the prepared sequence on the caller's thread. The library fills m_FrameBuffer itself, so
  // the loop only counts arrivals and stamps them; BuildImageList cuts the buffer into images
  // afterwards.
  const int count = m_nSetupCount;
  const int filter = m_nFilterIndex;
  const int stepMs = static_cast<int>(m_nReadoutTime) + m_nSetupExposureMs;
  m_nFramesReceived = 0;
  try {
    if (m_nFrameSize == 0 || count <= 0) throw std::bad_alloc();
    // One allocation serves the whole sequence, because SetupExposure stored the size of all
    // frames together.
    m_FrameBuffer.assign(m_nFrameSize, 0);
    m_FrameInfos.assign(static_cast<size_t>(count), m_ImageInfo);
  } catch (const std::exception&) {
    DRIVER_LOG(LogError, "CPvcam64Base::Expose() Error allocating memory for image buffer.");
    return FALSE;
  }
  if (m_bProgressMessages) PostProgress(targetWnd, kSeriesProgress, 0);
  std::vector<platform::Event*> events;
  if (abortEvent) events.push_back(abortEvent);
  m_Frames.frames.Clear();
  // A stop requested for an earlier run would otherwise end this one at its first wait.
  m_Frames.stopRequest = false;

  CSdkGuard sdk(m_SdkLock);
  std::unique_lock acquisition(m_AcquisitionLock);
  auto& lib = Lib();
  if (!lib.pl_cam_register_callback_ex3(m_hCamera, PL_CALLBACK_EOF, &EndOfFrameCallback, this))
    return Report("CPvcam64Base::Expose() Error registering callback.");
  if (!lib.pl_exp_start_seq(m_hCamera, m_FrameBuffer.data())) {
    Report("CPvcam64Base::Expose() Error starting exposure.");
    // The callback must not stay registered after a failed start, or the next registration would
    // be refused.
    lib.pl_cam_deregister_callback(m_hCamera, PL_CALLBACK_EOF);
    return FALSE;
  }
  SYSTEMTIME reference = GetUtcSystemTime();
  // Each frame may take twice its expected time, but at least kExposeMinimumWaitMs. A step of 5000
  // ms allows 10000 ms unless the minimum is larger. The 2LL makes the product 64 bits wide, so
  // long exposures do not overflow.
  const int64_t waitMs = std::max<int64_t>(kExposeMinimumWaitMs, 2LL * stepMs);
  bool complete = true;
  for (int i = 0; i < count; ++i) {
    PostExposureStarted(targetWnd, filter, AddMilliseconds(reference, std::max(stepMs, 0)));
    auto queue = m_Frames.frames.Hold();
    const WaitEnd end = WaitForFrame(queue, events, waitMs);
    if (end != WaitEnd::Frame) {
      queue.unlock();
      if (end == WaitEnd::Stopped) {
        if (!lib.pl_exp_abort(m_hCamera, CCS_CLEAR))
          Report("CPvcam64Base::Expose() Error stopping exposure.");
      } else {
        Report("CPvcam64Base::Expose() Camera timed out waiting for a frame.");
      }
      complete = false;
      break;
    }
    std::unique_ptr<_PVCAM_FRAME> frame = m_Frames.frames.TakeOldest(queue);
    queue.unlock();
    reference = frame->arrivalTime;
    if (AnyEventSet(events)) {
      if (!lib.pl_exp_abort(m_hCamera, CCS_CLEAR))
        Report("CPvcam64Base::Expose() Error stopping exposure.");
      complete = false;
      break;
    }
    PostProgress(targetWnd, filter, 100);
    // The start is reckoned back from the arrival: a frame arriving at 12:00:10.130 with a step of
    // 130 ms is stamped 12:00:10.000.
    m_FrameInfos[static_cast<size_t>(i)] = StampFrameInfo(
        m_ImageInfo, i,
        SubtractMilliseconds(frame->arrivalTime, static_cast<uint32_t>(std::max(stepMs, 0))));
    // Raised only for a frame that was also stamped, so BuildImageList finds valid data for each
    // index below it.
    ++m_nFramesReceived;
  }
  // Also reached after a stop or a timeout, so the sequence is closed and the callback removed on
  // each way out of the loop.
  if (!lib.pl_exp_finish_seq(m_hCamera, m_FrameBuffer.data(), 0))
    Report("CPvcam64Base::Expose() Error finishing the sequence.");
  if (!lib.pl_exp_abort(m_hCamera, CCS_CLEAR))
    Report("CPvcam64Base::Expose() Error stopping exposure.");
  if (!lib.pl_cam_deregister_callback(m_hCamera, PL_CALLBACK_EOF))
    Report("CPvcam64Base::Expose() Error deregistering callback.");
  m_Frames.frames.Clear();
  // A sequence that lost frames (stopped, aborted, timed out) is no success.
  return complete ? TRUE : FALSE;
}

// Combines the caller's image record with what differs per frame: start time, frame number and
// filter wheel temperature. It needs the buffer and stamps of the last Expose and the count of its
// set-up.
BOOL CPvcam64Base::BuildImageList(IMAGE_INFO info) {
  m_ImageList.clear();
  const int count = m_nSetupCount;
  if (count > 0 && !m_FrameBuffer.empty()) {
    // Pixels per frame: 3145728 for three frames gives 1048576, so frame 2 begins at pixel
    // 2097152.
    const size_t slice = m_FrameBuffer.size() / static_cast<size_t>(count);
    // Only the frames that arrived: the rest of the buffer was never written.
    for (int i = 0; i < m_nFramesReceived && i < count; ++i) {
      FIBITMAP* bitmap = nullptr;
      ExtractImage(m_FrameBuffer.data() + static_cast<size_t>(i) * slice, bitmap);
      IMAGE_INFO copy = info;
      copy.StartTime = m_FrameInfos[static_cast<size_t>(i)].StartTime;
      copy.FrameNumber = m_FrameInfos[static_cast<size_t>(i)].FrameNumber;
      copy.FilterWheelTemperature = m_FrameInfos[static_cast<size_t>(i)].FilterWheelTemperature;
      m_ImageList.emplace_back(BitmapPtr(bitmap), copy);
    }
  }
  // Set even when no frame arrived, so an empty list counts as built too.
  m_bImageListBuilt = TRUE;
  return TRUE;
}

BOOL CPvcam64Base::ExtractImage(const uint16_t* frame, FIBITMAP*& out) {
  // Width and height come from m_Region, so the pixels must belong to the latest set-up. Both
  // callers wrap the new bitmap in a BitmapPtr at once.
  out = MakePvcamBitmap(frame, FrameWidth(), FrameHeight(), m_Settings.FlipHorizontal != FALSE,
                        m_Settings.FlipVertical != FALSE);
  return TRUE;
}

// --- saving

void CPvcam64Base::SaveFrame(const SaveContext& context, _PVCAM_FRAME& frame) {
  // Negative sizes count as 0, since the cast to size_t would make them huge.
  const size_t needed = static_cast<size_t>(std::max(context.width, 0)) *
                        static_cast<size_t>(std::max(context.height, 0));
  // Too few pixels for the region would let the conversion read past the end of the vector, so the
  // frame goes on with a null bitmap instead.
  BitmapPtr bitmap(frame.pixels.size() < needed
                       ? nullptr
                       : MakePvcamBitmap(frame.pixels.data(), context.width, context.height,
                                         context.flipHorizontal, context.flipVertical));
  SaveSeriesFrame(context, std::move(bitmap), frame.frameNumber, frame.exposureStart);
}
