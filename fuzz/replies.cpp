// The reply parsers of every serial device, over reply lines as the port
// delivers them (one per input line): the filter wheel's motor and its
// instrument report, the shutter controllers, the Omega and Athena
// temperature controllers, the zoom-lens controller and the attenuator.
#include "FuzzSupport.h"
#include "hardware/devices/AthenaProtocol.h"
#include "hardware/devices/DeviceText.h"
#include "hardware/devices/OmegaProtocol.h"
#include "hardware/devices/ShutterControllers.h"
#include "hardware/devices/SmartMotorProtocol.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/devices/ZoomLensController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _INSTRUMENT_INFO report = UnknownReport();
  _ZLC_SYSTEM_VALUES zoom;
  int memchkLine = 0;
  for (const std::string& line : fuzz::Fields(fuzz::Text(data, size))) {
    int i = 0;
    unsigned u = 0;
    double d = 0;
    std::string key, value;
    for (const char* tag : {"", "LIGHT:", "FILT:", "SHTR:"}) ScanTaggedNumber(line, tag, i);
    if (SplitReportLine(line, key, value)) StoreReportItem(report, key, value);
    TimeoutsForFilterCount(report.NumberOfFilters);
    if (line.size() >= 2)
      shutter::ParseStateReply(static_cast<unsigned char>(line[0]),
                               static_cast<unsigned char>(line[1]), i);
    shutter::ParseThresholdReply(line, i);
    shutter::ParseLightMeasurementReply(line, i);
    ParseOmegaHex(line, u);
    DecodeSetpointWord(u);
    EncodeSetpointWord(DecodeSetpointWord(u), u, u);
    ParseOmegaReading(line, d);
    ParseBusFormatReply(line, u);
    ParseAthenaRegisterReply(line, "R", i);
    ParseAthenaSetpointReply(line, d);
    AthenaSetpointCommand(d);
    ParseAthenaVersionReply(line, value);
    ParseAthenaHex(line, i);
    if (zlc::ParseMemChkLine(line, memchkLine % 2 == 0, memchkLine, zoom)) memchkLine = 0;
    zlc::ParseFirmwareVersion(line, value);
    attenuator::ParseVersionReply(line, i);
    LogSafeText(line);
    SplitKeyValue(line, key, value, true);
    SplitKeyValue(line, key, value, false);
    TrimText(line);
    ParseLeadingInt(line, i);
    ParseWholeInt(line, i);
  }
  return 0;
}
