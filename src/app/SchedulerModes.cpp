/*
 * Gathers the registration of the Halden, Pellor-VF and sphere characterization threads into one
 * call. CFrameScheduler makes that call in its constructor, before it can be asked to start a run,
 * so a mode left out here is not registered by it.
 */
#include "app/SchedulerModes.h"

#include "scheduler/threads/HaldenCalibrateThread.h"
#include "scheduler/threads/HaldenManualThread.h"
#include "scheduler/threads/HaldenScheduleThread.h"
#include "scheduler/threads/PellorVFCalibrateThread.h"
#include "scheduler/threads/PellorVFManualThread.h"
#include "scheduler/threads/PellorVFScheduleThread.h"
#include "scheduler/threads/SphereCharacterizationThread.h"

// One line per mode, e.g.
//   RegisterModeThread(kModeImagerFocus, [](CScheduler& s, SchedulerEventPtr abort) {
//     return std::make_unique<CHaldenFocusThread>(s, std::move(abort));
//   });
void RegisterSchedulerModes() {
  RegisterHaldenScheduleThread();
  RegisterHaldenManualThreads();
  RegisterHaldenCalibrateThread();
  RegisterSphereCharacterizationThread();
  RegisterPellorVFManualThreads();
  RegisterPellorVFScheduleThread();
  RegisterPellorVFCalibrateThread();
}
