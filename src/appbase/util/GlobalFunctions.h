#pragma once
// The program's version texts and the calibration bench's GPIB devices.
#include <map>
#include <string>

#include "appbase/util/Types.h"

class CIntegratingSphere;

class CGlobalFunctions {
 public:
  // The value of `key` ("FileVersion", "ProductVersion") of the program's
  // version; empty for any other key. The module argument is kept for
  // callers; only the program's own version exists.
  static std::string GetVersionInfoString(const void* module, const std::string& key);
  // "a.b.c" when d < 1, else "a.b.c.d"; empty for a text that is not four
  // dot-separated numbers.
  static std::string FormatVersionString(const std::string& version);
  static std::string GetFileVersion();
  static std::string GetProductVersion();
  // Adds the bench's fixed devices; an address already listed keeps its name.
  static BOOL GetGpibDevices(CIntegratingSphere* rig, int unused,
                             std::map<short, std::string>& devices);
};
