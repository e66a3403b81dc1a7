#include "appbase/util/GlobalFunctions.h"

#include <cstdio>

#include "Version.h"

std::string CGlobalFunctions::GetVersionInfoString(const void*, const std::string& key) {
  if (key == "FileVersion" || key == "ProductVersion") return CORVANE_VERSION_STRING;
  return std::string();
}

std::string CGlobalFunctions::FormatVersionString(const std::string& version) {
  int a, b, c, d;
  char tail;
  if (std::sscanf(version.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4)
    return std::string();
  char buf[64];
  if (d < 1)
    std::snprintf(buf, sizeof buf, "%d.%d.%d", a, b, c);
  else
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a, b, c, d);
  return buf;
}

std::string CGlobalFunctions::GetFileVersion() {
  static const std::string version =
      FormatVersionString(GetVersionInfoString(nullptr, "FileVersion"));
  return version;
}

std::string CGlobalFunctions::GetProductVersion() {
  static const std::string version =
      FormatVersionString(GetVersionInfoString(nullptr, "ProductVersion"));
  return version;
}

BOOL CGlobalFunctions::GetGpibDevices(CIntegratingSphere*, int,
                                      std::map<short, std::string>& devices) {
  devices.emplace(5, "HP Power Supply");
  devices.emplace(14, "Keithley Ammeter");
  return TRUE;
}
