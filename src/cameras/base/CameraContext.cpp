/*
 * Holds the program-wide context that camera drivers query, and the default one used until another
 * is installed. The default keeps its values in one State under a single mutex, which every getter
 * and setter takes. Temperature controller and version fall back to the instrument and the program
 * when nobody has set them. The installed context sits in one slot that is read and swapped
 * atomically, and contexts swapped out are kept.
 */
#include "cameras/base/CameraContext.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "appbase/util/GlobalFunctions.h"
#include "cameras/base/CameraTypes.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Prompt.h"

struct CDefaultCameraContext::State {
  std::mutex lock;
  BOOL acquireMode = FALSE;
  BOOL unattended = FALSE;
  CAMERA_ACQUIRE_SETTINGS acquire;
  // Set by SetTempController and never cleared: from then on both temperature getters answer from
  // here, and the instrument is no longer asked.
  bool tempControllerSet = false;
  BOOL hasTempController = FALSE;
  double lastTemperature = 0.0;
  std::string version;
  // A flag of its own, so that an empty version text still counts as set.
  bool versionSet = false;
  std::shared_ptr<CLogFile> log;
  std::shared_ptr<platform::Prompt> prompt;
  std::chrono::milliseconds saveWait = kSaveThreadsWait;
  std::vector<std::string> statusLines;
};

CDefaultCameraContext::CDefaultCameraContext() : m_state(std::make_shared<State>()) {}

BOOL CDefaultCameraContext::IsAcquireMode() {
  std::lock_guard guard(m_state->lock);
  return m_state->acquireMode;
}

BOOL CDefaultCameraContext::IsUnattended() {
  std::lock_guard guard(m_state->lock);
  return m_state->unattended;
}

CAMERA_ACQUIRE_SETTINGS CDefaultCameraContext::GetAcquireSettings() {
  std::lock_guard guard(m_state->lock);
  return m_state->acquire;
}

BOOL CDefaultCameraContext::HasTempController() {
  {
    std::lock_guard guard(m_state->lock);
    if (m_state->tempControllerSet) return m_state->hasTempController;
  }
  auto instrument = theInstrument.Get();
  return instrument && instrument->HasTempController();
}

double CDefaultCameraContext::GetLastTemperature() {
  {
    std::lock_guard guard(m_state->lock);
    if (m_state->tempControllerSet) return m_state->lastTemperature;
  }
  auto instrument = theInstrument.Get();
  // Without an instrument the result is -9999, which lies below kNoFilterWheelTemperature (-1000)
  // and therefore reads as no filter temperature.
  return instrument ? instrument->GetLastTemperature() : kFilterWheelTemperatureNone;
}

std::string CDefaultCameraContext::GetProgramVersion() {
  {
    std::lock_guard guard(m_state->lock);
    if (m_state->versionSet) return m_state->version;
  }
  return CGlobalFunctions::GetFileVersion();
}

std::shared_ptr<CLogFile> CDefaultCameraContext::GetLog() {
  std::lock_guard guard(m_state->lock);
  return m_state->log;
}

platform::Prompt& CDefaultCameraContext::GetPrompt() {
  std::lock_guard guard(m_state->lock);
  if (m_state->prompt) return *m_state->prompt;
  return platform::GetPrompt();
}

std::chrono::milliseconds CDefaultCameraContext::GetSaveWait() {
  std::lock_guard guard(m_state->lock);
  return m_state->saveWait;
}

void CDefaultCameraContext::SetAcquireMode(BOOL on) {
  std::lock_guard guard(m_state->lock);
  m_state->acquireMode = on;
}

void CDefaultCameraContext::SetUnattended(BOOL on) {
  std::lock_guard guard(m_state->lock);
  m_state->unattended = on;
}

void CDefaultCameraContext::SetAcquireSettings(const CAMERA_ACQUIRE_SETTINGS& settings) {
  std::lock_guard guard(m_state->lock);
  m_state->acquire = settings;
}

// Stores presence and temperature under one lock together with the flag, so no getter sees the
// override half made.
void CDefaultCameraContext::SetTempController(BOOL present, double lastTemperature) {
  std::lock_guard guard(m_state->lock);
  m_state->tempControllerSet = true;
  m_state->hasTempController = present;
  m_state->lastTemperature = lastTemperature;
}

void CDefaultCameraContext::SetProgramVersion(const std::string& version) {
  std::lock_guard guard(m_state->lock);
  m_state->version = version;
  m_state->versionSet = true;
}

void CDefaultCameraContext::SetLog(std::shared_ptr<CLogFile> log) {
  std::lock_guard guard(m_state->lock);
  m_state->log = std::move(log);
}

void CDefaultCameraContext::SetPrompt(std::shared_ptr<platform::Prompt> prompt) {
  std::lock_guard guard(m_state->lock);
  m_state->prompt = std::move(prompt);
}

void CDefaultCameraContext::SetSaveWait(std::chrono::milliseconds wait) {
  std::lock_guard guard(m_state->lock);
  m_state->saveWait = wait;
}

namespace {
std::shared_ptr<CameraContext>& ContextSlot() {
  // Built on first use, so a caller during static initialisation of another source already finds a
  // default context. Code that touches the slot must go through the atomic shared_ptr functions,
  // since readers take no lock.
  static std::shared_ptr<CameraContext> context = std::make_shared<CDefaultCameraContext>();
  return context;
}
}  // namespace

std::shared_ptr<CameraContext> GetCameraContext() {
  return std::atomic_load(&ContextSlot());
}

std::shared_ptr<CameraContext> SetCameraContext(std::shared_ptr<CameraContext> context) {
  // Null means a fresh default context, which keeps the slot from ever being empty.
  if (!context) context = std::make_shared<CDefaultCameraContext>();
  static std::mutex retiredLock;
  static std::vector<std::shared_ptr<CameraContext>> retired;
  // The swap hands the previous context to exactly one caller, even when two threads install at
  // once. The local pointer keeps it alive until it is in the retired list.
  auto old = std::atomic_exchange(&ContextSlot(), std::move(context));
  std::lock_guard guard(retiredLock);
  // Nothing removes entries, so each replaced context lives until the program ends, and one
  // installed and replaced twice is listed twice.
  retired.push_back(old);
  return old;
}

void CDefaultCameraContext::PostStatusLine(const std::string& line) {
  // Lines are only appended here; StatusLines returns a copy, so its reader can walk the list
  // while other threads post.
  std::lock_guard guard(m_state->lock);
  m_state->statusLines.push_back(line);
}

std::vector<std::string> CDefaultCameraContext::StatusLines() const {
  std::lock_guard guard(m_state->lock);
  return m_state->statusLines;
}
