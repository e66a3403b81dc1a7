#pragma once
// The main window's command decisions as plain code: which scheduler mode a
// run command starts for an instrument model, which display mode a model
// gets, and what Instrument Settings does to the manual acquisition settings
// after OK.
#include <optional>
#include <string>

class CManualSettings;
struct _CAMERA_SETTINGS;

namespace frame {

enum class RunCommand { Run, RunContinuous, RunAcquire, IsCharacterization };

// The scheduler mode of a run command for an instrument model (1 "halden",
// 2 "pellor-vf", 3 "pellor", 4 "kestle", 5 "orrin"); nullopt when the model
// has no case.
std::optional<int> RunModeFor(RunCommand command, int model);
// The error line of a model without a case; empty where nothing is written.
std::string NoCaseError(RunCommand command);

// IMAGE (0) for the imagers and the spectrograph, DATA (1) for the
// photometers; nullopt for any other model.
std::optional<int> DisplayModeForModel(int model);

// After Instrument Settings ends with OK: t the chosen camera type, t0 the
// type before, the PICam camera names kept before and taken after.
struct ManualCameraUpdate {
  bool copy = false;             // copy the new camera's record into both
  bool clearConfigured = false;  // both configured flags go back to false
};
ManualCameraUpdate DecideManualCameraUpdate(int t, int t0, const std::string& namesBefore,
                                            const std::string& nameAfter);

// The copy: the camera type becomes `t` and `record` replaces the held
// record of that type. False when the type has no record (5, 6, 7, above 9)
// or no record was given; the type is still taken.
bool CopyCameraIntoManual(CManualSettings& settings, int t, const _CAMERA_SETTINGS* record);

}  // namespace frame
