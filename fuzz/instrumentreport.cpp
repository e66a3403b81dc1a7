// An imager's instrument report text ("key=value" lines) as the schedule
// reads it, with every look-up of the indices it gives; the first byte
// chooses the separator.
#include "FuzzSupport.h"
#include "scheduler/schedule/HaldenInstrumentReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CHaldenInstrumentReport report;
  const char* separators[] = {"=", ":", " = ", "\t"};
  report.SetSeparator(separators[data[0] % 4]);
  report.Parse(fuzz::Text(data + 1, size - 1));
  report.IsValid();
  report.HasFilters();
  report.IsMotorValid();
  report.GetMotor();
  report.IsTempControllerValid();
  report.GetTempController();
  report.IsCameraValid();
  report.GetCameraType();
  report.IsShutterValid();
  report.GetShutter();
  report.GetValue("nof");
  return 0;
}
