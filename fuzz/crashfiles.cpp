// The list of files the crash reporter collects, as the reporter reads it,
// written again and read back.
#include "app/crash/CrashFiles.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const crash::CrashFileList list = crash::ParseCrashFileList(fuzz::Text(data, size));
  crash::ParseCrashFileList(crash::FormatCrashFileList(list));
  return 0;
}
