/*
 * Measures the integrating sphere's output against the position of the variable attenuator, once
 * from closed to open and once back. The worker connects, checks that the sphere is the light
 * source in use, then for each position moves the attenuator, reads the ammeter and derives the
 * radiance from that reading. A sweep is held in memory and written as one table when its last
 * position is done. Early exits go through AbortEnding; a full run ends with its own disconnect.
 */
#include "scheduler/threads/SphereCharacterizationThread.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"
#include "scheduler/Scheduler.h"

namespace {

constexpr const char* kProc = "Thread";
constexpr int kClosed = 54500;  // the attenuator's fully closed position
constexpr int kStep = 100;

}  // namespace

std::vector<SPHERE_SWEEP> MakeSphereSweeps() {
  std::vector<SPHERE_SWEEP> sweeps(2);
  sweeps[0].name = "Closed to Open";
  // Both ends are included: 54500 down to 0 in steps of 100 makes 546 positions.
  for (int p = kClosed; p >= 0; p -= kStep) sweeps[0].positions.push_back(p);
  sweeps[1].name = "Open to Closed";
  for (int p = 0; p <= kClosed; p += kStep) sweeps[1].positions.push_back(p);
  int id = 0;
  for (auto& s : sweeps) {
    // The IDs run on across the sweeps, 0 to 545 in the first and 546 to 1091 in the second, so an
    // ID names one reading in both tables.
    for (size_t i = 0; i < s.positions.size(); ++i) s.ids.push_back(id++);
    // -1 stands for a position not read yet.
    s.ammeter.assign(s.positions.size(), -1.0);
    s.radiance.assign(s.positions.size(), -1.0);
  }
  return sweeps;
}

std::string SphereSweepFileName(const SYSTEMTIME& t, const std::string& name) {
  char stamp[64];
  // The time has no colons, which Windows does not allow in file names, and the trailing space
  // separates the stamp from the sweep's name, as in "2024-03-05 021407 Closed to Open.out".
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d%02d%02d ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return stamp + name + ".out";
}

std::string SphereSweepTable(const SPHERE_SWEEP& sweep) {
  std::string text = "ID,VA Position,Ammeter Reading,630.0nm Radiance\r\n";
  char line[128];
  for (size_t i = 0; i < sweep.positions.size(); ++i) {
    // Zero padding keeps the first two columns at a fixed width: the last row of the first sweep
    // begins "0545,00000,".
    std::snprintf(line, sizeof line, "%04d,%05d,%e,%e\r\n", sweep.ids[i], sweep.positions[i],
                  sweep.ammeter[i], sweep.radiance[i]);
    text += line;
  }
  return text;
}

std::string SphereTableFolder(const std::string& lastProjectPath) {
  // The tables go beside the last project; with no project path they go to the application data
  // folder shared by all users.
  const std::string base =
      lastProjectPath.empty()
          ? (platform::CommonAppDataFolder() / "Velmar Verizireda" / "Corvane").string()
          : GetPathFolder(lastProjectPath);
  return CombineFolderPath(base, "IS Characterization");
}

CIntegratingSphereCharacterizationThread::CIntegratingSphereCharacterizationThread(
    CScheduler& owner, SchedulerEventPtr abort)
    : CScheduleThreadBase(owner, std::move(abort), kClassName) {}

CIntegratingSphereCharacterizationThread::~CIntegratingSphereCharacterizationThread() {
  // Joins here, while the object is still whole, because the worker runs this class's Thread.
  CScheduleThreadBase::EndThread();
}

BOOL CIntegratingSphereCharacterizationThread::StartThread() {
  if (IsRunning()) {
    LogError("StartThread", "Thread already running.");
    return FALSE;
  }
  if (!BeginWorker([this] { Thread(); })) {
    LogError("StartThread", "Error creating Thread.");
    return FALSE;
  }
  return TRUE;
}

// Ends a run that did not complete. It disconnects with FALSE whatever the owner's disconnect
// setting is, and clears the running flag before the scheduler goes back to idle.
void CIntegratingSphereCharacterizationThread::AbortEnding() {
  m_pOwner.Disconnect(FALSE);
  PostSystemState(kStateStopped);
  SetRunning(false);
  m_pOwner.StartUnInitializeThread();
}

void CIntegratingSphereCharacterizationThread::Thread() {
  if (auto log = m_pOwner.Log())
    log->LogInfo("CScheduler::IntegratingSphereCharacterizationThread() Thread has been started");
  SetRunning(true);
  if (!m_pOwner.Connect()) {
    AbortEnding();
    return;
  }
  auto project = m_pOwner.GetProject();
  // Copied once, so both tables land in the same folder even if another project is loaded during
  // the run.
  const std::string lastProjectPath = project ? project->lastProjectPath : std::string();
  auto sphere = m_pOwner.Host().GetSphere();
  auto attenuator = m_pOwner.Host().GetAttenuator();
  // Without the sphere bench the positions in the tables would be ones the
  // attenuator was never sent to.
  if (!m_pOwner.IsSphereInUse() || !sphere || !attenuator) {
    LogError(kProc,
             "The integrating sphere is not the calibration light source; characterization "
             "needs it.");
    SendStatusText(kStatusOpen, "Errors encountered. See logfile for details.");
    AbortEnding();
    return;
  }

  SendStatusText(kStatusOpen, "Starting integrating sphere characterization.\n");
  SendOverlayText("", kOverlayFadeOut);
  m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1), 0);
  std::vector<SPHERE_SWEEP> sweeps = MakeSphereSweeps();
  size_t total = 0, done = 0;
  for (const auto& s : sweeps) total += s.positions.size();
  bool errors = false;

  const int K = static_cast<int>(sweeps.size());
  for (int k = 1; k <= K; ++k) {
    SPHERE_SWEEP& sweep = sweeps[k - 1];
    SendStatusText(kStatusOpen, "Starting integrating sphere characterization %d of %d.\n", k, K);
    for (size_t i = 0; i < sweep.positions.size(); ++i) {
      SendStatusText(kStatusOpen, "Sending the variable attenuator to %d.\n", sweep.positions[i]);
      if (!attenuator->MoveTo(sweep.positions[i])) {
        // A reading where the attenuator may not stand would be mislabelled.
        LogError(kProc, "Error moving the variable attenuator to %d.", sweep.positions[i]);
        SendStatusText(kStatusOpen, "Errors encountered. See logfile for details.");
        AbortEnding();
        return;
      }
      // Tested after the move and before the reading, so an abort waits for the current move at
      // most. The readings of the unfinished sweep are dropped; a table already written stays.
      if (IsAborted()) {
        AbortEnding();
        return;
      }
      SendStatusText(kStatusOpen, "Capturing ammeter and radiance value.\n");
      sweep.ammeter[i] = sphere->ReadAmmeter();
      // Computed from the stored ammeter value and not from a second reading, so the two columns
      // of a row belong together.
      sweep.radiance[i] = sphere->CalculateRadiance(sweep.ammeter[i], kWavelength);
      ++done;
      // Adding 0.5 rounds to the nearest percent over both sweeps: 6 of 1092 is 0.55 and shows as
      // 1, while 546 shows as 50.
      m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1),
                               static_cast<intptr_t>(done * 100.0 / total + 0.5));
    }
    // A failed write is only remembered, so the other sweep still runs. Writing comes before the
    // abort test, which keeps a sweep that was completed just as the abort arrived.
    if (!WriteSweep(sweep, lastProjectPath)) errors = true;
    if (IsAborted()) {
      AbortEnding();
      return;
    }
    LogInfo(kProc, "Finished integrating sphere characterization %d of %d.\n", k, K);
  }

  if (errors) {
    SendStatusText(kStatusOpen, "Errors encountered. See logfile for details.");
  } else {
    m_pOwner.Messages().Post(platform::WM_PROGRESS, static_cast<uintptr_t>(-1), 100);
    SendOverlayText("INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE", kOverlayShow);
    SendStatusText(kStatusOpen, "Finished all integration sphere characterizations.\n");
  }
  // Only a run that got through both sweeps follows the owner's disconnect setting, even if a
  // table could not be written.
  m_pOwner.Disconnect(m_pOwner.GetDisconnectAll());
  PostSystemState(kStateStopped);
  SetRunning(false);
  m_pOwner.StartUnInitializeThread();
}

bool CIntegratingSphereCharacterizationThread::WriteSweep(const SPHERE_SWEEP& sweep,
                                                          const std::string& lastProjectPath) {
  const std::string folder = SphereTableFolder(lastProjectPath);
  // The stamp is the UTC time of writing, so it marks the end of the sweep and not its start.
  const std::string path = CombinePath(folder, SphereSweepFileName(GetUtcSystemTime(), sweep.name));
  if (!platform::CreateFolderWithParents(folder)) {
    LogError(kProc, "Error creating the folder \"%s\"; the table \"%s\" is lost.", folder.c_str(),
             sweep.name.c_str());
    return false;
  }
  if (!platform::WriteFileAtomically(path, SphereSweepTable(sweep))) {
    if (auto log = m_pOwner.Log())
      log->LogError(
          "CScheduler::IntegratingSphereCharacterizationThread() Error opening output file for "
          "writing \"%s\"",
          path.c_str());
    return false;
  }
  return true;
}

// Must run before this mode is started, since the scheduler gets the thread object from the
// factory registered here.
void RegisterSphereCharacterizationThread() {
  RegisterModeThread(kModeSphereCharacterization, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CIntegratingSphereCharacterizationThread>(owner, std::move(abort));
  });
}
