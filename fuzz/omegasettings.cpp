// The service tool's Omega settings file: read into a register map, each
// entry checked for writing, and the values written out and read again.
#include <map>

#include "FuzzSupport.h"
#include "rigwell/OmegaSettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OmegaRegisterMap map;
  ParseOmegaSettings(fuzz::Text(data, size), map);
  std::map<int, int> values;
  for (const auto& [reg, entry] : map) {
    IsRegisterWritable(entry);
    RegisterValueText(entry);
    values[reg] = entry.nValue;
  }
  OmegaRegisterMap again;
  ParseOmegaSettings(FormatOmegaSettingsFile(values), again);
  return 0;
}
