// The settings store's file as found on disk: loaded, read and exported.
// (Writing goes through the atomic file write, which syncs to disk: too
// slow to run for every input.)
#include "platform/Settings.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Settings settings(fuzz::WriteInput("settings.xml", data, size));
  for (const char* section : {"Settings", "Serial Ports", "Filterwheel Timeouts"}) {
    for (const std::string& key : settings.Keys(section)) {
      settings.GetInt(section, key, 0);
      settings.GetString(section, key, "");
    }
  }
  settings.GetInt("Settings", "LogLevel", 3);
  settings.HasValue("Serial Ports", "COM1");
  settings.ExportXml();
  return 0;
}
