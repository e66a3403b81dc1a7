// The close of the main window over a scheduler and an instrument that
// behave as the real ones do: a run ends only when asked, and answers the
// stop once it has ended; the disconnect runs until its worker reports.
#include "ui/frame/CloseSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using State = CCloseSequence::State;
using Answer = CCloseSequence::Answer;

class FakeSteps : public ICloseSteps {
 public:
  bool IsSchedulerIdle() override { return !running && !cleaningUp; }
  void StopScheduler() override {
    calls.push_back("stop");
    // A run's thread needs a while to end; an idle scheduler answers at once.
    if (!running && !cleaningUp) answers.push_back("released");
    if (running) stopAsked = true;
  }
  bool IsInstrumentConnected() override { return connected; }
  bool StartDisconnect() override {
    calls.push_back("disconnect");
    if (!canDisconnect) return false;
    disconnecting = true;
    return true;
  }
  bool SaveModified() override {
    calls.push_back("save prompt");
    return saveAnswer;
  }

  // The run's thread has ended after the stop (it disconnects what it
  // connected itself).
  void RunEnds(bool disconnectsInstrument) {
    running = false;
    if (disconnectsInstrument) connected = false;
    if (stopAsked) answers.push_back("released");
    stopAsked = false;
  }
  // The disconnect worker ends.
  void DisconnectEnds(bool devicesLetGo) {
    disconnecting = false;
    if (devicesLetGo) connected = false;
  }

  bool running = false;
  bool cleaningUp = false;
  bool connected = false;
  bool canDisconnect = true;
  bool disconnecting = false;
  bool saveAnswer = true;
  bool stopAsked = false;
  std::vector<std::string> calls;
  std::vector<std::string> answers;  // what the scheduler posts back
};

// Drives the sequence as the window does: a released scheduler or an ended
// disconnect makes a new close request.
class CloseSequenceTest : public ::testing::Test {
 protected:
  Answer Close() { return sequence.OnCloseRequest(); }
  // Delivers the scheduler's answers; the answer of the close request
  // each one makes (Wait when none).
  Answer DeliverReleases() {
    Answer last = Answer::Wait;
    while (!steps.answers.empty()) {
      steps.answers.erase(steps.answers.begin());
      if (sequence.OnSchedulerReleased()) last = Close();
    }
    return last;
  }
  Answer DisconnectEnds(bool devicesLetGo = true) {
    steps.DisconnectEnds(devicesLetGo);
    return sequence.OnDisconnectDone() ? Close() : Answer::Wait;
  }

  FakeSteps steps;
  CCloseSequence sequence{steps};
};

// Which steps a first close takes, from what runs and what is connected.
TEST_F(CloseSequenceTest, EachPassRunsOnlyWhenNeeded) {
  struct Case {
    const char* name;
    bool running;
    bool connected;
    bool runDisconnects;  // the run connected the instrument itself
    std::vector<std::string> calls;
  } cases[] = {
      {"nothing runs, disconnected", false, false, false, {"save prompt"}},
      {"nothing runs, connected", false, true, false, {"disconnect", "save prompt"}},
      {"a run that connected itself", true, true, true, {"stop", "save prompt"}},
      {"a run on a connected instrument", true, true, false, {"stop", "disconnect", "save prompt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSteps steps;
    steps.running = c.running;
    steps.connected = c.connected;
    CCloseSequence sequence(steps);
    Answer answer = sequence.OnCloseRequest();
    if (c.running) {
      EXPECT_EQ(answer, Answer::Wait);
      EXPECT_EQ(sequence.GetState(), State::Stopping);
      // Nothing more happens until the run has ended.
      EXPECT_EQ(sequence.OnCloseRequest(), Answer::Wait);
      EXPECT_TRUE(steps.answers.empty());
      steps.RunEnds(c.runDisconnects);
      ASSERT_EQ(steps.answers.size(), 1u);
      ASSERT_TRUE(sequence.OnSchedulerReleased());
      answer = sequence.OnCloseRequest();
    }
    if (steps.disconnecting) {
      EXPECT_EQ(answer, Answer::Wait);
      EXPECT_EQ(sequence.GetState(), State::Disconnecting);
      steps.DisconnectEnds(true);
      ASSERT_TRUE(sequence.OnDisconnectDone());
      answer = sequence.OnCloseRequest();
    }
    EXPECT_EQ(answer, Answer::Close);
    EXPECT_EQ(sequence.GetState(), State::Closed);
    // The second stop of a running case is the repeated close request.
    std::vector<std::string> calls = steps.calls;
    if (c.running) {
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls[1], "stop");
      calls.erase(calls.begin() + 1);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

// A close request while the close's disconnect runs is refused: the
// window, and the scheduler in it, must outlive that worker.
TEST_F(CloseSequenceTest, ACloseWhileDisconnectingIsRefused) {
  steps.connected = true;
  EXPECT_EQ(Close(), Answer::Wait);
  ASSERT_TRUE(steps.disconnecting);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Close(), Answer::Refused);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"disconnect"}));
  EXPECT_EQ(DisconnectEnds(), Answer::Close);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"disconnect", "save prompt"}));
}

// A disconnect that leaves a device connected does not hold the window
// open for ever: the next request goes on to the save prompt.
TEST_F(CloseSequenceTest, AFailedDisconnectStillCloses) {
  steps.connected = true;
  EXPECT_EQ(Close(), Answer::Wait);
  EXPECT_EQ(DisconnectEnds(false), Answer::Close);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"disconnect", "save prompt"}));
}

// A disconnect that cannot start leaves nothing to wait for.
TEST_F(CloseSequenceTest, ADisconnectThatCannotStartGoesOnToTheSavePrompt) {
  steps.connected = true;
  steps.canDisconnect = false;
  EXPECT_EQ(Close(), Answer::Close);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"disconnect", "save prompt"}));
}

// After a cancelled save prompt the person connects again, and perhaps
// starts a run: the next close stops what runs and disconnects again before
// the window may go.
TEST_F(CloseSequenceTest, ACancelledSavePromptDoesNotLetALaterCloseSkipTheSteps) {
  struct Case {
    const char* name;
    bool running;
    std::vector<std::string> calls;
  } cases[] = {
      {"connected again", false, {"disconnect", "save prompt"}},
      {"connected again and running", true, {"stop", "disconnect", "save prompt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSteps steps;
    CCloseSequence sequence(steps);
    steps.connected = true;
    steps.saveAnswer = false;
    EXPECT_EQ(sequence.OnCloseRequest(), Answer::Wait);
    steps.DisconnectEnds(true);
    ASSERT_TRUE(sequence.OnDisconnectDone());
    EXPECT_EQ(sequence.OnCloseRequest(), Answer::Cancelled);
    EXPECT_EQ(sequence.GetState(), State::Open);

    steps.connected = true;
    steps.running = c.running;
    steps.calls.clear();
    steps.saveAnswer = true;
    EXPECT_EQ(sequence.OnCloseRequest(), Answer::Wait);
    if (c.running) {
      steps.RunEnds(false);
      ASSERT_TRUE(sequence.OnSchedulerReleased());
      EXPECT_EQ(sequence.OnCloseRequest(), Answer::Wait);
    }
    EXPECT_EQ(sequence.GetState(), State::Disconnecting);
    steps.DisconnectEnds(true);
    ASSERT_TRUE(sequence.OnDisconnectDone());
    EXPECT_EQ(sequence.OnCloseRequest(), Answer::Close);
    EXPECT_EQ(steps.calls, c.calls);
  }
}

// The cancelled close after a failed disconnect: the next close tries the
// disconnect again instead of leaving the device connected.
TEST_F(CloseSequenceTest, ACancelledCloseDisconnectsAgainNextTime) {
  steps.connected = true;
  steps.saveAnswer = false;
  EXPECT_EQ(Close(), Answer::Wait);
  EXPECT_EQ(DisconnectEnds(false), Answer::Cancelled);
  steps.calls.clear();
  EXPECT_EQ(Close(), Answer::Wait);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"disconnect"}));
}

// "Stop" while the close waits for the scheduler: the run ends, the
// scheduler's answer still comes (the frame's stop keeps the close's
// window) and the close goes on.
TEST_F(CloseSequenceTest, AStopDuringTheCloseDoesNotDropIt) {
  steps.running = true;
  steps.connected = true;
  EXPECT_EQ(Close(), Answer::Wait);
  steps.RunEnds(false);  // ended by the person's Stop
  EXPECT_EQ(DeliverReleases(), Answer::Wait);
  EXPECT_EQ(sequence.GetState(), State::Disconnecting);
  EXPECT_EQ(DisconnectEnds(), Answer::Close);
}

// An answer that was lost (a stop that asked for none): the person's next
// close asks the idle scheduler again, which answers at once.
TEST_F(CloseSequenceTest, ALostAnswerIsAskedForAgainByTheNextClose) {
  steps.running = true;
  EXPECT_EQ(Close(), Answer::Wait);
  steps.stopAsked = false;  // the answer was dropped
  steps.RunEnds(false);
  EXPECT_TRUE(steps.answers.empty());
  EXPECT_EQ(sequence.GetState(), State::Stopping);
  EXPECT_EQ(Close(), Answer::Wait);
  EXPECT_EQ(DeliverReleases(), Answer::Close);
}

// Answers that arrive twice, or when no close waits, start nothing.
TEST_F(CloseSequenceTest, StrayAnswersAreIgnored) {
  EXPECT_FALSE(sequence.OnSchedulerReleased());
  EXPECT_FALSE(sequence.OnDisconnectDone());
  steps.running = true;
  EXPECT_EQ(Close(), Answer::Wait);
  steps.RunEnds(true);
  EXPECT_EQ(Close(), Answer::Wait);  // a second request before the answer
  ASSERT_EQ(steps.answers.size(), 2u);
  // The first answer closes; the second finds the window closed.
  EXPECT_EQ(DeliverReleases(), Answer::Close);
  EXPECT_EQ(sequence.GetState(), State::Closed);
  EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "save prompt"), 1);
}

// A stop signal during a run: the close stops the run, waits for it,
// disconnects and lets the window go without asking about the modified
// project; a second stop while this runs takes no step of its own.
TEST_F(CloseSequenceTest, AnUnattendedCloseTakesEveryStepButAsksNothing) {
  struct Case {
    const char* name;
    bool running;
    bool connected;
    std::vector<std::string> calls;
  } cases[] = {
      {"nothing runs, disconnected", false, false, {}},
      {"nothing runs, connected", false, true, {"disconnect"}},
      {"a run on a connected instrument", true, true, {"stop", "disconnect"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSteps steps;
    steps.running = c.running;
    steps.connected = c.connected;
    steps.saveAnswer = false;  // a person would keep the window
    CCloseSequence sequence(steps);
    ASSERT_TRUE(sequence.StartUnattended());
    Answer answer = sequence.OnCloseRequest();
    // The second stop arrives while the first one's close runs.
    EXPECT_FALSE(sequence.StartUnattended());
    // Each answer the window gets makes its next close request.
    if (c.running) {
      EXPECT_EQ(answer, Answer::Wait);
      steps.RunEnds(false);
      answer = sequence.OnSchedulerReleased() ? sequence.OnCloseRequest() : Answer::Refused;
    }
    if (steps.disconnecting) {
      EXPECT_EQ(answer, Answer::Wait);
      EXPECT_FALSE(sequence.StartUnattended());
      steps.DisconnectEnds(true);
      answer = sequence.OnDisconnectDone() ? sequence.OnCloseRequest() : Answer::Refused;
    }
    EXPECT_EQ(answer, Answer::Close);
    EXPECT_EQ(sequence.GetState(), State::Closed);
    EXPECT_EQ(steps.calls, c.calls);
    EXPECT_FALSE(sequence.StartUnattended());
  }
}

// A stop signal while the person's close waits for the run: the close
// goes on from where it is and no longer asks.
TEST_F(CloseSequenceTest, AStopSignalDuringThePersonsCloseDropsTheSavePrompt) {
  steps.running = true;
  steps.saveAnswer = false;
  EXPECT_EQ(Close(), Answer::Wait);
  ASSERT_TRUE(sequence.StartUnattended());
  EXPECT_TRUE(sequence.IsUnattended());
  steps.RunEnds(true);
  EXPECT_EQ(DeliverReleases(), Answer::Close);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"stop"}));
}

}  // namespace
