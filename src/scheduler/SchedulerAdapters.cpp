#include "scheduler/SchedulerAdapters.h"

#include "devicemanager/device/DeviceManager.h"
#include "hardware/devices/VariableAttenuator.h"
#include "photometry/counter/Photometer.h"
#include "scheduler/ephemeris/Ephemeris.h"

namespace {

class PhotometerAdapter final : public ISchedulerPhotometer {
 public:
  explicit PhotometerAdapter(std::shared_ptr<CPhotometer> p) : m_p(std::move(p)) {}
  BOOL IsConnected() override { return m_p->IsConnected(); }
  void SetHasZoomLens(BOOL force) override { m_p->SetHasZoomLens(force); }
  BOOL Connect() override { return m_p->Connect(TRUE); }
  BOOL Disconnect() override { return m_p->Disconnect(); }
  BOOL EnablePmtCooler(BOOL on) override { return m_p->EnablePmtCooler(on); }
  BOOL EnablePmt(BOOL on) override { return m_p->EnablePmt(on); }
  BOOL WaitForPmtCooling(SchedulerEventPtr done, SchedulerEventPtr failed,
                         SchedulerEventPtr abort) override {
    return m_p->WaitForPmtCooling(std::move(done), std::move(failed), std::move(abort));
  }
  BOOL WaitForPmtStabilize(SchedulerEventPtr done, SchedulerEventPtr failed,
                           SchedulerEventPtr abort) override {
    return m_p->WaitForPmtStabilize(std::move(done), std::move(failed), std::move(abort));
  }
  int GetGateTimeUs(int gateIndex) override { return m_p->GetGateTimeUs(gateIndex); }
  double GetFov() override { return m_p->GetFov(); }
  BOOL SetFov(double degrees) override { return m_p->SetFov(degrees); }
  BOOL SetupAcquisition(int gateIndex, int numGates, int displayIndex, int dataFileIndex) override {
    return m_p->SetupAcquisition(gateIndex, numGates, displayIndex, dataFileIndex);
  }
  BOOL SetupContinuousAcquisition(int gateIndex, int displayIndex) override {
    return m_p->SetupContinuousAcquisition(gateIndex, displayIndex);
  }
  BOOL OpenDataFile(const std::string& path, const PHOTOMETER_FILE_HEADER& header) override {
    return m_p->OpenDataFile(path, header);
  }
  BOOL OpenDataFiles(int count, const std::vector<std::string>& paths,
                     const std::vector<PHOTOMETER_FILE_HEADER>& headers) override {
    return m_p->OpenDataFiles(count, paths, headers);
  }
  BOOL CloseDataFiles() override { return m_p->CloseDataFiles(); }
  BOOL StartAcquisition(SchedulerEventPtr abort, SchedulerEventPtr done, SchedulerEventPtr error,
                        platform::MessageTarget* owner) override {
    return m_p->StartAcquisition(std::move(abort), std::move(done), std::move(error), owner);
  }
  BOOL WaitForAcquisition() override { return m_p->WaitForAcquisition(); }
  BOOL StartContinuousAcquisition(SchedulerEventPtr abort, SchedulerEventPtr error,
                                  platform::MessageTarget* owner) override {
    return m_p->StartContinuousAcquisition(std::move(abort), std::move(error), owner);
  }
  BOOL WaitForContinuousAcquisition() override { return m_p->WaitForContinuousAcquisition(); }

 private:
  std::shared_ptr<CPhotometer> m_p;
};

class AttenuatorAdapter final : public ISchedulerAttenuator {
 public:
  explicit AttenuatorAdapter(std::shared_ptr<CVariableAttenuator> a) : m_a(std::move(a)) {}
  BOOL IsInitialized() override { return m_a->IsInitialized(); }
  BOOL SetCOMSettings(const _COM_SETTINGS& settings) override {
    return m_a->SetCOMSettings(settings);
  }
  BOOL Initialize() override { return m_a->Initialize(); }
  BOOL UnInitialize() override { return m_a->UnInitialize(); }
  BOOL MoveToMaxAsync(SchedulerEventPtr done, SchedulerEventPtr failed,
                      SchedulerEventPtr abort) override {
    return m_a->MoveToMaxAsync(std::move(done), std::move(failed), std::move(abort));
  }
  BOOL MoveToAsync(int target, SchedulerEventPtr done, SchedulerEventPtr failed,
                   SchedulerEventPtr abort) override {
    return m_a->MoveToAsync(target, std::move(done), std::move(failed), std::move(abort));
  }
  BOOL MoveTo(int target) override { return m_a->MoveTo(target); }
  BOOL MoveToZero() override { return m_a->MoveToZero(); }
  BOOL MoveToMax() override { return m_a->MoveToMax(); }

 private:
  std::shared_ptr<CVariableAttenuator> m_a;
};

class DevicesAdapter final : public ISchedulerDevices {
 public:
  explicit DevicesAdapter(DeviceManager::DeviceManagerInterface& m) : m_m(m) {}
  bool OpenAll() override { return m_m.OpenAll(); }
  bool CloseAll() override { return m_m.CloseAll(); }
  bool NotifyOutOfRange() override { return m_m.NotifyOutOfRange(); }
  bool NotifyInRange() override { return m_m.NotifyInRange(); }

 private:
  DeviceManager::DeviceManagerInterface& m_m;
};

}  // namespace

SCHEDULER_SKY ISchedulerHost::GetSky(const CSiteParameters& site) {
  CEphemeris ephemeris(&site);
  SCHEDULER_SKY sky;
  sky.sunElevation = ephemeris.GetSunElevation();
  sky.moonElevation = ephemeris.GetMoonElevation();
  sky.moonPhase = ephemeris.GetMoonPhase();
  return sky;
}

std::shared_ptr<ISchedulerPhotometer> MakeSchedulerPhotometer(std::shared_ptr<CPhotometer> p) {
  return p ? std::make_shared<PhotometerAdapter>(std::move(p)) : nullptr;
}

std::shared_ptr<ISchedulerAttenuator> MakeSchedulerAttenuator(
    std::shared_ptr<CVariableAttenuator> a) {
  return a ? std::make_shared<AttenuatorAdapter>(std::move(a)) : nullptr;
}

std::shared_ptr<ISchedulerDevices> MakeSchedulerDevices(
    DeviceManager::DeviceManagerInterface& manager) {
  return std::make_shared<DevicesAdapter>(manager);
}
