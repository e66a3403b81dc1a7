/*
 * Applies finished edits to the project document by replacing its lists, queues and settings
 * whole. Where acquisition or filter labels vanish, the old and new lists are compared first, and
 * the dependent schedule items are removed while the document still holds the old acquisition
 * list. Only then does the edited list go in.
 */
#include "app/project/ProjectEdits.h"

#include <algorithm>

CScheduleQueue& ProjectQueue(CCorvaneDoc& doc, ScheduleKind kind) {
  switch (kind) {
    case ScheduleKind::Pre:
      return doc.m_preSchedule;
    case ScheduleKind::Post:
      return doc.m_postSchedule;
    default:
      return doc.m_schedule;
  }
}

int ProjectQueueMode(const CCorvaneDoc& doc, ScheduleKind kind) {
  const auto& s = doc.m_scheduleSettings;
  return kind == ScheduleKind::Pre    ? s.PreScheduleMode
         : kind == ScheduleKind::Post ? s.PostScheduleMode
                                      : s.ScheduleMode;
}

void ApplyScheduleEdit(CCorvaneDoc& doc, ScheduleKind kind, const CScheduleQueue& queue, int mode) {
  // A reference into the document, so the assignment replaces the project's own queue.
  CScheduleQueue& q = ProjectQueue(doc, kind);
  q = queue;
  auto& s = doc.m_scheduleSettings;
  switch (kind) {
    case ScheduleKind::Pre:
      // Set after the copy, so the queue keeps its fixed name whatever name the edited one
      // carried.
      q.SetName(kPreScheduleName);
      s.PreScheduleMode = mode;
      break;
    case ScheduleKind::Post:
      q.SetName(kPostScheduleName);
      s.PostScheduleMode = mode;
      break;
    default:
      q.SetName(kScheduleName);
      s.ScheduleMode = mode;
      doc.m_bScheduleSettingsValid = 1;
      break;
  }
  doc.SetModifiedFlag();
}

std::vector<std::string> RemovedLabels(const CAcquisitionList& before,
                                       const CAcquisitionList& after) {
  std::vector<std::string> gone;
  for (int i = 0; i < before.GetCount(); ++i) {
    const std::string label = before.GetLabel(i);
    // The second test lists a label once even if several old entries share it: A, A, B edited to B
    // gives just A.
    if (after.FindLabelIndex(label) < 0 && std::find(gone.begin(), gone.end(), label) == gone.end())
      gone.push_back(label);
  }
  return gone;
}

void ApplyAcquisitionEdit(CCorvaneDoc& doc, const CAcquisitionList& edited) {
  // Must come before the assignment below, since RemoveAcquisition is given the old list. Renaming
  // A to B takes A's items out of all three queues.
  for (const auto& label : RemovedLabels(doc.m_acquisitionList, edited))
    for (CScheduleQueue* q : {&doc.m_schedule, &doc.m_preSchedule, &doc.m_postSchedule})
      q->RemoveAcquisition(doc.m_acquisitionList, label);
  doc.m_acquisitionList = edited;
  doc.m_bAcquisitionsValid = 1;
  doc.SetModifiedFlag();
}

void ApplySiteEdit(CCorvaneDoc& doc, const CSiteParameters& site) {
  doc.m_siteParameters = site;
  doc.m_bSiteParametersValid = site.GetValidSettings() ? 1 : 0;
  doc.SetModifiedFlag();
}

std::vector<std::string> RemovedFilterLabels(const CFilterList& before, const CFilterList& after) {
  const std::vector<std::string> kept = after.GetFilterLabels();
  std::vector<std::string> gone;
  for (const std::string& label : before.GetFilterLabels())
    if (std::find(kept.begin(), kept.end(), label) == kept.end() &&
        std::find(gone.begin(), gone.end(), label) == gone.end())
      gone.push_back(label);
  return gone;
}

void ApplyFilterEdit(CCorvaneDoc& doc, const CFilterList& edited) {
  for (const auto& label : RemovedFilterLabels(doc.m_filterList, edited)) {
    for (CScheduleQueue* q : {&doc.m_preSchedule, &doc.m_schedule, &doc.m_postSchedule})
      q->RemoveFilter(doc.m_acquisitionList, label);
    // Follows the queues, because RemoveFilter is handed this list and would otherwise get it
    // without the filter's acquisitions.
    doc.m_acquisitionList.RemoveByFilter(label);
  }
  doc.m_filterList = edited;
  doc.m_bFiltersValid = 1;
}

void ApplyManualSettingsEdit(CCorvaneDoc& doc, CManualSettings settings) {
  // The project's output switches override what the caller passed; settings is a by-value copy, so
  // the caller's object stays as it was.
  settings.SavePNG = doc.m_dataOutputSettings.EnablePNG ? TRUE : FALSE;
  settings.SaveTIFF = doc.m_dataOutputSettings.EnableTIFF ? TRUE : FALSE;
  if (settings.Kind == 1)
    doc.SetContinuousSettings(settings);
  else
    doc.SetAcquireSettings(settings);
  doc.SetModifiedFlag();
}
