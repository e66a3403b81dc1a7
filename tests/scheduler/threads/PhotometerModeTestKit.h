#pragma once
// Shared by the tests of the hand-started photometer modes: modes 7 and 8
// registered, the same manual settings in both records, a run to its end
// (or to a stop) and readers of what the window received.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../SchedulerFakes.h"
#include "scheduler/threads/PellorVFManualThread.h"

namespace scheduler_test {

class PhotometerModeFixture : public SchedulerFixture {
 protected:
  using Status = std::pair<std::string, intptr_t>;

  explicit PhotometerModeFixture(double clockFactor = 200.0) : SchedulerFixture(clockFactor) {
    RegisterPellorVFManualThreads();
    project = SmallProject((dir / "data").string());
    for (CManualSettings* s : {&project->acquireSettings, &project->continuousSettings}) {
      s->Acquisition.Label = "MANUAL";
      s->Acquisition.Filter = "F1";
      s->Acquisition.GateTime = 12;  // 100 ms
      s->Acquisition.NumGates = 10;
      s->Acquisition.FoV = 12.34;
      s->LBSPosition = 1500;
      s->RootPath = (dir / "manual").string() + "/";
      s->FilenameTemplate = "run_%03a";
      s->AcquisitionNumber = 7;
    }
    host.SetProject(project);
  }
  ~PhotometerModeFixture() override {
    StopAndWaitIdle();
    host.SetPhotometer(nullptr);
    UnregisterModeThread(kModePhotometerFocus);
    UnregisterModeThread(kModePhotometerAcquire);
  }

  // Sets a field of both records.
  void ForBoth(const std::function<void(CManualSettings&)>& change) {
    change(project->acquireSettings);
    change(project->continuousSettings);
  }
  // Runs a mode to its end, stopping it once `stopWhen` holds when given.
  void RunMode(int mode, std::function<bool()> stopWhen = nullptr) {
    host.SetProject(project);
    ASSERT_TRUE(scheduler.Start(mode, host.calibrationMode ? TRUE : FALSE, FALSE));
    if (stopWhen) {
      ASSERT_TRUE(WaitUntil(stopWhen, "the run did not reach the point of the stop"));
      scheduler.Stop(nullptr);
    }
    ASSERT_TRUE(WaitIdle());
    messages = window.Take();
  }
  bool HasStatus(const std::string& text, intptr_t flag = kStatusOpen) {
    for (const auto& s : Statuses(messages))
      if (s == Status{text, flag}) return true;
    return false;
  }
  std::string DataPath(const std::string& name) {
    return (dir / "manual" / (name + ".crvdat")).string();
  }

  std::shared_ptr<SCHEDULER_PROJECT> project;
  std::vector<platform::Message> messages;
};

}  // namespace scheduler_test
