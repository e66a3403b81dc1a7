// The project's sections that the scheduler's classes read and write: the
// site, the acquisitions, the three schedule queues and the two manual
// acquisition settings. Every save writes every one of them; a section the
// loaded file lacked is written with its defaults.
#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "hardware/instrument/InstrumentBase.h"

namespace {

int InstrumentModel() {
  auto instrument = theInstrument.Get();
  return instrument ? instrument->GetModel() : 0;
}

}  // namespace

void CCorvaneDoc::SerializeSiteParameters(XmlDocument& doc, bool save) {
  auto log = m_host.GetLog();
  m_siteParameters.SerializeXML(doc, save, log.get());
  if (!save) m_bSiteParametersValid = m_siteParameters.GetValidSettings() ? 1 : 0;
}

void CCorvaneDoc::SerializeSchedulerSections(XmlDocument& doc, bool save) {
  auto log = m_host.GetLog();
  auto instrument = theInstrument.Get();
  const int model = InstrumentModel();
  // Held for the call: SetCameraType may replace the driver meanwhile.
  std::shared_ptr<CCameraBase> camera = instrument ? instrument->GetCamera() : nullptr;

  m_acquisitionList.SerializeXML(doc, save, &m_bAcquisitionsValid, model, log.get());
  m_schedule.SerializeXML(kScheduleElement, doc, save);
  m_preSchedule.SerializeXML(kPreScheduleElement, doc, save);
  m_postSchedule.SerializeXML(kPostScheduleElement, doc, save);
  {
    std::lock_guard guard(m_acquireLock);
    for (CManualSettings* s : {&m_acquireSettings, &m_continuousSettings})
      s->SerializeXML(doc, save, model, camera.get(), m_host.IsCalibSwitch(), log.get());
  }
  if (!save) RefreshAcquireFields();
}

void CCorvaneDoc::ResetSchedulerSections() {
  m_siteParameters = CSiteParameters();
  m_acquisitionList.RemoveAll();
  m_schedule = CScheduleQueue(kScheduleName);
  m_preSchedule = CScheduleQueue(kPreScheduleName);
  m_postSchedule = CScheduleQueue(kPostScheduleName);
  // The two manual settings objects live as long as the program: a new
  // project keeps them as they are.
}

void CCorvaneDoc::RefreshAcquireFields() {
  std::lock_guard guard(m_acquireLock);
  m_acquireFields.RootPath = m_acquireSettings.RootPath;
  m_acquireFields.FilenameTemplate = m_acquireSettings.FilenameTemplate;
  m_acquireFields.AcquisitionNumber = m_acquireSettings.AcquisitionNumber;
  m_acquireFields.OverwritePrompt = m_acquireSettings.OverwritePrompt;
}

MANUAL_ACQUIRE_FIELDS CCorvaneDoc::GetAcquireFields() const {
  std::lock_guard guard(m_acquireLock);
  return m_acquireFields;
}

CManualSettings CCorvaneDoc::GetAcquireSettings() const {
  std::lock_guard guard(m_acquireLock);
  return m_acquireSettings;
}

CManualSettings CCorvaneDoc::GetContinuousSettings() const {
  std::lock_guard guard(m_acquireLock);
  return m_continuousSettings;
}

void CCorvaneDoc::SetAcquireSettings(const CManualSettings& settings) {
  {
    std::lock_guard guard(m_acquireLock);
    m_acquireSettings = settings;
    m_acquireSettings.Kind = 0;
  }
  RefreshAcquireFields();
}

void CCorvaneDoc::SetContinuousSettings(const CManualSettings& settings) {
  std::lock_guard guard(m_acquireLock);
  m_continuousSettings = settings;
  m_continuousSettings.Kind = 1;
}
