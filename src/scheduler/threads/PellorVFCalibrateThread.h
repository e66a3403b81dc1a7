#pragma once
// Mode 6, a calibration run of a photometer (Pellor-VF or Pellor) on the
// integrating-sphere bench: the calibration start's records in order, each
// setting the attenuator, the lamp, the filter and the zoom lens, then
// counting its gates into one ".crvdat" file named from the record's parts.
// A run of photometer-response records ("_ppu") reads the sphere's ammeter
// fully open into a cross-reference file and writes one line per lit record
// into a master response table, both named after the run file.
#include <string>

#include "scheduler/threads/ImagerModeThread.h"

struct _CRVCAL_PELLORVF_PHOTOMETER_STRUCT;

// The data file's name of a record (without folder and extension); `date`
// is the run's "%Y%m%d".
std::string PhotometerCalibrationFileName(const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record,
                                          const std::string& date);

class CPellorVFCalibrateThread : public CImagerModeThread {
 public:
  static constexpr const char* kClassName = "CPellorVFCalibrateThread";
  CPellorVFCalibrateThread(CScheduler& owner, SchedulerEventPtr abort);
  ~CPellorVFCalibrateThread() override;

  BOOL StartThread() override;
  BOOL EndThread() override { return CScheduleThreadBase::EndThread(); }

 private:
  struct Run;
  enum class Outcome { Next, Error, Stopped };
  void ScheduleThread() override;
  Outcome RunRecord(Run& run, size_t n);
  // Opens a response run: the full-open reading, the cross-reference file,
  // the full close and the master response file.
  Outcome OpenResponseRun(Run& run, const _CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record,
                          double wavelength);
  // The closing steps of every ending but the stopped one.
  void Close(Run& run);
  // A line straight into the application log, with the mode's own prefix.
  void LogDirect(bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// Registers mode 6.
void RegisterPellorVFCalibrateThread();
