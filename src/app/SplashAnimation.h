#pragma once
// The splash screen's progress bar: a position that an animation moves by
// (end - start) / steps (integer division) once a second, steps times.
class CSplashAnimation {
 public:
  // Sets the position (0..100) and stops any animation.
  void SetPosition(int position);
  void Start(int start, int end, int steps);
  // One tick of the animation timer; false when the animation has stopped.
  bool Tick();
  bool IsRunning() const { return m_stepsLeft > 0; }
  int Position() const { return m_position; }

 private:
  int m_position = 0;
  int m_step = 0;
  int m_stepsLeft = 0;
};
