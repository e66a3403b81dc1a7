#include "scheduler/SchedulerMessages.h"

#include "appbase/util/StatusText.h"

void CSchedulerMessages::SetOwner(platform::MessageTarget* owner) {
  std::lock_guard guard(m_lock);
  m_owner = owner;
}

platform::MessageTarget* CSchedulerMessages::GetOwner() const {
  std::lock_guard guard(m_lock);
  return m_owner;
}

bool CSchedulerMessages::Post(unsigned id, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard guard(m_lock);
  return m_owner && m_owner->Post(id, wParam, lParam);
}

bool CSchedulerMessages::PostText(unsigned id, const std::string& text, intptr_t lParam) {
  std::lock_guard guard(m_lock);
  // A status text carries when it was written: the window may get to it
  // long after.
  return m_owner &&
         m_owner->Post(id, 0, lParam,
                       id == platform::WM_STATUS_TEXT ? MakeStatusTextPayload(text)
                                                      : platform::MakePayload<std::string>(text));
}

bool CSchedulerMessages::PostTo(platform::MessageTarget* target, unsigned id) {
  std::lock_guard guard(m_lock);
  return target && target->Post(id, 0, 0);
}
