#pragma once
// How the main window closes: the scheduler is stopped first, then the
// instrument is disconnected on a worker, and only then is the project
// offered for saving and the window let go. Each close request decides its
// step from what runs and what is connected now, so a close after a
// cancelled save prompt stops and disconnects again whatever was started
// since. Plain code on the window's thread; the window supplies the steps.

class ICloseSteps {
 public:
  virtual ~ICloseSteps() = default;
  // No run, no clean-up and no connect or disconnect going on.
  virtual bool IsSchedulerIdle() = 0;
  // Ends the run; the window hears of it as OnSchedulerReleased.
  virtual void StopScheduler() = 0;
  virtual bool IsInstrumentConnected() = 0;
  // Disconnects everything on a worker; the window hears of its end as
  // OnDisconnectDone. False when it could not start.
  virtual bool StartDisconnect() = 0;
  // Offers to save a modified project; false when the person cancels.
  virtual bool SaveModified() = 0;
};

class CCloseSequence {
 public:
  enum class State { Open, Stopping, Disconnecting, Closed };
  enum class Answer {
    Wait,       // a step runs; the window stays and asks again when it ends
    Refused,    // the disconnect still runs: nothing may go yet
    Cancelled,  // the person kept the window at the save prompt
    Close,      // the window may go
  };

  explicit CCloseSequence(ICloseSteps& steps) : m_steps(steps) {}

  Answer OnCloseRequest();
  // The scheduler is idle after StopScheduler; true when the window should
  // ask to close again.
  bool OnSchedulerReleased();
  // The close's disconnect has ended; true when the window should ask to
  // close again.
  bool OnDisconnectDone();
  // A stop from outside the window (a service manager's): the close takes
  // the same steps but asks nothing. False when such a close is under way
  // already or the window may go anyway; then nothing changes.
  bool StartUnattended();
  bool IsUnattended() const { return m_bUnattended; }

  State GetState() const { return m_state; }

 private:
  ICloseSteps& m_steps;
  State m_state = State::Open;
  // The disconnect of this close has run: its failures do not hold the
  // window (the scheduler has logged them).
  bool m_bDisconnected = false;
  bool m_bUnattended = false;
};
