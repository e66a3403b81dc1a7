#include "ui/frame/FrameCloseSteps.h"

#include "app/FrameScheduler.h"
#include "hardware/instrument/InstrumentBase.h"
#include "ui/frame/FrameMessages.h"

CFrameCloseSteps::CFrameCloseSteps(CFrameScheduler& scheduler, platform::MessageTarget& window,
                                   std::function<bool()> saveModified)
    : m_scheduler(scheduler), m_window(window), m_saveModified(std::move(saveModified)) {}

bool CFrameCloseSteps::IsSchedulerIdle() {
  return m_scheduler.IsIdle();
}

void CFrameCloseSteps::StopScheduler() {
  m_scheduler.StopForClose(&m_window);
}

bool CFrameCloseSteps::IsInstrumentConnected() {
  auto instrument = theInstrument.Get();
  return (instrument && instrument->IsConnected()) ||
         m_scheduler.GetConnectionState() == kConnected;
}

bool CFrameCloseSteps::StartDisconnect() {
  // The window outlives the worker: its scheduler joins it before the
  // window's message target goes.
  platform::MessageTarget* window = &m_window;
  return m_scheduler.StartCloseDisconnect([window] { window->Post(WM_CLOSE_DISCONNECTED); });
}

bool CFrameCloseSteps::SaveModified() {
  return !m_saveModified || m_saveModified();
}
