#include "ui/frame/FrameRules.h"

#include "cameras/base/CameraTypes.h"
#include "scheduler/acquisitions/ManualSettings.h"

namespace frame {

namespace {
bool IsImager(int model) {
  return model == 1 || model == 4 || model == 5;
}
bool IsPhotometer(int model) {
  return model == 2 || model == 3;
}
}  // namespace

std::optional<int> RunModeFor(RunCommand command, int model) {
  if (!IsImager(model) && !IsPhotometer(model)) return std::nullopt;
  const bool imager = IsImager(model);
  switch (command) {
    case RunCommand::Run:
      return imager ? 0 : 5;
    case RunCommand::RunContinuous:
      return imager ? 2 : 7;
    case RunCommand::RunAcquire:
      return imager ? 3 : 8;
    case RunCommand::IsCharacterization:
      if (imager) return 4;
      return std::nullopt;
  }
  return std::nullopt;
}

std::string NoCaseError(RunCommand command) {
  switch (command) {
    case RunCommand::Run:
      return "CMainFrm::OnHomeStart() No case for current instrument type.";
    case RunCommand::RunContinuous:
      return "CMainFrm::OnHomeStartfocus() No case for current instrument type.";
    case RunCommand::RunAcquire:
      return "CMainFrm::OnHomeStartacquire() No case for current instrument type.";
    default:
      return {};
  }
}

std::optional<int> DisplayModeForModel(int model) {
  if (IsImager(model)) return 0;
  if (IsPhotometer(model)) return 1;
  return std::nullopt;
}

ManualCameraUpdate DecideManualCameraUpdate(int t, int t0, const std::string& nameBefore,
                                            const std::string& nameAfter) {
  constexpr int kPicam = 4;
  if (t == kPicam && t0 == kPicam) {
    if (nameBefore == nameAfter) return {};
    return {true, true};
  }
  if (t == 0 || t == t0) return {};
  return {true, false};
}

bool CopyCameraIntoManual(CManualSettings& settings, int t, const _CAMERA_SETTINGS* record) {
  settings.CameraType = t;
  if (!record || record->CameraType != t || !settings.GetRecord(t)) return false;
  settings.SetCameraSettings(*record);
  return true;
}

}  // namespace frame
