#include "cameras/simulated/SimCooling.h"

#include <algorithm>
#include <cmath>

namespace simulated {

SimCooling::SimCooling(double ambient, double timeConstantSeconds)
    : m_ambient(ambient),
      m_tau(timeConstantSeconds > 0 ? timeConstantSeconds : 1.0),
      m_setpoint(ambient),
      m_start(ambient),
      m_since(platform::GetClock().SteadyNow()) {}

double SimCooling::Goal() const {
  return m_on ? std::max(m_setpoint, m_lowest) : m_ambient;
}

double SimCooling::Temperature() {
  auto now = platform::GetClock().SteadyNow();
  double seconds = std::chrono::duration<double>(now - m_since).count();
  if (seconds < 0) seconds = 0;
  double goal = Goal();
  return goal + (m_start - goal) * std::exp(-seconds / m_tau);
}

void SimCooling::Settle() {
  m_start = Temperature();
  m_since = platform::GetClock().SteadyNow();
}

void SimCooling::SetTarget(double setpoint) {
  Settle();
  m_setpoint = setpoint;
  m_on = true;
}

void SimCooling::Off() {
  Settle();
  m_on = false;
}

void SimCooling::SetLowestReachable(double lowest) {
  Settle();
  m_lowest = lowest;
}

}  // namespace simulated
