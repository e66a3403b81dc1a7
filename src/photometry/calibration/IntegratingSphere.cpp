#include "photometry/calibration/IntegratingSphere.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "appbase/log/LogFile.h"
#include "photometry/calibration/CalibrationPaths.h"
#include "photometry/calibration/ISCalFile.h"

CIntegratingSphere::CIntegratingSphere(std::shared_ptr<CLogFile> log)
    : m_pLog(std::move(log)), m_pTable(std::make_shared<const SphereCalTable>()) {}

CIntegratingSphere::~CIntegratingSphere() = default;

int CIntegratingSphere::InitGPIB() {
  std::lock_guard guard(m_lock);
  m_bGpibInitialised = true;
  return 1;
}

int CIntegratingSphere::InitPS() {
  std::lock_guard guard(m_lock);
  if (!m_bGpibInitialised) return sphere::kGpibNotInitialised;
  m_bPowerSupplyConnected = true;
  return sphere::kPowerSupplyReady;
}

int CIntegratingSphere::InitAmmeter() {
  std::lock_guard guard(m_lock);
  if (!m_bGpibInitialised) return sphere::kGpibNotInitialised;
  m_bAmmeterConnected = true;
  return sphere::kAmmeterReady;
}

bool CIntegratingSphere::Flag(const bool& flag) const {
  std::lock_guard guard(m_lock);
  return flag;
}

BOOL CIntegratingSphere::IsConnected() {
  std::lock_guard guard(m_lock);
  return m_bPowerSupplyConnected && m_bAmmeterConnected ? TRUE : FALSE;
}

BOOL CIntegratingSphere::IsLampOn() {
  return Flag(m_bLampOn) ? TRUE : FALSE;
}

BOOL CIntegratingSphere::IsReady() {
  return Flag(m_bReady) ? TRUE : FALSE;
}

void CIntegratingSphere::SetPowerSupplyAddress(int16_t address) {
  std::lock_guard guard(m_lock);
  m_nPowerSupplyAddress = address;
}

void CIntegratingSphere::SetAmmeterAddress(int16_t address) {
  std::lock_guard guard(m_lock);
  m_nAmmeterAddress = address;
}

int16_t CIntegratingSphere::GetPowerSupplyAddress() const {
  std::lock_guard guard(m_lock);
  return m_nPowerSupplyAddress;
}

int16_t CIntegratingSphere::GetAmmeterAddress() const {
  std::lock_guard guard(m_lock);
  return m_nAmmeterAddress;
}

int CIntegratingSphere::SetPowerSupply(double volts, double amps) {
  if (!Flag(m_bPowerSupplyConnected)) return sphere::kPowerSupplyReady;
  if (amps > sphere::kMaxLampAmps) {
    if (m_pLog)
      m_pLog->LogWarning(
          "CIntegratingSphere::SetPowerSupply() Amps over limit! Will use 0.833 A instead "
          "[dPSAmps=%.3f]",
          amps);
    amps = sphere::kMaxLampAmps;
  }
  if (m_pLog)
    m_pLog->LogDebug("CIntegratingSphere::SetPowerSupply() Setting power supply to %.1fV, %.3fA",
                     volts, amps);
  std::lock_guard guard(m_lock);
  m_dVolts = volts;
  m_dAmps = amps;
  return sphere::kPowerSupplyReady;
}

int CIntegratingSphere::GetPowerSupply(double& volts, double& amps) {
  std::lock_guard guard(m_lock);
  if (!m_bPowerSupplyConnected) return sphere::kNoPowerSupply;
  volts = m_dVolts;
  amps = m_dAmps;
  return sphere::kPowerSupplyReady;
}

int CIntegratingSphere::BeginRamp() {
  // Test and set in one step, so two callers never ramp at once.
  std::lock_guard guard(m_lock);
  if (!m_bPowerSupplyConnected) return sphere::kNoPowerSupply;
  if (m_bRamping) return sphere::kBusy;
  if (!m_bReady) return sphere::kNotReady;
  m_bRamping = true;
  m_bReady = false;
  return sphere::kPowerSupplyReady;
}

void CIntegratingSphere::EndRamp(bool lampOn) {
  std::lock_guard guard(m_lock);
  m_bRamping = false;
  m_bReady = true;
  m_bLampOn = lampOn;
}

// The ramp and stabilize times are not used: the simulated supply steps
// without delay beyond the step wait.
int CIntegratingSphere::RampUp(int, int, double volts, double target, platform::MessageTarget*) {
  int result = BeginRamp();
  if (result != sphere::kPowerSupplyReady) return result;
  SetPowerSupply(volts, 0.0);
  const double step = target * 0.0625;
  double amps = 0.0;
  for (int i = 0; i < 14; ++i) {
    amps += step;
    SetPowerSupply(volts, amps);
    StepWait();
  }
  for (int i = 0; i < 36; ++i) {
    amps += (target - amps) * 0.125;
    SetPowerSupply(volts, amps);
    StepWait();
  }
  SetPowerSupply(volts, target);
  EndRamp(true);
  return sphere::kPowerSupplyReady;
}

int CIntegratingSphere::RampDown(int, platform::MessageTarget*) {
  int result = BeginRamp();
  if (result != sphere::kPowerSupplyReady) return result;
  double volts = 0.0, amps = 0.0;
  {
    std::lock_guard guard(m_lock);
    volts = m_dVolts;
    amps = m_dAmps;
  }
  const double voltStep = volts / 20.0;
  const double ampStep = amps / 20.0;
  for (int i = 0; i < 20; ++i) {
    // Rounding must not leave the last step a hair below zero.
    volts = std::max(0.0, volts - voltStep);
    amps = std::max(0.0, amps - ampStep);
    SetPowerSupply(volts, amps);
    StepWait();
  }
  SetPowerSupply(0.0, 0.0);
  EndRamp(false);
  return sphere::kPowerSupplyReady;
}

double CIntegratingSphere::ReadAmmeter() {
  std::lock_guard guard(m_lock);
  return m_bAmmeterConnected ? sphere::kAmmeterReading : 0.0;
}

double CIntegratingSphere::CalculateRadiance(double a, double x) {
  std::shared_ptr<const SphereCalTable> table;
  {
    std::lock_guard guard(m_lock);
    table = m_pTable;
  }
  const std::vector<int>& w = table->Wavelengths;
  const std::vector<double>& v = table->Values;
  const size_t n = w.size();
  if (n == 0 || !std::isfinite(x) || !std::isfinite(a)) return sphere::kNoRadiance;
  if (x < w[0] || x > w[n - 1]) return sphere::kNoRadiance;
  const double scale = a / table->AmpsFactor;
  if (w[0] == static_cast<int>(x + 0.999999)) return scale * v[0];
  const int whole = static_cast<int>(x);
  if (whole == w[n - 1]) return scale * v[n - 1];
  size_t i = 0;
  while (i < n && !(whole < w[i])) ++i;
  if (i == 0 || i == n) return sphere::kNoRadiance;
  return scale * (v[i] - (v[i] - v[i - 1]) * (w[i] - x) / (w[i] - w[i - 1]));
}

double CIntegratingSphere::ReadRadiance(double wavelength) {
  // Without an ammeter there is no reading to turn into radiance.
  if (!Flag(m_bAmmeterConnected)) return sphere::kNoRadiance;
  return CalculateRadiance(ReadAmmeter(), wavelength);
}

BOOL CIntegratingSphere::LoadCalibrationFile(const std::string& path) {
  const std::string native = calibration_paths::NativePath(path);
  CISCalFile file;
  if (!file.Open(native)) {
    const int error = errno;
    if (m_pLog) {
      if (calibration_paths::IsWindowsPath(path))
        m_pLog->LogError(
            "CIntegratingSphere::LoadCalibrationFile() The calibration file \"%s\" is a Windows "
            "path; \"%s\" cannot be opened (%s).",
            path.c_str(), native.c_str(), std::strerror(error));
      else
        m_pLog->LogError(
            "CIntegratingSphere::LoadCalibrationFile() Error opening calibration file \"%s\" (%s).",
            path.c_str(), std::strerror(error));
    }
    return FALSE;
  }
  auto table = std::make_shared<const SphereCalTable>(file.ReadTable());
  file.Close();
  std::string problem;
  if (!CISCalFile::Validate(*table, &problem)) {
    // A bad table would give infinite or wrong radiances; keep the old one.
    if (m_pLog)
      m_pLog->LogError(
          "CIntegratingSphere::LoadCalibrationFile() Calibration file \"%s\" refused: %s.",
          native.c_str(), problem.c_str());
    return FALSE;
  }
  {
    std::lock_guard guard(m_lock);
    m_pTable.swap(table);
  }
  return TRUE;
}

int CIntegratingSphere::SetPSDisplay(BOOL on) {
  if (Flag(m_bPowerSupplyConnected) && m_pLog)
    m_pLog->LogDebug("CIntegratingSphere::SetPSDisplay() Setting power supply display to %s.",
                     on == 1 ? "DISPLAY_ON" : "DISPLAY_OFF");
  return sphere::kPowerSupplyReady;
}

int CIntegratingSphere::SetAmmeterDisplay(BOOL on) {
  if (Flag(m_bAmmeterConnected) && m_pLog)
    m_pLog->LogDebug("CIntegratingSphere::SetAmmeterDisplay() Setting power supply display to %s.",
                     on == 1 ? "DISPLAY_ON" : "DISPLAY_OFF");
  return sphere::kAmmeterReady;
}

void CIntegratingSphere::SetAmmeterAvg(BOOL enable, int repeating, int samples) {
  if (Flag(m_bAmmeterConnected) && m_pLog)
    m_pLog->LogDebug(
        "CIntegratingSphere::SetAmmeterAvg() Setting ammeter averaging to %s, %s, %d samples.",
        enable ? "ENABLED" : "DISABLED", repeating == 0 ? "MOVING AVERAGE" : "REPEATING AVERAGE",
        samples);
}
