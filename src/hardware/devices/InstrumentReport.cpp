#include "hardware/devices/InstrumentReport.h"

#include "app/log/LogFile.h"
#include "hardware/devices/DeviceText.h"
#include "hardware/instrument/InstrumentNames.h"

void ResetInstrumentReport(_INSTRUMENT_INFO& report) {
  report = _INSTRUMENT_INFO{};  // its defaults are the unknown state
}

void ApplyInstrumentReportItem(const char* className, const std::string& key,
                               const std::string& value, _INSTRUMENT_INFO& report, CLogFile* log) {
  const std::string safe = LogSafeText(value);
  int index = 0;
  if (key == "ver") {
    report.FirmwareVersion = value;
  } else if (key == "dev") {
    if (InstrumentModelKeyToIndex(value, index))
      report.Model = index;
    else if (log)
      log->LogError("%s::ProcessString() Invalid device type detected. (dev = %s", className,
                    safe.c_str());
  } else if (key == "nof") {
    int n = 0;
    report.NumberOfFilters = ParseLeadingInt(value, n) ? n : 0;
  } else if (key == "fsz") {
    report.FilterSize = value;
  } else if (key == "sht") {
    if (ShutterKeyToIndex(value, index))
      report.Shutter = index;
    else if (log)
      log->LogError("%s::ProcessString() Invalid shutter type detected. (sht = %s)", className,
                    safe.c_str());
  } else if (key == "mot") {
    if (MotorKeyToIndex(value, index))
      report.Motor = index;
    else if (log)
      log->LogError("%s::ProcessString() Invalid motor type detected. (mot = %s)", className,
                    safe.c_str());
  } else if (key == "prc") {
    if (ProcessingIntelligenceKeyToIndex(value, index))
      report.ProcessingIntelligence = index;
    else if (log)
      log->LogError("%s::ProcessString() Invalid processing intelligence type detected. (prc = %s)",
                    className, safe.c_str());
  } else if (key == "tct") {
    std::string v = value.rfind("CNI32", 0) == 0 ? std::string("CNI32") : value;
    if (TempControllerKeyToIndex(v, index))
      report.TempController = index;
    else if (log)
      log->LogError("%s::ProcessString() Invalid temperature controller type detected. (tct = %s)",
                    className, safe.c_str());
  } else if (key == "cam") {
    int type = 0;
    if (CameraTypeKeyToType(value, type))
      report.Camera = type;
    else if (log)
      log->LogError("%s::ProcessString() Invalid camera type detected. (cam = %s)", className,
                    safe.c_str());
  }
}
