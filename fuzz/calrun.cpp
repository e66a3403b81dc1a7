// A calibration run file (".calcfg") as a calibration start reads it: its
// keys, the configuration lines and every message the reading gives.
#include "FuzzSupport.h"
#include "photometry/calibration/CalConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CCalConfigFile file;
  if (!file.Open(fuzz::WriteInput("run.calcfg", data, size))) return 0;
  _CALIBRATION_RUN_INFO info;
  std::vector<std::string> messages;
  file.Parse(info, &messages);
  file.Parse(info, nullptr);
  return 0;
}
