// The Kestle board's replies: bytes as the port delivers them to the
// wheel's line handling (controller errors "!E2:" taken out, every other
// line queued as a reply), and the reply forms the wheel reads: the
// identification, the error codes, positions and numbers.
#include <cstdio>
#include "FuzzSupport.h"

#include "hardware/devices/DeviceText.h"
#include "hardware/instrument/KestleFilterwheel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CKestleFilterwheel wheel(nullptr);
  for (size_t i = 0; i < size; ++i) wheel.OnRxChar(static_cast<char>(data[i]));
  wheel.OnRxChar('\r');
  for (const std::string& line : fuzz::Fields(fuzz::Text(data, size))) {
    KESTLE_IDENTIFICATION id;
    kestle::ParseIdentification(line, id);
    wheel.ParseIdentificationString(line, id);
    int code = 0;
    if (kestle::ParseErrorCode(line, code)) kestle::ErrorName(code);
    wheel.ParseTempControllerError(line);
    int value = 0;
    ParseWholeInt(line, value);
    if (line.size() > 3) ParseLeadingInt(std::string_view(line).substr(3), value);
    double number = 0.0;
    if (std::sscanf(line.c_str(), "%lf", &number) == 1) kestle::FormatSetpoint(number);
  }
  return 0;
}
