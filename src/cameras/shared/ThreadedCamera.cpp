#include "cameras/shared/ThreadedCamera.h"

#include "cameras/base/CameraContext.h"
#include "cameras/shared/SeriesSupport.h"

BOOL CThreadedCamera::StartAcquisition(platform::Event* abortEvent, platform::Event* doneEvent,
                                       IMAGE_INFO info, platform::MessageTarget* targetWnd) {
  m_AcquisitionThread.Join();
  BeginAcquisition(abortEvent, doneEvent, info, targetWnd);
  if (m_nExposureCount == -1)
    m_AcquisitionThread.Start([this] { ContinuousThread(); });
  else
    m_AcquisitionThread.Start([this] { AcquireThread(); });
  return TRUE;
}

BOOL CThreadedCamera::StopAcquisition() {
  m_hStopEvent.Set();
  return TRUE;
}

BOOL CThreadedCamera::IsCameraIdle() {
  return m_AcquisitionThread.IsRunning() ? FALSE : TRUE;
}

void CThreadedCamera::EndAcquisition() {
  m_hStopEvent.Set();
  m_AcquisitionThread.Join();
}

void CThreadedCamera::RunSeries(const char* savePrefix, const char* prefix,
                                const FrameTaker& take) {
  const int count = m_nExposureCount;
  platform::Event* abort = m_hAbortEvent;
  platform::Event* done = m_hDoneEvent;
  SeriesRun run;
  run.job = MakeSaveJob(savePrefix);
  if (!PassesOverwritePreCheck(run.job, *GetContext(), count)) {
    SetIfGiven(abort);
    SetIfGiven(done);
    return;
  }
  run.saves = CSeriesSaves::Create(m_pLog.get(), prefix);
  if (!run.saves) {
    SetIfGiven(abort);
    return;
  }
  std::lock_guard acquisition(m_mutexAcquisition);
  if (m_bProgressMessages) PostProgress(m_pTargetWnd, kSeriesProgress, 0);
  run.events = WaitedEvents(m_hAbortEvent, m_hWaitStop);
  for (int i = 0; i < count; ++i) {
    const FrameResult result = take(i, run);
    if (result == FrameResult::Failed) {
      SetIfGiven(abort);
      return;
    }
    if (result == FrameResult::Stopped) break;
    if (m_bProgressMessages)
      PostProgress(m_pTargetWnd, kSeriesProgress, SeriesPercent(i + 1, count));
  }
  // Only the frames handed to save threads are waited for: a stopped series
  // has no saves for the frames it never took.
  WaitForSeriesSaves(*run.saves, GetSaveWait(), m_pLog.get(), prefix, run.job.pUnsaved.get());
  SetIfGiven(done);
}
