#pragma once
// Mode 4: how the light of the integrating sphere follows the variable
// attenuator. Two sweeps over the attenuator's whole travel in steps of 100
// (closed to open, then back), an ammeter reading and the radiance at
// 630.0 nm at every position, one comma-separated table per sweep in the
// folder "IS Characterization" beside the project file.
#include <string>
#include <vector>

#include "appbase/util/SystemTime.h"
#include "scheduler/threads/ScheduleThreadBase.h"

struct SPHERE_SWEEP {
  std::string name;
  std::vector<int> positions;
  std::vector<int> ids;
  std::vector<double> ammeter;   // amperes; -1.0 until read
  std::vector<double> radiance;  // at 630.0 nm; -1.0 until computed
};

// The two sweeps of a run, before any reading.
std::vector<SPHERE_SWEEP> MakeSphereSweeps();
// "<%Y-%m-%d %H%M%S ><name>.out" for a sweep finished at `t` (UTC).
std::string SphereSweepFileName(const SYSTEMTIME& t, const std::string& name);
// The table: header and one CR LF line per position.
std::string SphereSweepTable(const SPHERE_SWEEP& sweep);
// The folder of the tables: "IS Characterization" beside the project file;
// without one, in the program's data folder.
std::string SphereTableFolder(const std::string& lastProjectPath);

class CIntegratingSphereCharacterizationThread : public CScheduleThreadBase {
 public:
  static constexpr const char* kClassName = "CIntegratingSphereCharacterizationThread";
  static constexpr double kWavelength = 630.0;
  CIntegratingSphereCharacterizationThread(CScheduler& owner, SchedulerEventPtr abort);
  ~CIntegratingSphereCharacterizationThread() override;

  BOOL StartThread() override;
  BOOL EndThread() override { return CScheduleThreadBase::EndThread(); }

 private:
  void Thread();
  // False (logged) when the table could not be written.
  bool WriteSweep(const SPHERE_SWEEP& sweep, const std::string& lastProjectPath);
  void AbortEnding();
};

// Registers mode 4.
void RegisterSphereCharacterizationThread();
