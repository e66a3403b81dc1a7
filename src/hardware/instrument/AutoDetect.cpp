/*
 * Searches the given COM ports for an instrument: filter wheels first, then shutter boxes if
 * nothing was found, and at last a zoom lens controller if the report names a Pellor-VF. The steps
 * share a SearchContext with the stop event, the progress sink and the log, and write what they
 * learn into one AUTO_DETECT_RESULT. The function for a wheel port answers an Outcome that tells
 * the port loop how to go on. NewAutoDetectResult prepares the result before a search, and
 * TakeDetectedSettings merges it with the edited settings afterwards. SearchAttenuator is a
 * separate search with a progress bar.
 */
#include "hardware/instrument/AutoDetect.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "hardware/devices/Athena16TempController.h"
#include "hardware/devices/OmegaTempController.h"
#include "hardware/devices/ShutterControllers.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/devices/ZoomLensController.h"
#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "platform/Clock.h"
#include "platform/Event.h"

namespace {

using text_format::Format;

// Turns one of the index-to-key lookups into a plain string, empty when the lookup fails, so that
// a report with an unknown code can still be printed.
std::string KeyOf(bool (*toKey)(int, std::string&), int index) {
  std::string key;
  return toKey(index, key) ? key : std::string();
}

std::string ModelName(int index) {
  std::string name;
  return InstrumentModelIndexToName(index, name) ? name : std::string();
}

// Finds the key from the type by trying the table backwards: each row gives a key, the key gives a
// type, and the first row with the wanted type wins. The row number is not the camera type. A type
// found in none of the rows gives an empty string.
std::string CameraKey(int cameraType) {
  for (int row = 0; row < 10; ++row) {
    std::string key;
    int type = -1;
    if (CameraTypeIndexToKey(row, key) && CameraTypeKeyToType(key, type) && type == cameraType)
      return key;
  }
  return {};
}

constexpr const char* kWhere = "CAutoDetectInstrumentDlg::AutoDetectThread() ";

// What every step of a search shares: the stop check, the progress text
// (only while not stopped) and the log.
class SearchContext {
 public:
  // The stop event and the sink are held by reference and must outlive the context. The log is
  // shared and may be null, in which case nothing is logged.
  SearchContext(std::shared_ptr<CLogFile> log, platform::Event& stop, CAutoDetectProgress& sink)
      : m_log(std::move(log)), m_stop(stop), m_sink(sink) {}
  bool Stopped() const { return m_stop.IsSet(); }
  void Append(const std::string& text, bool lineBreak) {
    if (!Stopped()) m_sink.AppendText(text, lineBreak);
  }
  // Unlike Append, this does not look at the stop event.
  void Message(const std::string& text) { m_sink.ShowMessage(text); }
  void Info(const std::string& text) {
    // The text is passed as an argument of "%s", so a percent sign in it, for example from a
    // device's report, is not taken for a format.
    if (m_log) m_log->LogInfo("%s", text.c_str());
  }
  void Error(const std::string& text) {
    if (m_log) m_log->LogError("%s", text.c_str());
  }
  void Warning(const std::string& text) {
    if (m_log) m_log->LogWarning("%s", text.c_str());
  }
  void Ended() {
    // The sink is told of the end only by a search that reaches its last step without being
    // stopped.
    if (!Stopped()) m_sink.SearchEnded();
  }
  CAutoDetectProgress& Sink() { return m_sink; }
  const std::shared_ptr<CLogFile>& Log() const { return m_log; }
  platform::Event& StopEvent() { return m_stop; }

 private:
  std::shared_ptr<CLogFile> m_log;
  platform::Event& m_stop;
  CAutoDetectProgress& m_sink;
};

// The device objects a search probes with live on the heap: each port
// gets objects of its own, never the memory of the last port's, whose locks
// a thread checker would take for the same ones.
template <class Device, class... Args>
std::unique_ptr<Device> Probe(Args&&... args) {
  return std::make_unique<Device>(std::forward<Args>(args)...);
}

void Pause(int ms) {
  platform::GetClock().Sleep(std::chrono::milliseconds(ms));
}

// NextPort goes on with the following port. StageDone ends the wheel stage but lets the later
// steps of the search run. WorkerEnds leaves the whole search at once, without the later steps and
// without SearchEnded.
enum class Outcome { NextPort, StageDone, WorkerEnds };

// A wheel that answered its report: its temperature controller and, for the
// Pellor-VF, its zoom lens controller on the other ports.
Outcome SearchWheelPeers(SearchContext& ctx, const std::vector<int>& ports, int p,
                         CSmartMotor& motor, AUTO_DETECT_RESULT& r) {
  _INSTRUMENT_SETTINGS& s = r.settings;
  auto wheel = Probe<CFilterWheel>(ctx.Log());
  // The settings already hold what the wheel reported, including its kind of temperature
  // controller, and the wheel needs them before it is asked to test a port.
  wheel->SetInstrumentSettings(s);
  ctx.Append("Searching for a temperature controller ...", true);
  ctx.Info(std::string(kWhere) + "Searching for a temperature controller ...");
  for (int t : ports) {
    // Port p is the wheel's own and is held by the motor.
    if (t == p) continue;
    if (ctx.Stopped()) {
      // Each way out through a stop closes the motor first, since the caller returns without
      // touching it again.
      motor.CloseDevice();
      return Outcome::WorkerEnds;
    }
    ctx.Append(Format("\tCOM%d: ", t), false);
    if (!wheel->TestTempControllerCOMSettings(ProbeSettings(t))) {
      ctx.Append("No Device.", true);
      ctx.Info(Format("%sCOM%d: No temperature controller found.", kWhere, t));
      continue;
    }
    ctx.Append("Found a device!", true);
    ctx.Info(Format("%sCOM%d: Found a temperature controller!", kWhere, t));
    s.TempControllerCOMSettings = ProbeSettings(t);
    r.tempControllerFound = true;
    // For this model the instrument counts as found only when the zoom lens controller answers
    // too; for the others the temperature controller is enough.
    if (s.Model == MODEL_PELLOR_VF) {
      ctx.Append("Searching for a zoom lens controller ...", true);
      ctx.Info(std::string(kWhere) + "Searching for a zoom lens controller ...");
      for (int z : ports) {
        // Both ports already in use are left out. With ports 1, 3, 5 and 7, the wheel on 3 and the
        // temperature controller on 5, only 1 and 7 are tried.
        if (z == p || z == t) continue;
        if (ctx.Stopped()) {
          motor.CloseDevice();
          return Outcome::WorkerEnds;
        }
        ctx.Append(Format("\tCOM%d: ", z), false);
        if (Probe<CZoomLensController>(ctx.Log())->TestCOMSettings(ProbeSettings(z))) {
          ctx.Append("Found a device!", true);
          ctx.Info(Format("%sCOM%d: Found a zoom lens controller!", kWhere, z));
          s.ZLCSettings.COMSettings = ProbeSettings(z);
          r.zoomLensFound = true;
          r.found = true;
          break;
        }
        ctx.Append("No Device.", true);
        ctx.Info(Format("%sCOM%d: No zoom lens controller found.", kWhere, z));
      }
    } else {
      r.found = true;
    }
    // The first temperature controller that answers ends the loop, whatever the search for the
    // zoom lens gave.
    break;
  }
  if (r.found) {
    ctx.Append("A multi-filter instrument has been successfully detected.", true);
    return Outcome::StageDone;
  }
  ctx.Message(
      "A multi-filter instrument was detected but the temperature controller is not responding. "
      "Please check all connections and try again.");
  motor.CloseDevice();
  return Outcome::NextPort;
}

// A legacy wheel: the Omega, then the Athena controller on the other ports.
Outcome SearchLegacyPeers(SearchContext& ctx, const std::vector<int>& ports, int p,
                          CSmartMotor& motor, AUTO_DETECT_RESULT& r) {
  _INSTRUMENT_SETTINGS& s = r.settings;
  ctx.Append("Done.\r\nLegacy multi-filter instrument detected!", true);
  // A legacy wheel has no report to read, so its settings are fixed values. TempController starts
  // as TC_NONE and changes only when a controller answers below.
  s.Model = MODEL_HALDEN;
  s.Type = TYPE_MULTI;
  s.FilterWheelVersion = FW_LEGACY;
  s.ShutterControllerVersion = SC_NONE;
  s.NumberOfFilters = 6;
  s.Shutter = 1;
  s.Motor = 3;
  s.ProcessingIntelligence = 3;
  s.SupportsReport = 0;
  s.FirmwareVersion = "legacy";
  s.TempController = TC_NONE;
  // One row for each kind of controller, with its texts and the code to store. The rows are worked
  // through in order, so all the ports are asked for an Omega before the first is asked for an
  // Athena.
  struct Kind {
    const char* search;
    const char* found;
    const char* none;
    bool lineAfterNone;
    int controller;
  } kinds[] = {{"Searching for an Omega temperature controller ...",
                "Found an Omega temperature controller!", "No Omega temperature controller found.",
                false, TC_CNI32},
               {"Searching for an Athena temperature controller ...",
                "Found an Athena temperature controller!",
                "No Athena temperature controller found.", true, TC_ATHENA16}};
  bool answered = false;
  for (const Kind& kind : kinds) {
    ctx.Append(kind.search, true);
    ctx.Info(std::string(kWhere) + kind.search);
    for (int t : ports) {
      if (t == p) continue;
      if (ctx.Stopped()) {
        motor.CloseDevice();
        return Outcome::WorkerEnds;
      }
      ctx.Append(Format("\tCOM%d: ", t), false);
      // Each kind has its own device class; a further row in the table would need a branch here,
      // as everything but TC_CNI32 is tested as an Athena.
      const bool ok =
          kind.controller == TC_CNI32
              ? Probe<COmegaTempController>(ctx.Log())->TestCOMSettings(ProbeSettings(t))
              : Probe<CAthena16TempController>(ctx.Log())->TestCOMSettings(ProbeSettings(t));
      if (ok) {
        ctx.Append("Found a device!", true);
        ctx.Info(Format("%sCOM%d: %s", kWhere, t, kind.found));
        s.TempControllerCOMSettings = ProbeSettings(t);
        r.tempControllerFound = true;
        s.TempController = kind.controller;
        answered = true;
        break;
      }
      ctx.Append("No Device.", kind.lineAfterNone);
      ctx.Info(Format("%sCOM%d: %s", kWhere, t, kind.none));
    }
    // A controller that answered in the first pass makes the second unnecessary.
    if (answered) break;
  }
  if (answered) {
    ctx.Append("A legacy multi-filter instrument has been successfully detected.", true);
    ctx.Info(std::string(kWhere) +
             "A legacy multi-filter instrument has been successfully detected.");
  } else {
    ctx.Message(
        "A legacy multi-filter instrument was detected but the temperature controller is not "
        "responding. If you are expecting there to be a temperature controller, please check all "
        "connections and try again.");
    ctx.Warning(std::string(kWhere) +
                "A legacy multi-filter instrument was detected but the temperature controller is "
                "not responding.");
  }
  // The controller is optional on a legacy wheel: the wheel itself was found.
  r.found = true;
  return Outcome::StageDone;
}

// Stage 1 on one port.
Outcome ProbeWheelPort(SearchContext& ctx, const std::vector<int>& ports, int p,
                       AUTO_DETECT_RESULT& r) {
  // Tries the smart motor first and the Kestle wheel only when no motor answers. A motor that
  // answers is opened and reset, and its report then decides between the legacy search, a rejected
  // report, a finished detection and the search for the temperature controller.
  _INSTRUMENT_SETTINGS& s = r.settings;
  ctx.Append(Format("\tCOM%d: ", p), false);
  // The reset thread's events outlive the motor, which joins it.
  auto done = Probe<platform::Event>(), failed = Probe<platform::Event>();
  auto motorOwner = Probe<CSmartMotor>(ctx.Log());
  CSmartMotor& motor = *motorOwner;
  motor.SetCOMSettings(ProbeSettings(p));
  auto kestleOwner = Probe<CKestleFilterwheel>(ctx.Log());
  CKestleFilterwheel& kestle = *kestleOwner;
  kestle.SetInstrumentCOMSettings(ProbeSettings(p));
  if (!motor.Detect()) {
    if (kestle.ConnectQuiet(true)) {
      ctx.Append("Found a kestle imager.", true);
      ctx.Info(Format("COM%d: Found a kestle imager.", p));
      KESTLE_IDENTIFICATION id;
      // A connection alone is not enough: the result is marked as found only when the wheel also
      // identifies itself.
      if (kestle.IdentifyWheel(id)) {
        ctx.Append(Format("\t\tSerial Number = %s\r\n\t\tVersion = %s\r\n", id.serialNumber.c_str(),
                          id.version.c_str()),
                   false);
        r.found = true;
        ctx.Append("A Kestle imager has been successfully detected.", true);
        s.Model = MODEL_KESTLE;
        s.Type = TYPE_MULTI;
        s.FilterWheelVersion = FW_KESTLE;
        s.ShutterControllerVersion = SC_NONE;
        s.NumberOfFilters = 6;
        s.Shutter = 0;
        s.Motor = 0;
        s.ProcessingIntelligence = 1;
        s.SupportsReport = 0;
        s.FirmwareVersion = "kestle";
        s.TempController = TC_VELMAR;
        // The wheel and its temperature controller are reached through the same port, so no other
        // port is searched for the controller.
        s.InstrumentCOMSettings = ProbeSettings(p);
        s.TempControllerCOMSettings = ProbeSettings(p);
        r.tempControllerFound = true;
        r.report.Camera = CAMERA_QIMAGING;
      }
      // The port is released whether or not the wheel identified itself. After a success r.found
      // keeps the single-filter stage from running.
      kestle.Disconnect();
      return Outcome::NextPort;
    }
    ctx.Append("No Device.", true);
    ctx.Info(Format("COM%d: No filterwheel found.", p));
    motor.CloseDevice();
    return Outcome::NextPort;
  }

  ctx.Append("Found a Device!\r\nConnecting to device ... ", false);
  ctx.Info(Format("COM%d:  Found a Filterwheel!", p));
  s.InstrumentCOMSettings = ProbeSettings(p);
  Pause(250);
  ctx.Info(std::string(kWhere) + "Connecting to filterwheel.");
  if (!motor.OpenDevice()) return Outcome::NextPort;
  ctx.Append("Done.\r\nResetting device (this may take up to 30s) ... ", false);
  ctx.Info(std::string(kWhere) + "Resetting filterwheel (this may take up to 30s).");
  // The reset thread gets its own copy of the report, so r.report is not written to while the
  // thread runs and keeps its old values if the reset fails or is stopped.
  auto report = std::make_shared<_INSTRUMENT_INFO>(r.report);
  motor.StartResetThread(done.get(), failed.get(), report);
  // The answer is the position in the list: 0 for the stop, 1 for a finished reset, 2 for a failed
  // one. The wait has no time limit, so it ends only when one of the three events is set.
  const int which =
      platform::WaitAny({&ctx.StopEvent(), done.get(), failed.get()}, platform::Event::kInfinite);
  if (which == 0) {
    motor.CloseDevice();
    return Outcome::WorkerEnds;
  }
  // A failed reset ends the whole search instead of moving on to the next port.
  if (which == 2) {
    motor.CloseDevice();
    ctx.Message("There was an error resetting the filter wheel.");
    ctx.Error(std::string(kWhere) + "There was an error resetting the filterwheel.");
    return Outcome::WorkerEnds;
  }
  if (which == 1) ctx.Info(std::string(kWhere) + "Filterwheel has been reset.");
  // The thread is joined before its report is read, so the copy below cannot overlap with a write.
  motor.JoinResetThread();
  r.report = *report;
  const _INSTRUMENT_INFO& rep = r.report;
  ctx.Info(Format("%sDevice detected as a %s device.", kWhere,
                  rep.SupportsReport ? "NON-LEGACY" : "LEGACY"));
  // Without report support the fields below would have nothing to take over, so the legacy path
  // fills the settings itself.
  if (!rep.SupportsReport) return SearchLegacyPeers(ctx, ports, p, motor, r);

  const std::string text = WheelReportText(rep);
  // The report is shown before it is checked, because the error text further down refers the user
  // to the information above it.
  ctx.Append(text, false);
  ctx.Info(std::string(kWhere) + "Parsing instrument report ... " + text);
  s.FilterSize = rep.FilterSize;
  s.FirmwareVersion = rep.FirmwareVersion;
  s.Model = rep.Model;
  s.Motor = rep.Motor;
  s.ProcessingIntelligence = rep.ProcessingIntelligence;
  s.Shutter = rep.Shutter;
  s.TempController = rep.TempController;
  s.NumberOfFilters = rep.NumberOfFilters;
  // These four values follow from having reached this point with a wheel that reports; the report
  // does not supply them.
  s.Type = TYPE_MULTI;
  s.SupportsReport = 1;
  s.FilterWheelVersion = FW_STANDARD;
  s.ShutterControllerVersion = SC_NONE;
  // This only logs the model; IsWheelReportInvalid refuses the same values right after.
  if (rep.Model > MODEL_ORRIN)
    ctx.Error(std::string(kWhere) + "No case for current instrument type.");
  if (IsWheelReportInvalid(rep)) {
    ctx.Append("**ERRORS DETECTED IN INSTRUMENT REPORT**", true);
    ctx.Append(
        "Please contact Velmar Verizireda for technical support and provide the information "
        "above.",
        true);
    ctx.Error(std::string(kWhere) + "Instrument report contains errors!");
    ctx.Error(
        Format("%sErrors detected in instrument report.\nnFilters = %d\ndeviceType = "
               "%d\nmotorType = %d\ntempType = %d\ncameraType = %d\nshutterType = %d",
               kWhere, rep.NumberOfFilters, rep.Model, rep.Motor, rep.TempController, rep.Camera,
               rep.Shutter));
    // A faulty report ends the search for good: the remaining ports and the single-filter stage
    // are not tried.
    motor.CloseDevice();
    return Outcome::WorkerEnds;
  }
  // A wheel that reports no temperature controller is complete by itself, so the other ports need
  // not be searched.
  if (rep.TempController == TC_NONE) {
    r.found = true;
    ctx.Append("A multi-filter instrument has been successfully detected.", true);
    return Outcome::StageDone;
  }
  return SearchWheelPeers(ctx, ports, p, motor, r);
}

// Stage 2 on one port; true when an instrument was found.
bool ProbeShutterPort(SearchContext& ctx, int port, AUTO_DETECT_RESULT& r) {
  // The box must pass the port test and then open; failing either answers false and the caller
  // goes on with the next port. Once it is open it counts as found, with or without a report.
  _INSTRUMENT_SETTINGS& s = r.settings;
  ctx.Append(Format("\tCOM%d: ", port), false);
  auto boxOwner = Probe<CShutterBoxDevice>(ctx.Log());
  CShutterBoxDevice& box = *boxOwner;
  box.SetCOMSettings(ProbeSettings(port));
  if (!box.TestCOMSettings(ProbeSettings(port))) {
    ctx.Append("No Device.", true);
    return false;
  }
  s.InstrumentCOMSettings = ProbeSettings(port);
  ctx.Append("Found an instrument!\r\nConnecting to instrument ... ", false);
  ctx.Info(Format("%sCOM%d: Found a shutterbox!", kWhere, port));
  Pause(100);
  if (!box.OpenDevice()) return false;
  ctx.Append("Done.\r\nGetting instrument report ... ", false);
  // The box fills a copy, so a failed request leaves r.report unchanged.
  _INSTRUMENT_INFO report = r.report;
  if (box.GetInstrumentReport(report)) {
    r.report = report;
    ctx.Append(ShutterReportText(report), false);
    s.FilterSize = report.FilterSize;
    s.FirmwareVersion = report.FirmwareVersion;
    s.Motor = report.Motor;
    s.ProcessingIntelligence = report.ProcessingIntelligence;
    s.Shutter = report.Shutter;
    s.TempController = report.TempController;
    s.NumberOfFilters = report.NumberOfFilters;
    // Only the settings get the replacement model; r.report keeps MODEL_UNKNOWN.
    s.Model = report.Model == MODEL_UNKNOWN ? MODEL_HALDEN : report.Model;
    s.Type = TYPE_SINGLE;
    s.SupportsReport = 1;
    // Shutter code 1 selects SC_SHUTTERBOX26 and code 3 SC_SHUTTERBOX30. Another code leaves the
    // version as it was.
    if (report.Shutter == 1) s.ShutterControllerVersion = SC_SHUTTERBOX26;
    if (report.Shutter == 3) s.ShutterControllerVersion = SC_SHUTTERBOX30;
    s.FilterWheelVersion = FW_NONE;
    r.found = true;
    ctx.Append("A single-filter instrument has been successfully detected.", true);
  } else {
    // A box that passed the test but gives no report is taken for a legacy one, and fixed values
    // stand in for the report.
    ctx.Append("Done.\r\nLegacy single-filter instrument detected!", true);
    s.Type = TYPE_SINGLE;
    s.FilterWheelVersion = FW_NONE;
    s.SupportsReport = 0;
    s.ShutterControllerVersion = SC_SHUTTERBOX;
    s.TempController = TC_NONE;
    s.Model = MODEL_HALDEN;
    r.found = true;
  }
  box.CloseDevice();
  return r.found;
}

}  // namespace

AUTO_DETECT_RESULT NewAutoDetectResult() {
  // The reset thread and the shutter box both start from copies of this report, so the codes set
  // here are the values they begin with.
  AUTO_DETECT_RESULT r;
  r.report.Shutter = 0;
  r.report.Motor = 0;
  r.report.ProcessingIntelligence = 0;
  r.report.TempController = 0;
  r.report.Camera = 0;
  return r;
}

_INSTRUMENT_SETTINGS TakeDetectedSettings(const _INSTRUMENT_SETTINGS& edited,
                                          const AUTO_DETECT_RESULT& detected) {
  // Starts from the detected settings and puts back what a search cannot learn: the temperature
  // mode, the setpoints and the zoom lens settings apart from the port.
  _INSTRUMENT_SETTINGS s = detected.settings;
  // The stored flag is the report's: only the wheel motor's reset sets it.
  s.SupportsReport = detected.report.SupportsReport;
  s.TemperatureMode = edited.TemperatureMode;
  s.TempSetpoint1 = edited.TempSetpoint1;
  s.TempSetpoint2 = edited.TempSetpoint2;
  // If no controller answered, the port the user had entered survives; if one did, the detected
  // port stays.
  if (!detected.tempControllerFound) s.TempControllerCOMSettings = edited.TempControllerCOMSettings;
  // The edited zoom lens settings are taken whole first and only their COM settings are replaced
  // after that. In the other order the detected port would be overwritten.
  s.ZLCSettings = edited.ZLCSettings;
  if (detected.zoomLensFound) s.ZLCSettings.COMSettings = detected.settings.ZLCSettings.COMSettings;
  return s;
}

// Sets the port and the speed only; the other fields keep the defaults of _COM_SETTINGS.
_COM_SETTINGS ProbeSettings(int port, int baud) {
  _COM_SETTINGS s;
  s.port = port;
  s.baud = baud;
  return s;
}

std::string WheelReportText(const _INSTRUMENT_INFO& r) {
  // The arguments must follow the order of the placeholders. The temporary strings live until the
  // end of the whole expression, so their c_str() pointers hold while Format runs. A code without
  // a key leaves its line empty after the colon.
  return Format(
      "Done.\r\nInstrument report:\r\n\tFirmware Version: %s\r\n\tNumber of Filters: "
      "%d\r\n\tFilter Size: %s\r\n\tInstrument Model: %s\r\n\tCamera Type: %s\r\n\tMotor Type: "
      "%s\r\n\tShutter Type: %s\r\n\tTemperature Controller Type: %s\r\n\tPrc Type: %s\r\n",
      r.FirmwareVersion.c_str(), r.NumberOfFilters, r.FilterSize.c_str(),
      KeyOf(InstrumentModelIndexToKey, r.Model).c_str(), CameraKey(r.Camera).c_str(),
      KeyOf(MotorIndexToKey, r.Motor).c_str(), KeyOf(ShutterIndexToKey, r.Shutter).c_str(),
      KeyOf(TempControllerIndexToKey, r.TempController).c_str(),
      KeyOf(ProcessingIntelligenceIndexToKey, r.ProcessingIntelligence).c_str());
}

std::string ShutterReportText(const _INSTRUMENT_INFO& r) {
  // Differs from the wheel's text in that the model comes first and is given by name instead of by
  // key.
  return Format(
      "Done.\r\nInstrument report:\r\n\tInstrument Model: %s\r\n\tFirmware Version: "
      "%s\r\n\tNumber of Filters: %d\r\n\tFilter Size: %s\r\n\tCamera Type: %s\r\n\tMotor Type: "
      "%s\r\n\tShutter Type: %s\r\n\tTemperature Controller Type: %s\r\n\tPrc Type: %s\r\n",
      ModelName(r.Model).c_str(), r.FirmwareVersion.c_str(), r.NumberOfFilters,
      r.FilterSize.c_str(), CameraKey(r.Camera).c_str(), KeyOf(MotorIndexToKey, r.Motor).c_str(),
      KeyOf(ShutterIndexToKey, r.Shutter).c_str(),
      KeyOf(TempControllerIndexToKey, r.TempController).c_str(),
      KeyOf(ProcessingIntelligenceIndexToKey, r.ProcessingIntelligence).c_str());
}

bool IsWheelReportInvalid(const _INSTRUMENT_INFO& r) {
  if (r.Model == MODEL_UNKNOWN || r.Model > MODEL_ORRIN || r.Model < 0) return true;
  // A wheel needs at least one filter, and a negative code means that the field is not usable.
  // Zero is accepted for the codes.
  if (r.NumberOfFilters < 1 || r.Motor < 0 || r.TempController < 0 || r.Shutter < 0) return true;
  // The camera counts only for these models: a Camera of -1 makes a MODEL_HALDEN report invalid
  // but does not matter for a MODEL_PELLOR_VF.
  const bool camera = r.Model == MODEL_HALDEN || r.Model == MODEL_KESTLE || r.Model == MODEL_ORRIN;
  return camera && r.Camera < 0;
}

void SearchInstrument(const std::vector<int>& ports, std::shared_ptr<CLogFile> log,
                      platform::Event& stop, CAutoDetectProgress& sink, AUTO_DETECT_RESULT& r) {
  SearchContext ctx(std::move(log), stop, sink);
  ctx.Append("Searching for multi-filter instruments ...", true);
  ctx.Info(std::string(kWhere) + "Searching for multi-filter instruments.");
  for (int p : ports) {
    // The stop is checked before each port, so a test already under way is finished first.
    if (ctx.Stopped()) return;
    const Outcome outcome = ProbeWheelPort(ctx, ports, p, r);
    if (outcome == Outcome::WorkerEnds) return;
    if (outcome == Outcome::StageDone) break;
  }
  // A shutter box is looked for only when the wheel stage found nothing, including when all its
  // ports answered NextPort.
  if (!r.found) {
    ctx.Append("Searching for single-filter instruments ...", true);
    ctx.Info(std::string(kWhere) + "Searching for single-filter instruments ...");
    for (int s : ports) {
      if (ctx.Stopped()) return;
      if (ProbeShutterPort(ctx, s, r)) break;
    }
  }
  // The test uses the model in the report, so it covers instruments from either stage. The
  // controller is asked at 38400 baud here, and an answer replaces a zoom lens port stored
  // earlier. No answer leaves r.found as it is.
  if (r.found && r.report.Model == MODEL_PELLOR_VF) {
    ctx.Append("Searching for zoom lens controllers...", true);
    ctx.Info(std::string(kWhere) + "Searching for zoom lens controllers...");
    for (int z : ports) {
      if (ctx.Stopped()) return;
      ctx.Append(Format("\tCOM%d: ", z), false);
      if (Probe<CZoomLensController>(ctx.Log())->TestCOMSettings(ProbeSettings(z, 38400))) {
        r.settings.ZLCSettings.COMSettings = ProbeSettings(z, 38400);
        r.zoomLensFound = true;
        ctx.Append("Found a Zoom Lens Controller!", true);
        ctx.Info(std::string(kWhere) + Format("COM%d: Found a Zoom Lens Controller!", z));
        break;
      }
      ctx.Append("No Device.", true);
    }
  }
  ctx.Ended();
}

bool SearchAttenuator(const std::vector<int>& ports, std::shared_ptr<CLogFile> log,
                      platform::Event& stop, CAutoDetectProgress& sink, _COM_SETTINGS& found) {
  // The log is copied and not moved, because the attenuator takes it on the next line.
  SearchContext ctx(log, stop, sink);
  CVariableAttenuator attenuator(log);
  ctx.Append("Searching for variable attenuator devices ...", true);
  // The step is rounded to the nearest whole percent, and an empty list is kept away from the
  // division. Three ports give 33, 66 and 99.
  const int step = ports.empty() ? 0 : static_cast<int>(100.0 / ports.size() + 0.5);
  int position = 0;
  sink.SetProgress(0);
  bool ok = false;
  for (int port : ports) {
    if (ctx.Stopped()) return false;
    ctx.Append(Format("\tCOM%d: ", port), false);
    // Rounding up can pass the end, hence the limit: eight ports give a step of 13, and the last
    // would reach 104.
    position = std::min(100, position + step);
    sink.SetProgress(position);
    const _COM_SETTINGS probe = ProbeSettings(port, 19200);
    if (attenuator.TestCOMSettings(probe)) {
      ctx.Append("Found a Device!", true);
      // The caller's settings are written only on a hit; a stopped or fruitless search leaves them
      // unchanged.
      found = probe;
      ok = true;
      break;
    }
    ctx.Append("No device.", true);
  }
  // Fills the bar after an early hit as well as after rounding that ended below 100.
  sink.SetProgress(100);
  ctx.Append(ok ? "A variable attenuator has been successfully detected."
                : "No variable attenuators were detected. Check connections and try again.",
             true);
  ctx.Ended();
  return ok;
}
