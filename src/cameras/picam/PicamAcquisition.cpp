// The PICam driver: exposure set-up, the series and live-view threads, the
// library's callback and the save worker.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/StatusText.h"
#include "appbase/util/TextFormat.h"
#include "cameras/base/CameraContext.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/shared/DriverLog.h"
#include "cameras/shared/SeriesSupport.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

using namespace picam;
using namespace std::chrono_literals;

namespace {

using text_format::Format;

// Adds a camera time in seconds to a clock time. 1.2345 s becomes 1234.5 ms and adds 1234 ms; zero
// or negative seconds give back the base unchanged.
SYSTEMTIME PlusSeconds(SYSTEMTIME base, double seconds) {
  // Whole milliseconds, the fraction dropped.
  const double ms = seconds * 1000.0;
  if (ms <= 0) return base;
  // The cap is the largest 32-bit value, about 49.7 days in milliseconds; converting a larger
  // double to uint32_t would be undefined.
  return AddMilliseconds(base, static_cast<uint32_t>(std::min(ms, 4294967295.0)));
}

}  // namespace

// --- exposure set-up

BOOL CPicamBase::SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int emGain,
                               int count, IMAGE_AREA* area) {
  return SetupExposureCont(exposureMs, binning, ccdGain, emGain, count, area);
}

// Stores the run's geometry and timing, sends the parameters to the library, reads back the sizes
// that depend on them and commits. The first failing call is reported and ends the set-up with
// FALSE, leaving the earlier parameters set but not committed by this method.
BOOL CPicamBase::SetupExposureCont(int exposureMs, int binning, const std::string& ccdGain,
                                   int emGain, int count, IMAGE_AREA* area) {
  _PICAM_SETTINGS& s = m_Settings;
  // A given area is used for this set-up without changing the region kept in the settings.
  if (area) {
    m_ImageArea = *area;
  } else {
    // One -1 among the four is enough to replace them all with the full sensor, and the result
    // stays in the settings for later set-ups.
    if (s.X == -1 || s.Y == -1 || s.W == -1 || s.H == -1) {
      s.X = m_Capabilities.xMin;
      s.Y = m_Capabilities.yMin;
      s.W = m_Capabilities.widthMax;
      s.H = m_Capabilities.heightMax;
    }
    // The area holds inclusive ends: X 100 and W 50 give columns 100 to 149, and the + 1 in the
    // region below turns them back into a width of 50.
    SetImageArea(binning, s.X, s.X + s.W - 1, s.Y, s.Y + s.H - 1);
  }
  m_nSetupExposureMs = exposureMs;
  m_nSetupBinning = binning;
  m_nSetupCount = count;
  // A count of -1 marks the live view, which makes MakeRecord copy the pixels of each frame.
  m_bContinuous = count == -1;
  m_nExposureMs = exposureMs;
  m_nExposureCount = count;
  const IMAGE_AREA& a = m_ImageArea;
  m_Roi = PicamRoi{a.HStart, a.HEnd - a.HStart + 1, a.Binning,
                   a.VStart, a.VEnd - a.VStart + 1, a.Binning};

  const int gain = GetAdcAnalogGainValue(s.AdcQuality, s.AdcSpeed, ccdGain);
  // Held until the return, commit included, so that other users of this lock do not meet a
  // half-changed parameter set.
  SdkGuard guard(m_SdkLock);
  auto& lib = Lib();
  auto fail = [&](int err, const std::string& context) {
    ReportPicamError(err, context);
    return FALSE;
  };
  PicamRois rois{&m_Roi, 1};
  if (int err = lib.Picam_SetParameterRoisValue(m_hCamera, PicamParameter_Rois, &rois))
    return fail(err, "CPicamBase::SetupExposureCont() Error setting region of interest.");
  if (int err = lib.Picam_SetParameterIntegerValue(m_hCamera, PicamParameter_AdcAnalogGain, gain))
    return fail(
        err,
        Format("CPicamBase::SetupExposureCont() Error setting ADC Analog Gain to index %d.", gain));
  // A camera may lack EM gain, or have it but not use it under its present settings. In both cases
  // emGain is passed over without an error, since setting it could fail the whole set-up.
  bool exists = false, relevant = false;
  if (int err = lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_AdcEMGain, &exists))
    return fail(err, "CPicamBase::SetupExposureCont() Error checking if ADC EM Gain exists.");
  if (exists) {
    if (int err = lib.Picam_IsParameterRelevant(m_hCamera, PicamParameter_AdcEMGain, &relevant))
      return fail(err,
                  "CPicamBase::SetupExposureCont() Error checking if ADC EM Gain is relevant.");
    if (relevant) {
      if (int err = lib.Picam_SetParameterIntegerValue(m_hCamera, PicamParameter_AdcEMGain, emGain))
        return fail(err, Format("CPicamBase::SetupExposureCont() Error setting ADC EM Gain to %d.",
                                emGain));
    }
  }
  if (int err = lib.Picam_SetParameterFloatingPointValue(m_hCamera, PicamParameter_ExposureTime,
                                                         static_cast<double>(exposureMs)))
    return fail(err, Format("CPicamBase::SetupExposureCont() Error setting Exposure Time to %.3f.",
                            static_cast<double>(exposureMs)));
  // PICam takes a readout count of 0 as running until stopped, so the live view's -1 is sent as 0.
  if (int err = lib.Picam_SetParameterLargeIntegerValue(m_hCamera, PicamParameter_ReadoutCount,
                                                        count >= 1 ? count : 0))
    return fail(err, Format("CPicamBase::SetupExposureCont() Error setting number of exposures to "
                            "%d.",
                            count));
  // Sizes are read after the region and gain are set, because they follow from the region and its
  // binning; reading them earlier would describe the previous set-up.
  int frameSize = 0;
  if (int err = lib.Picam_GetParameterIntegerValue(m_hCamera, PicamParameter_FrameSize, &frameSize))
    return fail(err, "CPicamBase::SetupExposureCont() Error getting frame size from camera.");
  m_nFrameSize = frameSize;
  // Pixels are 16 bits wide: a frame of 524288 bytes holds 262144 pixels.
  m_nPixelsPerFrame = frameSize / 2;
  double readout = 0.0;
  if (int err = lib.Picam_GetParameterFloatingPointValue(
          m_hCamera, PicamParameter_ReadoutTimeCalculation, &readout))
    return fail(err,
                "CPicamBase::SetupExposureCont() Error getting Readout Time Calculation from "
                "camera.");
  // Whole milliseconds, the fraction dropped. The threads add the exposure time to this to
  // estimate when a frame is due.
  m_nReadoutTimeMs = static_cast<int>(readout);
  struct Read {
    int parameter;
    int* target;
    const char* context;
  };
  // These values let MakeRecord find frames and metadata inside the buffer, and the readout stride
  // also sets the buffer's size, so an acquisition must not start before they are read.
  const Read reads[] = {
      {PicamParameter_ReadoutStride, &m_nReadoutStride,
       "CPicamBase::SetupExposureCont() Error getting readout stride from camera."},
      {PicamParameter_FrameStride, &m_nFrameStride,
       "CPicamBase::SetupExposureCont() Error getting frame stride from camera."},
      {PicamParameter_FramesPerReadout, &m_nFramesPerReadout,
       "CPicamBase::SetupExposureCont() Error getting number of frames per readout from camera."},
      {PicamParameter_FrameTrackingBitDepth, &m_nFrameTrackingBitDepth,
       "CPicamBase::SetupExposureCont() Error getting frame tracking bit depth from camera."},
  };
  for (const Read& r : reads)
    if (int err = lib.Picam_GetParameterIntegerValue(m_hCamera, r.parameter, r.target))
      return fail(err, r.context);
  return CommitParameters();
}

// --- start and stop

BOOL CPicamBase::StopAcquisition() {
  // Makes no library call itself: the acquisition thread sees the request and stops the camera
  // through StopAndWait.
  m_hStopEvent.Set();
  m_Frames.StopRuns();
  return 0;
}

// --- the callback

int CPicamBase::AcquisitionUpdatedCallback(PicamHandle device, const PicamAvailableData* available,
                                           const PicamAcquisitionStatus* status) {
  // The library's thread: no SDK lock here (an acquisition thread may hold
  // it while it waits for this acquisition to stop), only the frame queue.
  auto api = PicamLoader::Load();
  // The library calls a plain function, so the driver object is recovered from the user state
  // attached to the device.
  void* state = nullptr;
  if (!api || api->Picam_GetUserState(device, &state) != 0) {
    if (auto log = CLogFile::GetMainLog())
      log->LogError("CPicamBase::AcquisitionUpdatedCallback() Error getting user state.");
    return PicamError_InvalidHandle;
  }
  if (!state) {
    if (auto log = CLogFile::GetMainLog())
      log->LogError("CPicamBase::AcquisitionUpdatedCallback() User state is NULL.");
    return PicamError_InvalidHandle;
  }
  // The cast is unchecked: the state must have been stored as a CPicamBase pointer, and the driver
  // has to outlive the callback's registration.
  auto* driver = static_cast<CPicamBase*>(state);
  CLogFile* log = driver->m_pLog.get();
  if (status && status->errors) {
    if (log)
      log->LogWarning("CPicamBase::AcquisitionUpdatedCallback() Acquisition error encountered: %d",
                      status->errors);
    // WaitForFrames takes and clears this flag in one step, so several errors reported before it
    // looks lead to a single restart.
    driver->m_bAcquisitionError = true;
  }
  if (status && !status->running && log)
    log->LogDebug("CPicamBase::AcquisitionUpdatedCallback() Acquisition has ended.");
  if (available && available->readout_count > 0 && available->initial_readout) {
    // Readouts delivered in one update share this arrival time; finer times come from the camera's
    // stamps, where it has them.
    const SYSTEMTIME now = GetUtcSystemTime();
    auto* first = static_cast<uint8_t*>(available->initial_readout);
    // One record per readout, so that a series counts every one of them.
    for (int64_t r = 0; r < available->readout_count; ++r)
      driver->MakeRecord(first + r * driver->m_nReadoutStride, now);
  }
  // Also without a frame: the error flag wants looking at.
  driver->m_Frames.frames.Wake();
  return PicamError_None;
}

// Turns one readout into a queued frame record. It runs on the library's thread and reads the
// sizes stored by SetupExposureCont without a lock, so no set-up may run while the camera is
// acquiring.
void CPicamBase::MakeRecord(uint8_t* readout, const SYSTEMTIME& now) {
  const auto* begin = reinterpret_cast<const uint8_t*>(m_AcquisitionBuffer.data());
  const uint8_t* end = begin + m_nBufferBytes;
  const int fpr = std::max(m_nFramesPerReadout, 1);
  // Only the last frame of a readout is kept: with 3 frames per readout and a stride of 1000
  // bytes, it begins at byte 2000. The minimum of 1 above keeps a count of 0 from pointing before
  // the readout.
  const uint8_t* frame = readout + static_cast<int64_t>(m_nFrameStride) * (fpr - 1);
  const bool stamps = m_Capabilities.timeStampBitDepth == 64;
  const bool tracking = m_nFrameTrackingBitDepth == 64;
  // The metadata follows the pixels directly: two 8-byte time stamps, then the 8-byte tracking
  // counter, so 24 bytes when both are present.
  const int64_t metadata = (stamps ? 16 : 0) + (tracking ? 8 : 0);
  // Checked before a record is made, so a readout outside the buffer is neither read nor counted
  // in m_nReadoutsSeen.
  if (readout < begin || frame + m_nFrameSize + metadata > end) {
    if (m_pLog)
      m_pLog->LogError(
          "CPicamBase::AcquisitionUpdatedCallback() Readout outside the acquisition buffer.");
    return;
  }
  auto record = std::make_unique<_PICAM_FRAME>();
  record->pixels = reinterpret_cast<const uint16_t*>(frame);
  if (m_bContinuous) {
    // The live view cycles through 5 readouts: the library would refill
    // this one while the live-view thread converts it. A series buffer
    // holds the whole series, so its frames stay where they are.
    record->copy.resize(static_cast<size_t>(m_nFrameSize) / 2);
    std::memcpy(record->copy.data(), frame, record->copy.size() * 2);
    record->pixels = record->copy.data();
  }
  record->arrivalTime = now;
  const uint8_t* meta = frame + m_nFrameSize;
  if (stamps && m_Capabilities.timeStampResolution > 0) {
    int64_t started = 0, ended = 0;
    // Copied bytewise because the metadata starts wherever the pixels end, which need not be an
    // address aligned for a 64-bit integer.
    std::memcpy(&started, meta, 8);
    std::memcpy(&ended, meta + 8, 8);
    // Stamps count ticks and the resolution is ticks per second: 1500000 ticks at 1000000 per
    // second are 1.5 s.
    const double resolution = static_cast<double>(m_Capabilities.timeStampResolution);
    record->exposureStarted = static_cast<double>(started) / resolution;
    record->exposureEnded = static_cast<double>(ended) / resolution;
    meta += 16;
  }
  // Counted with tracking too, because a restarted series continues its numbering from this count.
  const int seen = m_nReadoutsSeen++;
  if (tracking) {
    int64_t counter = 0;
    std::memcpy(&counter, meta, 8);
    // The low 32 bits are used and shifted by one, so a counter of 1 gives tracking number 0. With
    // a base of 7 after a restart, that frame gets number 7.
    record->trackingNumber = static_cast<int>(static_cast<uint32_t>(counter & 0xFFFFFFFF)) - 1;
    record->frameNumber = m_nTrackingBase + record->trackingNumber;
  } else {
    // Without the camera's counter the frames are numbered as they come.
    record->frameNumber = seen;
  }
  m_Frames.frames.Push(std::move(record));
}

// --- helpers of the threads

bool CPicamBase::AllocateBuffer(int readouts) {
  // Widened before multiplying, as a long series can need more bytes than an int can hold.
  const int64_t bytes = static_cast<int64_t>(readouts) * m_nReadoutStride;
  try {
    // A stride of zero or less, for instance, takes the same failure path as memory running out.
    if (bytes <= 0) throw std::bad_alloc();
    // Rounded up to whole 8-byte elements: 20 bytes take 3 elements, while the library is still
    // told 20.
    m_AcquisitionBuffer.assign(static_cast<size_t>((bytes + 7) / 8), 0);
  } catch (const std::exception&) {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint64_t>().swap(m_AcquisitionBuffer);
    m_nBufferBytes = 0;
    return false;
  }
  m_nBufferBytes = bytes;
  return true;
}

// Run before a series restarts. Uncopied frames point into the acquisition buffer, which the
// camera is about to refill from its start.
void CPicamBase::KeepQueuedFrames(const std::vector<platform::Event*>& events) {
  // Frames still waiting in either queue get their own copy of their pixels.
  auto keep = [this](_PICAM_FRAME& frame) {
    if (!frame.copy.empty() || !frame.pixels) return;
    frame.copy.assign(frame.pixels, frame.pixels + m_nFrameSize / 2);
    frame.pixels = frame.copy.data();
  };
  m_Frames.frames.ForEach(keep);
  // The arrival queue is done first, then the saver's. The thread running this is also the one
  // that moves frames between them, so none can slip past both.
  m_Frames.saver.Queue().ForEach(keep);
  // The frame being saved now is read from the buffer: wait for it.
  while (m_Frames.saver.Saving() && !m_Frames.stopRequest && !AnyEventSet(events))
    platform::GetClock().Sleep(std::chrono::milliseconds(kRunningPollMs));
}

// Stops the camera and polls until the library says it has ended. Callers hold the SDK lock
// throughout, which is why the callback must not take it.
void CPicamBase::StopAndWait(const char* prefix, bool unregister) {
  auto& lib = Lib();
  const std::string p = prefix;
  if (int err = lib.Picam_StopAcquisition(m_hCamera))
    ReportPicamError(err, p + " Error stopping acquisition.");
  // Starts as true so that a first check that fails without an answer counts as still running.
  bool running = true;
  for (;;) {
    if (int err = lib.Picam_IsAcquisitionRunning(m_hCamera, &running)) {
      ReportPicamError(err, p + " Error checking if acquisition is running.");
      // The callback may still be called: it stays registered.
      if (running) return;
      break;
    }
    if (!running) break;
    platform::GetClock().Sleep(std::chrono::milliseconds(kRunningPollMs));
  }
  // A restart passes false, since the same registration serves the restarted acquisition.
  if (unregister)
    if (int err = lib.Picam_UnregisterForAcquisitionUpdated(m_hDevice, &AcquisitionUpdatedCallback))
      ReportPicamError(err, p + " Error de-registering callback.");
}

// Entered and left with the queue locked. It returns when a frame waits, a stop is requested or an
// event is set, so callers must test the queue again before taking a frame. Acquisition errors are
// handled here by restarting the camera, with the queue unlocked meanwhile.
void CPicamBase::WaitForFrames(CFrameQueue<_PICAM_FRAME>::Lock& lock, bool series, int& retries,
                               const std::vector<platform::Event*>& events) {
  const char* prefix = series ? "CPicamBase::AcquireThread()" : "CPicamBase::ContinuousThread()";
  // The events do not wake the queue, so the wait is cut into slices and they are looked at after
  // each one.
  const auto slice = platform::GetClock().ToReal(std::chrono::milliseconds(kWaitSliceMs));
  auto& queue = m_Frames.frames;
  while (queue.Empty(lock)) {
    queue.Wait(lock, slice, [&] {
      return !queue.Empty(lock) || m_bAcquisitionError.load() || m_Frames.stopRequest.load();
    });
    if (m_bAcquisitionError.exchange(false)) {
      // Never the SDK lock and the queue's mutex together.
      lock.unlock();
      const std::string p = prefix;
      // The live view restarts after each error without limit; a series spends one retry each time
      // and gives up when none is left.
      if (!series || retries > 0) {
        if (series) {
          --retries;
          DRIVER_LOG(LogDebug,
                     "CPicamBase::AcquireThread() Restarting acquisition, %d retries "
                     "remaining.",
                     retries);
        } else {
          DRIVER_LOG(LogDebug, "CPicamBase::ContinuousThread() Restarting acquisition.");
        }
        SdkGuard guard(m_SdkLock);
        StopAndWait(prefix, false);
        if (series) {
          // The restarted camera fills the buffer from its start again:
          // frames still waiting there must not be overwritten.
          guard.Release();
          KeepQueuedFrames(events);
          // The camera's counter begins anew after the restart; the readouts seen so far become
          // the base, so file numbers go on instead of repeating.
          m_nTrackingBase = m_nReadoutsSeen.load();
        }
        // The series has released the first guard by now, but the live view still holds it, so
        // this lock must allow the same thread to take it twice.
        SdkGuard again(m_SdkLock);
        // A stop may have come during the wait for the saver; the camera is then left stopped, and
        // the queue is locked again as the caller expects.
        if (m_Frames.stopRequest || AnyEventSet(events)) {
          lock.lock();
          break;
        }
        if (int err = Lib().Picam_StartAcquisition(m_hCamera)) {
          ReportPicamError(err, p + " Error restarting acquisition.");
          // The abort event tells those outside, and stopRequest ends both this loop and the
          // calling thread's.
          SetIfGiven(m_hAbortEvent);
          m_Frames.stopRequest = true;
        }
      } else {
        DRIVER_LOG(LogError, "CPicamBase::AcquireThread() Acquisition failed after %d retries.",
                   kSeriesRetries);
        SdkGuard guard(m_SdkLock);
        if (int err = Lib().Picam_StopAcquisition(m_hCamera))
          ReportPicamError(err, p + " Error stopping acquisition.");
        SetIfGiven(m_hAbortEvent);
        m_Frames.stopRequest = true;
      }
      lock.lock();
    }
    if (m_Frames.stopRequest || AnyEventSet(events)) break;
  }
}

// --- the series

void CPicamBase::AcquireThread() {
  const int count = m_nSetupCount;
  // Each way out of this thread signals done, and the failures found before or at the start signal
  // abort first.
  const auto [abort, done, target, filter, events] = RunStart();
  m_nReadoutsSeen = 0;
  m_nTrackingBase = 0;

  SaveContext save;
  save.job = MakeSaveJob("CPicamBase::SaveThread() ");
  save.job.bPathLengthBox = FALSE;
  // Runs before the camera starts, so a refused overwrite costs no exposure. A count of 0 writes
  // nothing and skips the check.
  if (count != 0 && !PassesOverwritePreCheck(save.job, *GetContext(), count)) {
    SetIfGiven(abort);
    SetIfGiven(done);
    return;
  }
  // Room for the whole series, and never less than the minimum, so that saving can read frames in
  // place while later ones arrive.
  if (!AllocateBuffer(std::max(count, kSeriesBufferMinimum))) {
    DRIVER_LOG(LogError, "CPicamBase::AcquireThread() Error allocating memory for image buffer.");
    SetIfGiven(abort);
    SetIfGiven(done);
    return;
  }
  const int stepMs = m_nReadoutTimeMs + m_nSetupExposureMs;
  // The saver works from copies of the image data, region and flips taken now, not from members
  // that may change during the series.
  save.info = m_ImageInfo;
  save.roi = m_Roi;
  FlipsFor(save.flipHorizontal, save.flipVertical);
  StartSaveWorker(save);
  if (m_bProgressMessages) PostProgress(target, kSeriesProgress, 0);

  // Held for the whole run, which keeps a series and a live view from using the one buffer
  // together. Both threads take this lock before the SDK lock; the opposite order could deadlock.
  std::unique_lock acquisition(m_AcquisitionLock);
  SdkGuard sdk(m_SdkLock);
  auto& lib = Lib();
  bool registered = false;
  // A start that fails still ends with done, the callback unregistered and
  // the buffer freed: the scheduler waits for done after an abort.
  auto earlyEnd = [&, abort = abort, done = done](int err, const char* context) {
    ReportPicamError(err, context);
    SetIfGiven(abort);
    m_Frames.saver.Finish();
    if (registered)
      lib.Picam_UnregisterForAcquisitionUpdated(m_hDevice, &AcquisitionUpdatedCallback);
    sdk.Release();
    acquisition.unlock();
    std::vector<uint64_t>().swap(m_AcquisitionBuffer);
    m_nBufferBytes = 0;
    // Signalled last, so that whoever waits for done finds the callback gone and the buffer freed.
    SetIfGiven(done);
  };
  if (int err = lib.Picam_RegisterForAcquisitionUpdated(m_hDevice, &AcquisitionUpdatedCallback))
    return earlyEnd(err, "CPicamBase::AcquireThread() Error registering acquisition callback.");
  registered = true;
  if (int err =
          lib.Picam_SetAcquisitionBuffer(m_hDevice, m_AcquisitionBuffer.data(), m_nBufferBytes))
    return earlyEnd(err, "CPicamBase::AcquireThread() Error setting acquisition buffer.");
  // The camera's stamps are added to this time to give each frame's exposure start, so it is taken
  // right before the start call.
  const SYSTEMTIME t0 = GetUtcSystemTime();
  if (int err = lib.Picam_StartAcquisition(m_hCamera))
    return earlyEnd(err, "CPicamBase::AcquireThread() Error starting acquisition.");
  // Released for the long wait, so that other code can use the library between frames.
  sdk.Release();

  int retries = kSeriesRetries;
  int framesDone = 0;
  std::unique_ptr<_PICAM_FRAME> current;
  SYSTEMTIME timeBase = t0;
  // A count of 0 skips the loop and goes straight to stopping the camera.
  while (count != 0) {
    // Announces when the frame is due: with 30 ms readout and 100 ms exposure, 130 ms after the
    // time base. A negative step is raised to 0 because the addition takes unsigned milliseconds.
    PostExposureStarted(target, filter, AddMilliseconds(timeBase, std::max(stepMs, 0)));
    auto queue = m_Frames.frames.Hold();
    WaitForFrames(queue, true, retries, events);
    // Ending without a frame still posts 100, so the progress of the announced exposure does not
    // stay open.
    if (AnyEventSet(events) || m_Frames.stopRequest || m_Frames.frames.Empty(queue)) {
      queue.unlock();
      PostProgress(target, filter, 100);
      break;
    }
    // Oldest first, so that frames reach the saver in the order they were taken.
    current = m_Frames.frames.TakeOldest(queue);
    queue.unlock();
    if (AnyEventSet(events)) break;
    PostProgress(target, filter, 100);
    current->exposureStart = PlusSeconds(t0, current->exposureStarted);
    // Must be read before Push, which moves the frame away and leaves current null. The next
    // exposure is reckoned from the end of this one.
    timeBase = PlusSeconds(t0, current->exposureEnded);
    m_Frames.saver.Push(std::move(current));
    // Counts the frame just queued: with 4 done out of 8, 5 * 100 / 8 posts 62.
    if (m_bProgressMessages)
      PostProgress(target, kSeriesProgress, std::min((framesDone + 1) * 100 / count, 100));
    if (++framesDone >= count) break;
  }

  {
    SdkGuard end(m_SdkLock);
    StopAndWait("CPicamBase::AcquireThread()", true);
  }
  current.reset();
  acquisition.unlock();
  // Has to come before the buffer is freed, because series frames in the queues still point into
  // it.
  m_Frames.Drain();
  DRIVER_LOG(LogDebug, "CPicamBase::AcquireThread() Exiting acquire thread.");
  std::vector<uint64_t>().swap(m_AcquisitionBuffer);
  m_nBufferBytes = 0;
  SetIfGiven(done);
}

// --- the live view

void CPicamBase::ContinuousThread() {
  // Follows the same path as the series, but without a saver: frames are converted and posted from
  // this thread, and those that come too fast are dropped.
  const auto [abort, done, target, filter, events] = RunStart();
  m_nReadoutsSeen = 0;
  m_nTrackingBase = 0;
  if (!AllocateBuffer(kLiveBufferReadouts)) {
    DRIVER_LOG(LogError,
               "CPicamBase::ContinuousThread() Error allocating memory for image buffer.");
    SetIfGiven(abort);
    SetIfGiven(done);
    return;
  }
  const int stepMs = m_nReadoutTimeMs + m_nSetupExposureMs;
  std::unique_lock acquisition(m_AcquisitionLock);
  SdkGuard sdk(m_SdkLock);
  auto& lib = Lib();
  bool registered = false;
  auto earlyEnd = [&, abort = abort, done = done](int err, const char* context) {
    ReportPicamError(err, context);
    SetIfGiven(abort);
    if (registered)
      lib.Picam_UnregisterForAcquisitionUpdated(m_hDevice, &AcquisitionUpdatedCallback);
    sdk.Release();
    acquisition.unlock();
    std::vector<uint64_t>().swap(m_AcquisitionBuffer);
    m_nBufferBytes = 0;
    // The focus mode waits for done after the abort.
    SetIfGiven(done);
  };
  if (int err = lib.Picam_RegisterForAcquisitionUpdated(m_hDevice, &AcquisitionUpdatedCallback))
    return earlyEnd(err, "CPicamBase::ContinuousThread() Error registering acquisition callback.");
  registered = true;
  if (int err =
          lib.Picam_SetAcquisitionBuffer(m_hDevice, m_AcquisitionBuffer.data(), m_nBufferBytes))
    return earlyEnd(err, "CPicamBase::ContinuousThread() Error setting acquisition buffer.");
  if (int err = lib.Picam_StartAcquisition(m_hCamera))
    return earlyEnd(err, "CPicamBase::ContinuousThread() Error starting acquisition.");
  sdk.Release();

  // An empty frame that only lends its arrival time to the first announcement; a real one replaces
  // it in the loop.
  auto current = std::make_unique<_PICAM_FRAME>();
  current->arrivalTime = GetUtcSystemTime();
  // Only there to fill the parameter, as WaitForFrames does not count retries for the live view.
  int retries = 0;
  while (!AnyEventSet(events)) {
    PostExposureStarted(target, filter, AddMilliseconds(current->arrivalTime, std::max(stepMs, 0)));
    auto queue = m_Frames.frames.Hold();
    WaitForFrames(queue, false, retries, events);
    if (m_Frames.stopRequest || AnyEventSet(events) || m_Frames.frames.Empty(queue)) {
      queue.unlock();
      PostProgress(target, filter, 100);
      break;
    }
    // Only the newest frame is shown.
    current = m_Frames.frames.TakeNewest(queue);
    queue.unlock();
    if (m_Frames.stopRequest || AnyEventSet(events)) break;
    PostProgress(target, filter, 100);
    // A fresh copy for each frame, so the frame number does not get into the shared image data.
    IMAGE_INFO info = m_ImageInfo;
    info.FrameNumber = current->trackingNumber;
    FIBITMAP* bitmap = nullptr;
    ExtractImage(current->pixels, bitmap);
    PostLiveImage(target, BitmapPtr(bitmap), info);
  }

  {
    SdkGuard end(m_SdkLock);
    StopAndWait("CPicamBase::ContinuousThread()", true);
  }
  current.reset();
  acquisition.unlock();
  // Frames left over are dropped here, whereas the series drains its queues.
  m_Frames.frames.Clear();
  SetIfGiven(done);
  std::vector<uint64_t>().swap(m_AcquisitionBuffer);
  m_nBufferBytes = 0;
}

// --- saving

void CPicamBase::SetFreeSpaceQuery(FreeSpaceQuery query) {
  // Guards only the stored query. A running save worker keeps the copy it took at its start, so a
  // new query counts from the next series.
  std::lock_guard lock(m_FreeSpaceLock);
  m_FreeSpace = std::move(query);
}

// Finds the free bytes for a file whose folder may not exist yet. If D:/data exists but
// D:/data/run1 does not, a file in run1 is measured at D:/data. An empty optional means unknown,
// not zero.
std::optional<uint64_t> CPicamBase::QueryFreeSpace(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The disk that will hold the file: its folder, or the nearest folder
  // above it that exists.
  fs::path p = fs::absolute(fs::path(path), ec).parent_path();
  while (!p.empty() && !fs::exists(p, ec)) {
    fs::path up = p.parent_path();
    // The parent of a root is the root itself, so a missing drive would otherwise keep this loop
    // going forever.
    if (up == p) break;
    p = up;
  }
  if (p.empty()) return std::nullopt;
  fs::space_info info = fs::space(p, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(info.available);
}

void CPicamBase::StartSaveWorker(SaveContext context) {
  FreeSpaceQuery query;
  {
    std::lock_guard lock(m_FreeSpaceLock);
    query = m_FreeSpace ? m_FreeSpace : FreeSpaceQuery(&CPicamBase::QueryFreeSpace);
  }
  // Captured by value for the worker's thread: the shared pointer keeps the log alive, while the
  // target is a plain pointer and must outlive the worker.
  std::shared_ptr<CLogFile> log = m_pLog;
  platform::MessageTarget* target = m_pTargetWnd;
  // Asked before a file is written; false refuses the write and gives the reason.
  context.job.fnBeforeWrite = [query, log, target](const std::string& path, std::string& reason) {
    const std::optional<uint64_t> free = query(path);
    if (!free) {
      // An unknown free space is no reason to lose the frame.
      if (log)
        log->LogWarning("CPicamBase::SaveThread() Free disk space unknown - \"%s\"", path.c_str());
      return true;
    }
    // At or below the full limit the write is refused. Between the two limits the frame is still
    // written and the shortage is only logged.
    if (*free <= kDiskFullBytes) {
      if (log) log->LogError("CReadoutImageThread::SaveThread() Hard drive space is full.");
      if (target)
        target->Send(platform::WM_STATUS_TEXT, 0, 0,
                     MakeStatusTextPayload("Error saving images. Hard drive full."));
      reason = "hard drive full";
      return false;
    }
    if (*free < kDiskLowBytes && log)
      log->LogError("CReadoutImageThread::SaveThread() Hard drive space is getting low.");
    return true;
  };
  // The callback holds this driver by plain pointer and its own copy of the context, so the saver
  // has to be finished before the driver goes away.
  m_Frames.StartSaver([this, context](_PICAM_FRAME& frame) { SaveFrame(context, frame); },
                      m_hAbortEvent, &m_hStopEvent,
                      platform::GetClock().ToReal(std::chrono::milliseconds(kWaitSliceMs)));
}

// Runs on the save worker. The pixels come from the frame's own copy or straight from the
// acquisition buffer, which therefore must stay unchanged until the bitmap is made.
void CPicamBase::SaveFrame(const SaveContext& context, const _PICAM_FRAME& frame) {
  SaveSeriesFrame(context,
                  BitmapPtr(MakePicamBitmap(frame.pixels, context.roi, context.flipHorizontal,
                                            context.flipVertical)),
                  frame.frameNumber, frame.exposureStart);
}
