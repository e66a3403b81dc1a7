#pragma once
// Mode 1, a calibration run of a camera instrument on the integrating-sphere
// bench: the calibration start's records in order, each setting the
// attenuator, the lamp, the camera's readout and cooling and the filter,
// then capturing its frames into files named from the record's parts; an
// absolute record ("_abs") brackets its capture with sphere radiance
// readings written into "<Name>.out".
#include <string>

#include "scheduler/threads/ImagerModeThread.h"

struct _CRVCAL_HALDEN_STRUCT;

// The collection time of a record in milliseconds: the readout of its
// frames at ReadoutSpeed kHz plus their exposures. A binning below 1 counts
// as 1 and a readout speed below 1 adds no readout time.
double CalibrationCollectionMs(const _CRVCAL_HALDEN_STRUCT& record, int pixels);
// "<prefix> %.1f days.\n" (or hours, minutes, seconds) for `ms`.
std::string FormatCollectionTime(const char* prefix, double ms);
// The camera's output template of a record (the frame number left as a
// "%0Nf" placeholder); `date` is the run's "%Y%m%d".
std::string CalibrationFileTemplate(const _CRVCAL_HALDEN_STRUCT& record, const std::string& date);
// The ".out" summary of an absolute record, lines ending in CR LF.
std::string RadianceSummaryText(double start, double end, double full);
// Its file name: the record's name, cleaned as image names are, and ".out".
std::string RadianceSummaryFileName(const _CRVCAL_HALDEN_STRUCT& record);

class CHaldenCalibrateThread : public CImagerModeThread {
 public:
  static constexpr const char* kClassName = "CHaldenCalibrateThread";
  CHaldenCalibrateThread(CScheduler& owner, SchedulerEventPtr abort);
  ~CHaldenCalibrateThread() override;

  BOOL EndThread() override { return CScheduleThreadBase::EndThread(); }

 private:
  struct Run;
  enum class Outcome { Next, Error, Quiet };
  void ScheduleThread() override;
  Outcome RunRecord(Run& run, size_t n);
  // The camera's readout and cooling for the record; false takes the error
  // ending.
  bool ApplyCameraSettings(Run& run, const _CRVCAL_HALDEN_STRUCT& record);
  // Writes the record's ".out"; false (logged) when it could not.
  bool WriteSummary(Run& run, const _CRVCAL_HALDEN_STRUCT& record, double wavelength);
};

// Registers mode 1.
void RegisterHaldenCalibrateThread();
