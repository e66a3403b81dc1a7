/*
 * Turns an acquisition and the present state of site, filter list and instrument into records, and
 * writes the project settings to the log as text. FillImageInfo and FillPhotometerFileHeader share
 * the helpers above them, which give a fixed value when the instrument or the filter list is null,
 * so a record is filled as far as its sources go. They answer FALSE in two cases: a null record,
 * or a filter name that is not in the list. DumpSettingsToLog works from a SETTINGS_DUMP, which
 * TakeInstrument fills in part, and goes through it section by section without changing it.
 */
#include "scheduler/acquisitions/AcquisitionRecords.h"

#include "appbase/log/LogFile.h"
#include "appbase/util/NumberText.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraVendor.h"
#include "hardware/filters/FilterList.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/GateTimes.h"
#include "photometry/counter/PhotometerData.h"
#include "scheduler/ephemeris/Ephemeris.h"
#include "scheduler/schedule/ScheduleQueue.h"
#include "scheduler/schedule/SiteParameters.h"

namespace {

constexpr const char kDegree[] = "\xC2\xB0";
// Below absolute zero in Celsius and Fahrenheit alike, so it cannot be mistaken for a measured
// temperature.
constexpr double kNoFilterTemperature = -9999.0;

using number_text::FormatFixed;

struct Sky {
  double sun = 0.0, moon = 0.0, phase = 0.0;
};

// Sun and moon now, both for the same second.
Sky SkyNow(const CSiteParameters* site) {
  CEphemeris e(site);
  SYSTEMTIME t = GetUtcSystemTime();
  Sky s;
  s.sun = e.SunElevation(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  s.moon = e.MoonElevation(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, s.phase);
  return s;
}

// The state starts at 0 and the answer of the call is not looked at, so 0 is the result without an
// instrument and also when the call writes nothing.
int LightSensor(CInstrumentBase* instrument) {
  int state = 0;
  if (instrument) instrument->GetLightSensorState(&state);
  return state;
}

double FilterTemperature(CInstrumentBase* instrument) {
  return instrument && instrument->HasTempController() ? instrument->GetLastTemperature()
                                                       : kNoFilterTemperature;
}

// The filter's index in the list, -1 with an error line when it is not
// there.
int FilterIndex(const ACQUISITION& a, const RECORD_SOURCES& s, const char* caller) {
  // A null filter list counts as "not found", so callers can use s.filters without a check of
  // their own once the index is 0 or more.
  int index = s.filters ? s.filters->FindFilter(a.Filter) : -1;
  if (index < 0 && s.log)
    s.log->LogError("%s Filter \"%s\" of acquisition \"%s\" is not in the filter list.", caller,
                    a.Filter.c_str(), a.Label.c_str());
  return index;
}

}  // namespace

// Runs on past an unknown filter, so a record refused with FALSE for that reason still has its
// site, camera and sky values. FillPhotometerFileHeader does the same.
BOOL FillImageInfo(IMAGE_INFO* info, ACQUISITION a, BOOL dark, const SYSTEMTIME* start,
                   const RECORD_SOURCES& s) {
  if (!info) return FALSE;
  const CSiteParameters* site = s.site;
  info->SiteID = site ? site->GetSiteID() : "";
  info->Latitude = site ? site->GetLatitude() : 0.0;
  info->Longitude = site ? site->GetLongitude() : 0.0;
  info->FrameNumber = 0;
  if (start) info->StartTime = *start;
  int index = FilterIndex(a, s, "CScheduler::FillImageInfo()");
  // Positions count from 1 here: the filter at index 2 becomes position 3, and the -1 of an
  // unknown filter becomes 0.
  info->FilterPosition = index + 1;
  info->Wavelength = index >= 0 ? s.filters->GetFilterWavelength(index) : 0.0;
  // The label is the acquisition's own text, so it is kept even for a filter the list does not
  // have, unlike the wavelength and the description.
  info->FilterLabel = a.Filter;
  info->FilterDescription = index >= 0 ? s.filters->GetFilterDescription(index) : "";
  info->ExposureMs = a.Exposure;
  info->Binning = std::to_string(a.Binning) + "x" + std::to_string(a.Binning);
  info->CCDGain = a.CCDGain;
  // The camera dialog hands on -1 when EM gain cannot be set; the record shows that as 0.
  info->EMGain = a.EMGain == -1 ? 0 : a.EMGain;
  info->ShutterOpen = dark ? FALSE : TRUE;
  // Without a camera the readout fields and the bit depth keep what the record came with.
  auto camera = s.instrument ? s.instrument->GetCamera() : nullptr;
  if (camera) {
    int speedIndex = 0, portIndex = 0, bits = 0;
    camera->GetReadoutSpeed(info->ReadoutSpeed, speedIndex);
    camera->GetReadoutPort(info->ReadoutPort, portIndex);
    // A driver that answers false leaves BitDepth untouched; the starting 0 of bits is not
    // written.
    if (camera->GetCurrentBitDepth(bits)) info->BitDepth = bits;
  }
  info->LightSensor = LightSensor(s.instrument);
  info->FilterWheelTemperature = FilterTemperature(s.instrument);
  Sky sky = SkyNow(site);
  info->SunElevation = sky.sun;
  info->MoonElevation = sky.moon;
  info->MoonPhase = sky.phase;
  return index >= 0 ? TRUE : FALSE;
}

BOOL FillPhotometerFileHeader(PHOTOMETER_FILE_HEADER* header, ACQUISITION a, BOOL dark,
                              const SYSTEMTIME* start, const RECORD_SOURCES& s) {
  if (!header) return FALSE;
  const CSiteParameters* site = s.site;
  if (start) header->StartTime = *start;
  header->NumGates = static_cast<int>(a.NumGates);
  header->GateTime = a.GateTime;
  header->FoV = a.FoV;
  header->Shutter = dark ? 0 : 1;
  header->SiteID = site ? site->GetSiteID() : "";
  header->Latitude = site ? site->GetLatitude() : 0.0;
  header->Longitude = site ? site->GetLongitude() : 0.0;
  int index = FilterIndex(a, s, "CScheduler::FillPhotometerFileHeader()");
  // The list index goes in as it is, counted from 0, where FillImageInfo counts from 1: index 2
  // stays 2 and an unknown filter stays -1.
  header->FilterNumber = index;
  header->FilterWavelength = index >= 0 ? s.filters->GetFilterWavelength(index) : 0.0;
  // Taken from the list and not from the acquisition, so an unknown filter leaves the label empty
  // here.
  header->FilterLabel = index >= 0 ? s.filters->GetFilterLabel(index) : "";
  header->FilterDescription = index >= 0 ? s.filters->GetFilterDescription(index) : "";
  header->ImagerID = site ? site->GetImagerID() : "";
  header->LightSensor = LightSensor(s.instrument);
  header->FilterTemperature = FilterTemperature(s.instrument);
  Sky sky = SkyNow(site);
  header->SunElevation = sky.sun;
  header->MoonElevation = sky.moon;
  header->MoonPhase = sky.phase;
  return index >= 0 ? TRUE : FALSE;
}

// Copies plain values out of the instrument. A null instrument leaves the fields as they were,
// which for a new struct means model 0, no filter positions and a default field of view of -1.
void SETTINGS_DUMP::TakeInstrument(CInstrumentBase* instrument) {
  if (!instrument) return;
  _INSTRUMENT_SETTINGS settings = instrument->GetInstrumentSettings();
  model = settings.Model;
  numberOfFilters = settings.NumberOfFilters;
  defaultFoV = settings.ZLCSettings.DefaultFoV;
  cameraType = instrument->GetCameraType();
}

// Null pointers in the struct are replaced by default-built objects, so a section is still written
// when its source is absent. The text is gathered into strings first and written in larger pieces.
void DumpSettingsToLog(const SETTINGS_DUMP& d, CLogFile& log) {
  // Each block is written as it stands: a label holding "%" stays text.
  auto raw = [&](const std::string& text) { log.WriteRaw("%s", text.c_str()); };
  const bool imager = IsImagerModel(d.model), photometer = IsPhotometerModel(d.model);
  // For a model that is neither imager nor photometer this is logged once in the data section and
  // again for each acquisition; the dump goes on after it.
  auto noCase = [&] {
    log.LogError("CScheduler::DumpSettingsToLog() No case for current instrument type.");
  };

  log.LogInfo("Dump of Corvane Project Settings");
  raw("\n[Data Saving]\n");
  if (imager) {
    std::string formats;
    if (d.png) formats += "PNG,";
    if (d.tiff) formats += "TIFF,";
    if (d.fits) formats += "FITS,";
    // Drops the comma behind the last format: PNG and FITS give "PNG,FITS," and then "PNG,FITS".
    formats = formats.empty() ? "NONE" : formats.substr(0, formats.size() - 1);
    raw("\tImage Root Path:\t\"" + d.imageRootPath + "\"\n\tImage Formats:\t\t" + formats + "\n");
  } else if (photometer) {
    raw("\tData Root Path:\t\"" + d.imageRootPath + "\"\n");
  } else {
    noCase();
  }

  const CSiteParameters empty;
  const CSiteParameters& site = d.site ? *d.site : empty;
  raw("\n[Site Information]\n");
  raw("\tSite ID:\t\t" + site.GetSiteID() + "\n\tImager ID:\t\t" + site.GetImagerID() +
      "\n\tLatitude:\t\t" + FormatFixed(site.GetLatitude(), 2) + kDegree + "\n\tLongitude:\t\t" +
      FormatFixed(site.GetLongitude(), 2) + kDegree + "\n\tElevation:\t\t" +
      FormatFixed(site.GetElevation(), 2) + " ft\n\tPressure:\t\t" +
      FormatFixed(site.GetPressure(), 2) + " mb\n\tTemperature:\t" +
      FormatFixed(site.GetTemperature(), 2) + " " + kDegree + "C\n");

  raw("\n[Ephemerides Limits]\n");
  std::string limits =
      "\tMax Sun Dip:\t" + FormatFixed(site.GetMaxSolarElevation(), 1) + kDegree + "\n";
  if (site.GetIgnoreLunar())
    limits += "\tIgnore Moon:\tTRUE\n";
  else
    limits += "\tMax Moon Dip:\t" + FormatFixed(site.GetMaxLunarElevation(), 1) + kDegree +
              "\n\tMax Moon Phase:\t" + FormatFixed(site.GetMaxLunarPhase(), 1) + "%\n";
  raw(limits);

  raw("\n[Filter Configuration]\n");
  const CFilterList noFilters;
  const CFilterList& filters = d.filters ? *d.filters : noFilters;
  // Counts the instrument's positions, not the list's entries. With 8 positions and 5 listed
  // filters, numbers 6 to 8 read "Not Configured"; entries beyond the last position are not shown.
  for (int i = 0; i < d.numberOfFilters; ++i) {
    std::string head = "\t[Filter #" + std::to_string(i + 1) + "]\n";
    if (i < filters.GetCount())
      raw(head + "\t\tLabel:\t\t\t" + filters.GetFilterLabel(i) + "\n\t\tDescription:\t" +
          filters.GetFilterDescription(i) + "\n\t\tWavelength:\t\t" +
          FormatFixed(filters.GetFilterWavelength(i), 1) + " nm\n");
    else
      raw(head + "\t\tNot Configured\n");
  }

  raw("\n[Acquisition Configuration]\n");
  const CAcquisitionList noAcquisitions;
  const CAcquisitionList& list = d.acquisitions ? *d.acquisitions : noAcquisitions;
  for (int j = 0; j < list.GetCount(); ++j) {
    const ACQUISITION& a = list.GetAt(j);
    std::string block;
    if (imager) {
      block = "\t[Acquisition #" + std::to_string(j + 1) + "]\n\t\tLabel:\t\t\t" + a.Label +
              "\n\t\tFilter:\t\t\t" + a.Filter + "\n\t\tDark:\t\t\t" + list.GetDarkFrameText(j) +
              "\n\t\tExposure:\t\t" + std::to_string(a.Exposure) + " ms\n\t\t# Exposures:\t" +
              std::to_string(a.NumExposures) + "\n\t\tBinning:\t\t" + list.GetBinningText(j) +
              "\n\t\tCCD Gain:\t\t" + a.CCDGain + "\n";
    } else if (photometer) {
      // An acquisition without a field of view of its own (zero or negative) shows the
      // instrument's default: -1.0 with a default of 2.0 is printed as 2.0.
      double fov = a.FoV > 0 ? a.FoV : d.defaultFoV;
      block = "\t[Filter #" + std::to_string(j + 1) + "]\n\t\tLabel:\t\t\t" + a.Label +
              "\n\t\tFilter:\t" + a.Filter + "\n\t\tDark:\t\t\t\t" + list.GetDarkFrameText(j) +
              "\n\t\tGate Time:\t\t" + GateTimeText(a.GateTime) + "\n\t\t# of Gates:\t\t" +
              std::to_string(a.NumGates) + "\n\t\tFoV:\t\t\t" + FormatFixed(fov, 1) + kDegree +
              "\n";
    } else {
      noCase();
    }
    // The kinds that always have one; a camera that may have one is not asked here.
    if (CameraShowsEmGain(d.cameraType, false))
      block += "\t\tEM Gain:\t\t" + std::to_string(a.EMGain) + "\n";
    raw(block);
  }

  raw("\n[Schedule Configuration]\n");
  for (int q = 0; q < 3; ++q) {
    const CScheduleQueue noQueue;
    const CScheduleQueue& queue = d.queues[q] ? *d.queues[q] : noQueue;
    int mode = d.modes[q];
    std::string block = "\t[" + queue.GetName() + "]\n\t\tMode:\t\t" +
                        (mode == 1 ? "FREE-RUN" : "SYNCHRONIZED") + "\n\t\tSchedule:\t";
    // Synchronized entries carry their start time, as in "A[0] -> B[60]"; free-run entries are
    // listed as "A -> B". The arrow stands between entries and the newline follows the last one.
    if (mode == 0 || mode == 1) {
      if (mode == 0 && queue.GetCount() == 0) block += "(BLANK)\n";
      for (int i = 0; i < queue.GetCount(); ++i) {
        block += queue.GetAcquisition(i);
        if (mode == 0) block += "[" + std::to_string(queue.GetStartTime(i)) + "]";
        block += i + 1 < queue.GetCount() ? " -> " : "\n";
      }
    }
    // Every block ends its line, an empty one too, so that the next log
    // line starts on a line of its own.
    if (block.back() != '\n') block += '\n';
    raw(block);
  }
}
