#pragma once
// The instrument and attenuator searches of the auto-detection dialogs,
// without widgets. A search runs on the caller's thread (the dialog's
// worker) and reports through a progress sink whose calls only post: the
// worker never waits for the user interface. The stop event is the one
// signal from the interface; every wait of the search includes it.
#include <memory>
#include <string>
#include <vector>

#include "hardware/instrument/InstrumentSettings.h"

class CLogFile;
namespace platform {
class Event;
}

class CAutoDetectProgress {
 public:
  virtual ~CAutoDetectProgress() = default;
  // Text for the progress box, with "\r\n" after it when `lineBreak`.
  virtual void AppendText(const std::string& text, bool lineBreak) = 0;
  // A message box for the operator (no icon); shown without being waited for.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetProgress(int /*position*/) {}
  // The search ended without being stopped: "Done" may be pressed.
  virtual void SearchEnded() = 0;
};

struct AUTO_DETECT_RESULT {
  _INSTRUMENT_SETTINGS settings;
  _INSTRUMENT_INFO report;
  bool found = false;
  // Which of the peers' lines the search found (their COM settings are in
  // `settings` only then).
  bool tempControllerFound = false;
  bool zoomLensFound = false;
};

// The record of a fresh search: the defaults, with the supports-report flag
// clear, and an empty report (texts empty, indices zero).
AUTO_DETECT_RESULT NewAutoDetectResult();

// The record the settings dialog goes on with after a search that found an
// instrument: what the search found, and from the record being edited what
// no search finds (set-points, operating mode, the zoom lens controller's
// tuning, calibration file and field of view, and the lines of peers it did
// not find), so that a tuned instrument keeps its tuning.
_INSTRUMENT_SETTINGS TakeDetectedSettings(const _INSTRUMENT_SETTINGS& edited,
                                          const AUTO_DETECT_RESULT& detected);

// The probe settings: 9600 baud, 8 data bits, no parity, one stop bit.
_COM_SETTINGS ProbeSettings(int port, int baud = 9600);

// The report as the progress box shows it: form A for a wheel, form B for a
// shutter controller (texts after "Done.\r\n").
std::string WheelReportText(const _INSTRUMENT_INFO& report);
std::string ShutterReportText(const _INSTRUMENT_INFO& report);
// Whether a wheel's report is to be rejected.
bool IsWheelReportInvalid(const _INSTRUMENT_INFO& report);

// Looks for the instrument on the ports, in their order.
void SearchInstrument(const std::vector<int>& ports, std::shared_ptr<CLogFile> log,
                      platform::Event& stop, CAutoDetectProgress& sink, AUTO_DETECT_RESULT& result);

// Looks for the variable attenuator; true and its settings when it answered
// with its own version reply.
bool SearchAttenuator(const std::vector<int>& ports, std::shared_ptr<CLogFile> log,
                      platform::Event& stop, CAutoDetectProgress& sink, _COM_SETTINGS& found);
