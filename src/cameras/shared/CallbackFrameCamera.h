#pragma once
// The base of the drivers whose library hands frames to a callback on a
// thread of its own (PICam, PVCAM): their runs of frames, the start of a
// series or live view, and the camera operations neither camera offers.
// Each driver stops its runs in its own destructor, before its members go.
#include <memory>
#include <string>
#include <vector>

#include "cameras/base/CameraBase.h"
#include "cameras/shared/FrameQueue.h"
#include "cameras/shared/SeriesSupport.h"

template <class Frame>
class CCallbackFrameCamera : public CCameraBase {
 public:
  using CCameraBase::CCameraBase;

  // The live view when the last set-up asked for it (count -1), else the
  // series; a previous run of the same kind ends first.
  BOOL StartAcquisition(platform::Event* abortEvent, platform::Event* doneEvent, IMAGE_INFO info,
                        platform::MessageTarget* targetWnd) override {
    // Before this run's events, window and info replace those the previous
    // run may still read.
    const bool live = m_bContinuous;
    m_Frames.StartRun(
        live, [&] { BeginAcquisition(abortEvent, doneEvent, info, targetWnd); },
        [this, live] { live ? ContinuousThread() : AcquireThread(); });
    return TRUE;
  }

  BOOL CleanupExposure() override { return TRUE; }
  BOOL TestImageArea(IMAGE_AREA*) override { return FALSE; }
  BOOL GetCameraInfo(std::string&) override { return FALSE; }
  BOOL UseInternalShutter() override { return FALSE; }
  BOOL GetAllowCoolerDisabling() override { return FALSE; }
  BOOL IsCoolerEnabled() override { return TRUE; }
  int GetImageBitDepth() override { return 0; }
  BOOL EnableCooler() override { return FALSE; }
  BOOL DisableCooler() override { return FALSE; }
  BOOL RestoreInternalShutter() override { return FALSE; }
  BOOL CloseInternalShutter() override { return FALSE; }
  BOOL OpenInternalShutter() override { return FALSE; }

 protected:
  // What a run's thread takes at its start: the caller's events and
  // window, the filter, and the events it waits on.
  struct RUN_START {
    platform::Event* abort;
    platform::Event* done;
    platform::MessageTarget* target;
    int filter;
    std::vector<platform::Event*> events;
  };
  // A lambda takes its members by init-capture: clang 14 cannot capture a
  // structured binding.
  RUN_START RunStart() const {
    return {m_hAbortEvent, m_hDoneEvent, m_pTargetWnd, m_nFilterIndex,
            WaitedEvents(m_hAbortEvent, m_hWaitStop)};
  }

  virtual void AcquireThread() = 0;
  virtual void ContinuousThread() = 0;

  // The last set-up was for the live view.
  bool m_bContinuous = false;
  // The series and live-view threads, the callback's frames, the save
  // worker and the stop request.
  CCallbackFrames<Frame> m_Frames;
};
