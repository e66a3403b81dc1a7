#pragma once
// What the Atik and ZWO drivers share: each series and live view runs on
// one acquisition thread of the driver, ended by the stop event, and both
// answer alike for the operations neither camera has. Such a driver keeps
// two locks of its own: m_mutexSdk (temperature reads, CloseCamera,
// destructor) is always taken before m_mutexAcquisition (the runs,
// CloseCamera, destructor). StartAcquisition and the destructor are called
// from one thread at a time; StopAcquisition and IsCameraIdle from any.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cameras/base/CameraBase.h"
#include "cameras/shared/AcquisitionThread.h"

class CThreadedCamera : public CCameraBase {
 public:
  using CCameraBase::CCameraBase;

  // Waits for the run before (it has set its done event and is ending),
  // stores the events, window and info, then runs ContinuousThread for
  // count -1, else AcquireThread, on the acquisition thread; TRUE.
  BOOL StartAcquisition(platform::Event* abortEvent, platform::Event* doneEvent, IMAGE_INFO info,
                        platform::MessageTarget* targetWnd) override;
  // Sets the stop event; TRUE, also when nothing runs.
  BOOL StopAcquisition() override;
  // Busy from StartAcquisition until the run's thread has ended, after its
  // done event: the events handed to it must live until then.
  BOOL IsCameraIdle() override;

  // A continuous or series set-up is the set-up of one exposure's.
  BOOL SetupExposureCont(int exposureMs, int binning, const std::string& ccdGain, int emGain,
                         int count, IMAGE_AREA* area) override {
    return SetupExposure(exposureMs, binning, ccdGain, emGain, count, area);
  }
  // No read-out time of its own: 0.
  BOOL GetReadoutTime(int& ms) override {
    ms = 0;
    return TRUE;
  }
  // What neither camera has: the "absent" answers of CCameraBase.
  BOOL CleanupExposure() override { return TRUE; }
  BOOL TestImageArea(IMAGE_AREA*) override { return FALSE; }
  BOOL GetCameraInfo(std::string&) override { return FALSE; }
  BOOL UseExternalShutter() override { return FALSE; }
  BOOL UseInternalShutter() override { return FALSE; }
  int GetImageBitDepth() override { return 0; }
  std::string GetPreampGainName(int) override { return {}; }
  BOOL GetReadoutSpeed(std::string&, int&) override { return FALSE; }
  std::string GetSetting_CCDGainDefault() override { return {}; }
  BOOL GetSetting_EMGainSupported() override { return FALSE; }
  std::vector<int> GetSetting_EMGainRange() override { return {}; }
  BOOL CloseExternalShutter() override { return FALSE; }
  BOOL RestoreExternalShutter() override { return FALSE; }
  BOOL RestoreInternalShutter() override { return FALSE; }
  BOOL CloseInternalShutter() override { return FALSE; }
  BOOL OpenInternalShutter() override { return FALSE; }
  BOOL GetReadoutPort(std::string&, int&) override { return FALSE; }

 protected:
  enum class FrameResult { Taken, Stopped, Failed };
  // What a series hands each of its frames.
  struct SeriesRun {
    std::vector<platform::Event*> events;  // abort, then the waited stop
    IMAGE_SAVE_JOB job;
    std::shared_ptr<CSeriesSaves> saves;  // the count every frame's save goes into
  };
  using FrameTaker = std::function<FrameResult(int frame, const SeriesRun& run)>;

  virtual void AcquireThread() = 0;
  virtual void ContinuousThread() = 0;

  // A series of m_nExposureCount frames: the overwrite check (refused:
  // abort and done), one count for the saves, made before any frame is
  // taken (failed: abort), m_mutexAcquisition for the whole series and its
  // progress; `take` for each frame. A stopped frame ends the series, a
  // failed one sets abort and ends it without done. At the end it waits for
  // the saves handed out and sets done. `savePrefix` starts the save
  // threads' log lines, `prefix` the series' own.
  void RunSeries(const char* savePrefix, const char* prefix, const FrameTaker& take);
  // Sets the stop event and waits for a run still going; the driver's
  // destructor calls it before any of its members go.
  void EndAcquisition();

  std::mutex m_mutexSdk;
  std::mutex m_mutexAcquisition;

 private:
  CAcquisitionThread m_AcquisitionThread;
};
