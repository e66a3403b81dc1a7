/*
 * Connects the scheduler to the application: the host answers its requests for data and devices,
 * and the frame scheduler turns window commands into scheduler calls. Connecting and starting a
 * run first copy the document into a read-only project, which GetProject then hands out. Device
 * objects are made on first request and kept, so later callers share them. One mutex guards the
 * project and device pointers; settings, log and ephemeris state are asked from the application at
 * each call.
 */
#include "app/FrameScheduler.h"

#include "app/CalibrationChoice.h"
#include "app/CorvaneAppCore.h"
#include "app/SchedulerModes.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/StatusText.h"
#include "devicemanager/device/DeviceManager.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "photometry/counter/Photometer.h"
#include "scheduler/SchedulerAdapters.h"

std::shared_ptr<SCHEDULER_PROJECT> CopySchedulerProject(const CCorvaneDoc& doc) {
  auto p = std::make_shared<SCHEDULER_PROJECT>();
  p->site = doc.m_siteParameters;
  p->filters = doc.m_filterList;
  p->acquisitions = doc.m_acquisitionList;
  p->schedule = doc.m_schedule;
  p->preSchedule = doc.m_preSchedule;
  p->postSchedule = doc.m_postSchedule;
  p->scheduleMode = doc.m_scheduleSettings.ScheduleMode;
  p->preScheduleMode = doc.m_scheduleSettings.PreScheduleMode;
  p->postScheduleMode = doc.m_scheduleSettings.PostScheduleMode;
  p->imageRootPath = doc.m_dataOutputSettings.ImageRootPath;
  p->png = doc.m_dataOutputSettings.EnablePNG;
  p->tiff = doc.m_dataOutputSettings.EnableTIFF;
  p->fits = doc.m_dataOutputSettings.EnableFITS;
  p->dataSavePeriod = doc.m_dataOutputSettings.DataSavePeriod;
  // Holds the address of the document's own structures, not a copy, so the document must outlive
  // every use of this pointer.
  p->calibrationInfo = &doc.m_calibrationStructs;
  p->acquireSettings = doc.GetAcquireSettings();
  p->continuousSettings = doc.GetContinuousSettings();
  return p;
}

CAppSchedulerHost::CAppSchedulerHost(CCorvaneAppCore& app) : m_app(app) {}
CAppSchedulerHost::~CAppSchedulerHost() = default;

// With no document the copy stays null and replaces the previous project, so GetProject then
// returns null.
void CAppSchedulerHost::PrepareProject() {
  std::shared_ptr<SCHEDULER_PROJECT> copy;
  if (CCorvaneDoc* doc = m_app.GetDocument()) {
    copy = CopySchedulerProject(*doc);
    copy->lastProjectPath = m_app.Settings().LastProjectPath;
  }
  // The copy is built before the lock is taken, so GetProject waits only for the pointer swap, and
  // a caller still holding the previous project keeps it alive.
  std::lock_guard guard(m_lock);
  m_project = std::move(copy);
}

std::shared_ptr<const SCHEDULER_PROJECT> CAppSchedulerHost::GetProject() {
  std::lock_guard guard(m_lock);
  return m_project;
}

bool CAppSchedulerHost::IsCalibrationMode() {
  return m_app.IsCalibrationMode();
}

// Reads the settings at the time of the call, not from the project copy, so a change made after
// PrepareProject shows here.
SCHEDULER_CALIBRATION CAppSchedulerHost::GetCalibrationSettings() {
  const APP_SETTINGS& s = m_app.Settings();
  SCHEDULER_CALIBRATION c;
  c.LightSource = s.LightSource;
  c.VASettings = AttenuatorComSettings(s);
  c.PSAddr = s.PSAddr;
  c.AmmeterAddr = s.AmmeterAddr;
  c.CalFilePath = s.CalFilePath;
  c.PSRamp = s.PSRamp;
  c.PSStabilize = s.PSStabilize;
  c.PSVoltage = s.PSVoltage;
  c.PSCurrent = s.PSCurrent;
  c.ErrorLogPath = s.ErrorLogPath;
  c.OutputRootPath = s.OutputRootPath;
  c.AbsOutSubdirPath = s.AbsOutSubdirPath;
  return c;
}

std::shared_ptr<CLogFile> CAppSchedulerHost::GetLog() {
  return m_app.GetLog();
}

bool CAppSchedulerHost::IsEphemerisOverridden() {
  return m_app.IsEphemerisOverridden();
}

int CAppSchedulerHost::GetEphemerisOverrideState() {
  return m_app.GetEphemerisOverrideState();
}

std::shared_ptr<ISchedulerPhotometer> CAppSchedulerHost::GetPhotometer() {
  std::lock_guard guard(m_lock);
  if (!m_photometerDevice) m_photometerDevice = std::make_shared<CPhotometer>();
  if (!m_photometer) m_photometer = MakeSchedulerPhotometer(m_photometerDevice);
  return m_photometer;
}

void CAppSchedulerHost::UsePhotometer(std::shared_ptr<CPhotometer> photometer) {
  std::lock_guard guard(m_lock);
  m_photometerDevice = std::move(photometer);
  // Dropping the adapter makes the next GetPhotometer wrap the new device; otherwise it would go
  // on returning the adapter of the old one.
  m_photometer.reset();
}

std::shared_ptr<CPhotometer> CAppSchedulerHost::GetPhotometerDevice() {
  // Makes the device if there is none yet. The call must come before the guard, because
  // GetPhotometer takes m_lock itself and one thread must not lock a std::mutex twice.
  GetPhotometer();
  std::lock_guard guard(m_lock);
  return m_photometerDevice;
}

std::shared_ptr<ISchedulerAttenuator> CAppSchedulerHost::GetAttenuator() {
  std::lock_guard guard(m_lock);
  if (!m_attenuatorDevice)
    m_attenuatorDevice = std::make_shared<CVariableAttenuator>(m_app.GetLog());
  if (!m_attenuator) m_attenuator = MakeSchedulerAttenuator(m_attenuatorDevice);
  return m_attenuator;
}

// Makes the device the same way as GetAttenuator, so whichever is called first, both work on one
// device.
std::shared_ptr<CVariableAttenuator> CAppSchedulerHost::GetAttenuatorDevice() {
  std::lock_guard guard(m_lock);
  if (!m_attenuatorDevice)
    m_attenuatorDevice = std::make_shared<CVariableAttenuator>(m_app.GetLog());
  return m_attenuatorDevice;
}

std::shared_ptr<IIntegratingSphere> CAppSchedulerHost::GetSphere() {
  std::lock_guard guard(m_lock);
  if (!m_sphere) m_sphere = std::make_shared<CIntegratingSphere>(m_app.GetLog());
  return m_sphere;
}

// A null sphere makes the next GetSphere build the default one.
void CAppSchedulerHost::SetSphere(std::shared_ptr<IIntegratingSphere> sphere) {
  std::lock_guard guard(m_lock);
  m_sphere = std::move(sphere);
}

std::shared_ptr<ISchedulerDevices> CAppSchedulerHost::GetDevices() {
  std::lock_guard guard(m_lock);
  if (!m_devices) m_devices = MakeSchedulerDevices(theDeviceManager);
  return m_devices;
}

void CAppSchedulerHost::AdvanceAcquisitionNumber() {
  // Only while stopped can the dialog change these settings, so the read
  // and the write cannot cross an edit.
  if (CCorvaneDoc* doc = m_app.GetDocument()) {
    // Changes the document, not the project copy: the current project keeps its number until the
    // next PrepareProject.
    CManualSettings settings = doc->GetAcquireSettings();
    ++settings.AcquisitionNumber;
    doc->SetAcquireSettings(settings);
  }
}

// The scheduler is built on m_host, so m_host must stay declared first: it is then built before
// the scheduler and destroyed after it.
CFrameScheduler::CFrameScheduler(CCorvaneAppCore& app, platform::MessageTarget& owner)
    : m_host(app), m_scheduler(m_host), m_owner(owner) {
  RegisterSchedulerModes();
  m_scheduler.SetOwnerWnd(&owner);
}

CFrameScheduler::~CFrameScheduler() = default;

void CFrameScheduler::OnHomeConnect() {
  // A project with no instrument (a new one, or the one start-up began when
  // the last project did not open) has nothing to connect: saying
  // "Successfully connected." for it would report an instrument that is not
  // there.
  auto instrument = theInstrument.Get();
  // An unconfigured instrument still passes when its model has an auto run mode (0 or more); only
  // a negative result counts as none.
  if (!instrument ||
      (!instrument->IsConfigured() && AutoRunModeForModel(instrument->GetModel()) < 0)) {
    if (auto log = m_host.GetLog())
      log->LogWarning("CMainFrame::OnHomeConnect() The project has no instrument to connect.");
    m_owner.Post(platform::WM_STATUS_TEXT, 0, 0,
                 MakeStatusTextPayload(
                     "Not connected: the project has no instrument (Instrument Settings).\n"));
    return;
  }
  m_host.PrepareProject();
  m_scheduler.StartConnectThread();
}

void CFrameScheduler::OnHomeDisconnect() {
  m_scheduler.StartDisconnectThread();
}

bool CFrameScheduler::StartSchedule(int mode, bool calibration, bool disconnectAll) {
  // Copied on every start, so a run sees document edits made since the connect.
  m_host.PrepareProject();
  return m_scheduler.Start(mode, calibration ? TRUE : FALSE, disconnectAll ? TRUE : FALSE);
}

void CFrameScheduler::StopForClose(platform::MessageTarget* window) {
  m_closeWindow = window;
  m_scheduler.Stop(window);
}

bool CFrameScheduler::StartCloseDisconnect(std::function<void()> done) {
  return m_scheduler.StartCloseDisconnectThread(std::move(done));
}
