/*
 * Opens the modal dialogs that edit a project's site, acquisitions, schedules and manual
 * measurement settings. Each function loads its dialog from the document, returns unless exec()
 * gives Accepted, then passes the edited values to an Apply function. Writing to the document is
 * left to that last call, so an earlier return has nothing to undo.
 */
#include "ui/SetupCommands.h"

#include "app/AppSettings.h"
#include "appbase/log/LogFile.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Prompt.h"
#include "scheduler/dialogs/AcquisitionDlgs.h"
#include "scheduler/dialogs/ManualAcquisitionDlg.h"
#include "scheduler/dialogs/ScheduleDlg.h"
#include "scheduler/dialogs/SiteParametersDlg.h"

void RunSiteSetup(QWidget* parent, CCorvaneDoc& doc) {
  CSiteParametersDlg dlg(parent);
  dlg.SetSite(doc.m_siteParameters);
  if (dlg.exec() != QDialog::Accepted) return;
  // Starts from the stored site, so a field that ApplyTo does not set keeps its value.
  CSiteParameters site = doc.m_siteParameters;
  dlg.ApplyTo(site);
  ApplySiteEdit(doc, site);
}

void RunAcquisitionSetup(QWidget* parent, CCorvaneDoc& doc, bool calibrationMode, CLogFile* log) {
  auto ctx = ReadAcquisitionDialogContext(doc.m_filterList.GetFilterLabels(), calibrationMode);
  CAcquisitionSetupDlg dlg(ctx, log, parent);
  dlg.SetList(CAcquisitionList::CopyForModel(doc.m_acquisitionList, ctx.Model, log));
  if (dlg.exec() != QDialog::Accepted) return;
  // Compares against the document's list, which must therefore still be the old one here. Without
  // a removed label the && skips the question; any answer but IDYES, IDCANCEL included, drops the
  // edits.
  if (!RemovedLabels(doc.m_acquisitionList, dlg.GetList()).empty() &&
      platform::GetPrompt().Ask(
          "Schedule configuration may be affected by these changes. Do you wish to continue?",
          "Corvane", platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
    return;
  ApplyAcquisitionEdit(doc, dlg.GetList());
}

void RunScheduleSetup(QWidget* parent, CCorvaneDoc& doc, ScheduleKind kind, CLogFile* log) {
  const char* command = kind == ScheduleKind::Pre    ? "OnSettingsPreSchedule"
                        : kind == ScheduleKind::Post ? "OnSettingsPostSchedule"
                                                     : "OnSettingsSchedule";
  if (log) log->LogInfo("CMainFrame::%s() User editing schedule settings.", command);
  auto instrument = theInstrument.Get();
  // With no instrument the dialog still opens, using the Model and Type of value-initialized
  // settings.
  const auto settings = instrument ? instrument->GetInstrumentSettings() : _INSTRUMENT_SETTINGS{};
  CScheduleDlg dlg(doc.m_acquisitionList, settings.Model, settings.Type, log, parent);
  // The same kind must go to the load here and to ApplyScheduleEdit, or one queue's edits would
  // land in another.
  dlg.SetScheduleQueue(ProjectQueue(doc, kind), ProjectQueueMode(doc, kind));
  if (dlg.exec() != QDialog::Accepted) return;
  ApplyScheduleEdit(doc, kind, dlg.GetScheduleQueue(), dlg.GetScheduleMode());
}

void RunManualSetup(QWidget* parent, CCorvaneDoc& doc, bool continuous,
                    const APP_SETTINGS& settings, CLogFile* log) {
  MANUAL_DIALOG_CONTEXT ctx;
  ctx.Acquisition =
      ReadAcquisitionDialogContext(doc.m_filterList.GetFilterLabels(), settings.CalibrationMode);
  ctx.SphereLightSource = settings.LightSource == kLightSourceSphereOptics;
  ctx.VAMaxSteps = settings.VAMaxSteps;
  // Taken from the acquire settings even when the continuous ones are being edited.
  ctx.StoredAcquisitionNumber = doc.GetAcquireSettings().AcquisitionNumber;
  CManualAcquisitionDlg dlg(continuous ? doc.GetContinuousSettings() : doc.GetAcquireSettings(),
                            continuous, ctx, log, parent);
  if (dlg.exec() != QDialog::Accepted) return;
  ApplyManualSettingsEdit(doc, dlg.GetSettings());
}
