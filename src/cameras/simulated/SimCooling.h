#pragma once
// The sensor temperature of a simulated camera: it settles towards the
// set-point (or towards ambient when the cooler is off) along an exponential
// curve on the program's clock. Not thread-safe; the camera guards it.
#include "platform/Clock.h"

namespace simulated {

class SimCooling {
 public:
  explicit SimCooling(double ambient = 20.0, double timeConstantSeconds = 60.0);

  void SetTarget(double setpoint);  // cooler on at this set-point
  void Off();                       // cooler off: drifts back to ambient
  // The sensor cannot go below this (a cooler at its limit).
  void SetLowestReachable(double lowest);

  double Temperature();
  double Setpoint() const { return m_setpoint; }
  bool IsOn() const { return m_on; }
  double Ambient() const { return m_ambient; }

 private:
  void Settle();  // folds the time passed into m_start
  double Goal() const;

  double m_ambient;
  double m_tau;
  double m_setpoint;
  double m_lowest = -1000.0;
  bool m_on = false;
  double m_start;  // temperature at m_since
  platform::SteadyTime m_since;
};

}  // namespace simulated
