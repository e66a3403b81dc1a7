#pragma once
// What the camera drivers ask of the program, answered by the application.
#include "cameras/base/CameraContext.h"

class CCorvaneAppCore;

class CAppCameraContext final : public CameraContext {
 public:
  explicit CAppCameraContext(CCorvaneAppCore& app) : m_app(app) {}
  // No manual acquisition mode runs until the scheduler is part of the program.
  BOOL IsAcquireMode() override { return FALSE; }
  // A running schedule, the auto-run or calibration mode.
  BOOL IsUnattended() override;
  CAMERA_ACQUIRE_SETTINGS GetAcquireSettings() override;
  BOOL HasTempController() override;
  double GetLastTemperature() override;
  std::string GetProgramVersion() override;
  std::shared_ptr<CLogFile> GetLog() override;
  platform::Prompt& GetPrompt() override;
  // Posted to the main window as its status text; dropped before the
  // window exists.
  void PostStatusLine(const std::string& line) override;

 private:
  CCorvaneAppCore& m_app;
};
