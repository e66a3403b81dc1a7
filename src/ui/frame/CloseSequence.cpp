#include "ui/frame/CloseSequence.h"

CCloseSequence::Answer CCloseSequence::OnCloseRequest() {
  switch (m_state) {
    case State::Disconnecting:
      // The worker still uses the scheduler and the instrument.
      return Answer::Refused;
    case State::Closed:
      return Answer::Close;
    case State::Stopping:
      // Asked again: the scheduler may not have been told to answer (a stop
      // from elsewhere), so tell it once more.
      m_steps.StopScheduler();
      return Answer::Wait;
    case State::Open:
      break;
  }
  if (!m_steps.IsSchedulerIdle()) {
    m_state = State::Stopping;
    m_bDisconnected = false;
    m_steps.StopScheduler();
    return Answer::Wait;
  }
  if (!m_bDisconnected && m_steps.IsInstrumentConnected() && m_steps.StartDisconnect()) {
    m_state = State::Disconnecting;
    return Answer::Wait;
  }
  m_bDisconnected = false;
  // Unattended, nobody is there to answer the save prompt.
  if (!m_bUnattended && !m_steps.SaveModified()) return Answer::Cancelled;
  m_state = State::Closed;
  return Answer::Close;
}

bool CCloseSequence::OnSchedulerReleased() {
  if (m_state != State::Stopping) return false;
  m_state = State::Open;
  return true;
}

bool CCloseSequence::OnDisconnectDone() {
  if (m_state != State::Disconnecting) return false;
  m_state = State::Open;
  m_bDisconnected = true;
  return true;
}

bool CCloseSequence::StartUnattended() {
  if (m_bUnattended || m_state == State::Closed) return false;
  m_bUnattended = true;
  return true;
}
