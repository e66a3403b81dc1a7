// The whole program as a person runs it, on a private X server: Corvane
// starts with the sample project on the simulated Kestle imager, the
// operator connects and starts the schedule from the ribbon, a frame
// appears in the main display, Stop ends the run, and closing the window
// ends the program cleanly with the frames saved, the project as it was
// and the log closed normally.
#include "EndToEndKit.h"

using namespace e2e;

namespace {

class EndToEnd : public EndToEndBase {
 protected:
  EndToEnd() : EndToEndBase(Sample::Imager) {}
};

TEST_F(EndToEnd, ConnectRunStopAndCloseTheSampleFromTheRibbon) {
  ASSERT_TRUE(x.Running()) << x.Error();
  {
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    e2e::Operator op(app);
    auto frame = [&app] { return app.MainFrame(); };
    ConnectAndRun(op, frame);
    auto trigger = [&frame](int id) { Trigger(*frame(), id); };
    op.Then({"a frame in the main display",
             [&] {
               auto* main = frame()->View()->ImageMain();
               return main && main->HasData();
             },
             nullptr, 60000});
    op.Then({"the first frame saved", [&] { return program.SavedFrames() >= 1; },
             [&] { trigger(view::ID_STOP); }, 120000});
    op.Then({"the schedule to stop",
             [&] {
               return frame()->Scheduler()->Scheduler().IsIdle() &&
                      app.GetSystemState() == STATE_STOPPED;
             },
             [&] { frame()->close(); }, 60000});
    op.OnFailure([this, &app, &frame](const std::string& failure) {
      CCorvaneView* v = frame() ? frame()->View() : nullptr;
      if (v)
        std::fprintf(
            stderr, "view: mode %d, filters %d, thumbnails %d, last updated %d, main %p has %d\n",
            v->GetDisplayMode(), frame()->Document()->m_filterList.GetCount(), v->ThumbnailCount(),
            v->LastUpdatedIndex(), static_cast<void*>(v->MainDisplay()),
            v->MainDisplay() ? int(v->MainDisplay()->HasData()) : -1);
      Report(app, failure);
    });
    RunToTheEnd(app, op, 5);
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(exitCode, 0);

  ExpectNothingLost(program);
}

// A service manager stops the program while the schedule runs: SIGTERM
// ends it as closing the window does, without anyone there. The run is
// stopped and the instrument disconnected before the window goes; a second
// signal on the way out changes nothing.
TEST_F(EndToEnd, StopSignalDuringARunEndsTheProgramCleanly) {
  ASSERT_TRUE(x.Running()) << x.Error();
  {
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    e2e::Operator op(app);
    auto frame = [&app] { return app.MainFrame(); };
    ConnectAndRun(op, frame);
    op.Then({"the first frame saved", [&] { return program.SavedFrames() >= 1; },
             [&] {
               // The project is modified: the warning is logged, nothing asked.
               frame()->Document()->SetModifiedFlag(true);
               ASSERT_FALSE(frame()->Scheduler()->Scheduler().IsIdle());
               std::raise(SIGTERM);
               // The first signal is taken before the second is raised.
               QElapsedTimer taken;
               taken.start();
               while (frame()->CloseState() == CCloseSequence::State::Open &&
                      taken.elapsed() < 10000)
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
               ASSERT_NE(frame()->CloseState(), CCloseSequence::State::Open)
                   << "the stop signal did not start the close within 10 s";
               std::raise(SIGTERM);
             },
             120000});
    op.OnFailure([this, &app](const std::string& failure) { Report(app, failure); });
    RunToTheEnd(app, op, 3);
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(exitCode, 0);

  ExpectNothingLost(program);
  const std::string log = LogText(program);
  EXPECT_EQ(Count(log, "CCorvaneApp::Run() Stop signal received."), 1u) << log;
  EXPECT_EQ(Count(log, "CCorvaneApp::Run() Unsaved changes of the project are not saved."), 1u);
}

}  // namespace
