/*
 * Moves a position in equal steps, one per tick, kept within 0..100.
 */
#include "app/SplashAnimation.h"

#include <algorithm>

void CSplashAnimation::SetPosition(int position) {
  m_stepsLeft = 0;
  m_position = std::clamp(position, 0, 100);
}

void CSplashAnimation::Start(int start, int end, int steps) {
  SetPosition(start);
  if (steps <= 0) return;
  // The remainder is dropped: 0 to 100 in 30 steps moves by 3 and ends at 90.
  m_step = (end - start) / steps;
  m_stepsLeft = steps;
}

bool CSplashAnimation::Tick() {
  if (m_stepsLeft <= 0) return false;
  m_position = std::clamp(m_position + m_step, 0, 100);
  --m_stepsLeft;
  return m_stepsLeft > 0;
}
