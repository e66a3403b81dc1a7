#pragma once
// The close steps of the main window over its scheduler and the program's
// instrument. The close's disconnect posts WM_CLOSE_DISCONNECTED to the
// window when it has ended.
#include <functional>

#include "ui/frame/CloseSequence.h"

class CFrameScheduler;
namespace platform {
class MessageTarget;
}

class CFrameCloseSteps final : public ICloseSteps {
 public:
  CFrameCloseSteps(CFrameScheduler& scheduler, platform::MessageTarget& window,
                   std::function<bool()> saveModified);
  bool IsSchedulerIdle() override;
  void StopScheduler() override;
  // The instrument says it is connected, or the scheduler's connect left
  // something connected.
  bool IsInstrumentConnected() override;
  bool StartDisconnect() override;
  bool SaveModified() override;

 private:
  CFrameScheduler& m_scheduler;
  platform::MessageTarget& m_window;
  std::function<bool()> m_saveModified;
};
