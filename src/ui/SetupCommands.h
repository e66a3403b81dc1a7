#pragma once
// The main window's setup commands: each runs its dialog on the project
// and applies the result after OK (ProjectEdits). Cancel changes nothing.
#include "app/project/ProjectEdits.h"

class CLogFile;
class QWidget;
struct APP_SETTINGS;

void RunSiteSetup(QWidget* parent, CCorvaneDoc& doc);
// When labels disappear the operator confirms first; declining discards
// the edits.
void RunAcquisitionSetup(QWidget* parent, CCorvaneDoc& doc, bool calibrationMode, CLogFile* log);
void RunScheduleSetup(QWidget* parent, CCorvaneDoc& doc, ScheduleKind kind, CLogFile* log);
void RunManualSetup(QWidget* parent, CCorvaneDoc& doc, bool continuous,
                    const APP_SETTINGS& settings, CLogFile* log);
