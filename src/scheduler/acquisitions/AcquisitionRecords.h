#pragma once
// What an acquisition carries and what the log keeps of a schedule run:
// the metadata of a camera acquisition, the header of a photometer data
// file, and the dump of the project settings at the start of a run.
#include <string>

#include "appbase/util/SystemTime.h"
#include "appbase/util/Types.h"
#include "scheduler/acquisitions/AcquisitionList.h"

class CAcquisitionList;
class CFilterList;
class CInstrumentBase;
class CLogFile;
class CScheduleQueue;
class CSiteParameters;
struct IMAGE_INFO;
struct PHOTOMETER_FILE_HEADER;

// The project and the instrument a run works with; any may be null.
struct RECORD_SOURCES {
  const CSiteParameters* site = nullptr;
  const CFilterList* filters = nullptr;
  CInstrumentBase* instrument = nullptr;
  CLogFile* log = nullptr;
};

// Fill the record for an acquisition started at `start` (UTC); the sun and
// moon are those of the moment of the call. When the acquisition's filter
// is not in the filter list the record says so (position 0, or -1 in the
// header, with no description) and the call answers FALSE with an error
// line, so the caller can refuse the acquisition.
BOOL FillImageInfo(IMAGE_INFO* info, ACQUISITION acquisition, BOOL dark, const SYSTEMTIME* start,
                   const RECORD_SOURCES& sources);
BOOL FillPhotometerFileHeader(PHOTOMETER_FILE_HEADER* header, ACQUISITION acquisition, BOOL dark,
                              const SYSTEMTIME* start, const RECORD_SOURCES& sources);

// What the settings dump lists.
struct SETTINGS_DUMP {
  int model = 0;
  int numberOfFilters = 0;  // positions of the instrument
  int cameraType = 0;       // of the instrument's camera
  double defaultFoV = -1.0;
  std::string imageRootPath;
  BOOL png = FALSE, tiff = FALSE, fits = FALSE;
  const CSiteParameters* site = nullptr;
  const CFilterList* filters = nullptr;
  const CAcquisitionList* acquisitions = nullptr;
  // Pre-schedule, schedule, post-schedule with their modes (0
  // synchronized, 1 free run).
  const CScheduleQueue* queues[3] = {nullptr, nullptr, nullptr};
  int modes[3] = {1, 1, 1};

  // The model, positions, camera type and default field of view.
  void TakeInstrument(CInstrumentBase* instrument);
};

// One information line, then the settings as raw text blocks.
void DumpSettingsToLog(const SETTINGS_DUMP& dump, CLogFile& log);
