#include "app/AppCameraContext.h"

#include "app/CorvaneAppCore.h"
#include "appbase/util/GlobalFunctions.h"
#include "appbase/util/StatusText.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Prompt.h"

BOOL CAppCameraContext::IsUnattended() {
  return m_app.GetSystemState() == STATE_RUNNING || m_app.IsAutoRunning() ||
         m_app.IsCalibrationMode();
}

CAMERA_ACQUIRE_SETTINGS CAppCameraContext::GetAcquireSettings() {
  CAMERA_ACQUIRE_SETTINGS s;
  if (CCorvaneDoc* doc = m_app.GetDocument()) {
    auto f = doc->GetAcquireFields();
    s.RootPath = f.RootPath;
    s.FilenameTemplate = f.FilenameTemplate;
    s.AcquisitionNumber = f.AcquisitionNumber;
    s.OverwritePrompt = f.OverwritePrompt == 1 ? TRUE : FALSE;
  } else {
    s.OverwritePrompt = TRUE;
  }
  return s;
}

BOOL CAppCameraContext::HasTempController() {
  auto instrument = theInstrument.Get();
  return instrument && instrument->HasTempController();
}

double CAppCameraContext::GetLastTemperature() {
  auto instrument = theInstrument.Get();
  return instrument ? instrument->GetLastTemperature() : -9999.0;
}

std::string CAppCameraContext::GetProgramVersion() {
  return CGlobalFunctions::GetFileVersion();
}

std::shared_ptr<CLogFile> CAppCameraContext::GetLog() {
  return m_app.GetLog();
}

platform::Prompt& CAppCameraContext::GetPrompt() {
  return platform::GetPrompt();
}

void CAppCameraContext::PostStatusLine(const std::string& line) {
  // Posted, never sent: the driver may be called on the window's thread
  // or on one the window waits for.
  if (IMainFrame* frame = m_app.GetMainFrame())
    frame->MessageTarget().Post(platform::WM_STATUS_TEXT, 0, 0, MakeStatusTextPayload(line + "\n"));
}
