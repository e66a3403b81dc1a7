#include "hardware/instrument/InstrumentBase.h"

#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/InstrumentNames.h"

CInstrumentHolder theInstrument;

CInstrumentBase::CInstrumentBase(std::shared_ptr<CLogFile> log) : m_pLog(std::move(log)) {}

CInstrumentBase::~CInstrumentBase() = default;

std::shared_ptr<CCameraBase> CInstrumentBase::GetCamera() const {
  return m_pCamera.Get();
}

int CInstrumentBase::GetCameraType() const {
  return m_pCamera.Get() ? m_cameraType.load() : 0;
}

void CInstrumentBase::SetCameraType(int cameraType) {
  // The old driver goes first, as it would be deleted before the new one is
  // made; a reader that still holds it keeps it alive until it lets go.
  m_pCamera.Set(nullptr);
  m_cameraType = 0;
  auto camera = CreateCameraDriver(cameraType, m_pLog);
  if (!camera) return;
  m_cameraType = cameraType;
  m_pCamera.Set(std::move(camera));
}

int CInstrumentBase::GetModel() const {
  std::lock_guard guard(m_settingsLock);
  return m_settings.Model;
}

_INSTRUMENT_SETTINGS CInstrumentBase::GetInstrumentSettings() const {
  std::lock_guard guard(m_settingsLock);
  return m_settings;
}

bool CInstrumentBase::SetInstrumentSettings(const _INSTRUMENT_SETTINGS& settings) {
  std::lock_guard guard(m_settingsLock);
  m_settings = settings;
  return true;
}

bool CInstrumentBase::HasFilterWheel() const {
  auto s = GetInstrumentSettings();
  return s.Type == TYPE_MULTI && s.FilterWheelVersion != FW_NONE;
}

bool CInstrumentBase::IsConfigured() const {
  auto s = GetInstrumentSettings();
  if (s.Type == TYPE_MULTI) return s.FilterWheelVersion != FW_NONE;
  if (s.Type == TYPE_SINGLE) return s.ShutterControllerVersion != SC_NONE;
  return false;
}

bool CInstrumentBase::HasShutterDevice() const {
  auto s = GetInstrumentSettings();
  if (s.Type == TYPE_MULTI)
    return s.FilterWheelVersion != FW_NONE && s.FilterWheelVersion != FW_KESTLE;
  if (s.Type == TYPE_SINGLE) return s.ShutterControllerVersion != SC_NONE;
  return false;
}

bool CInstrumentBase::HasShutter(bool checkCamera) const {
  if (HasShutterDevice()) return true;
  if (!checkCamera) return false;
  // The Andor and Princeton cameras have a shutter of their own; Atik (1),
  // QImaging (8) and ZWO (9) do not.
  return GetCamera() != nullptr && (GetCameraType() & ~9) != 0;
}

bool CInstrumentBase::HasTempController() const {
  return GetInstrumentSettings().TempController != TC_NONE;
}

bool CInstrumentBase::AreSettingsValid() const {
  return GetInstrumentSettings().ValidSettings != 0;
}
