#pragma once
// What the main window's setup commands change in the project after their
// dialogs end with OK: the site, the acquisitions (and the schedule items
// of acquisitions that went), a schedule queue with its mode, and the
// manual acquisition settings. Each marks the project modified.
#include <string>
#include <vector>

#include "app/project/CorvaneDoc.h"

// Which of the three queues a schedule command edits.
enum class ScheduleKind { Main, Pre, Post };

CScheduleQueue& ProjectQueue(CCorvaneDoc& doc, ScheduleKind kind);
int ProjectQueueMode(const CCorvaneDoc& doc, ScheduleKind kind);
void ApplyScheduleEdit(CCorvaneDoc& doc, ScheduleKind kind, const CScheduleQueue& queue, int mode);

// Labels of `before` that `after` no longer has (an edited label counts as
// gone): their schedule items go with them.
std::vector<std::string> RemovedLabels(const CAcquisitionList& before,
                                       const CAcquisitionList& after);
void ApplyAcquisitionEdit(CCorvaneDoc& doc, const CAcquisitionList& edited);

void ApplySiteEdit(CCorvaneDoc& doc, const CSiteParameters& site);

// Filter labels of `before` that `after` no longer has, compared exactly
// (an edited label counts as gone).
std::vector<std::string> RemovedFilterLabels(const CFilterList& before, const CFilterList& after);
// Removes, for each vanished filter in order, the schedule items that use it
// (pre-schedule, schedule, post-schedule) and then its acquisitions, and
// installs the edited list. Does not mark the project modified.
void ApplyFilterEdit(CCorvaneDoc& doc, const CFilterList& edited);

// The manual settings of their kind, with the project's PNG and TIFF
// output switches copied in.
void ApplyManualSettingsEdit(CCorvaneDoc& doc, CManualSettings settings);
