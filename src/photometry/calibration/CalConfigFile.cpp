#include "photometry/calibration/CalConfigFile.h"

#include <strings.h>

#include "appbase/util/PathUtil.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalibrationPaths.h"

namespace {

void Add(std::vector<std::string>* messages, const std::string& text) {
  if (messages) messages->push_back(text);
}

std::string NotFound(const char* key) {
  return std::string("Key \"") + key + "\" not found.";
}

// A configuration line names a file with both a title and an extension.
bool IsConfigurationName(const std::string& line) {
  const std::string native = calibration_paths::NativePath(line);
  return !GetPathTitle(native).empty() && !GetPathExtension(native).empty();
}

}  // namespace

BOOL CCalConfigFile::Parse(_CALIBRATION_RUN_INFO& info, std::vector<std::string>* messages) {
  if (messages) messages->clear();
  info.CalFiles.clear();
  CalKeyMap keys;
  for (const auto& line : Lines()) {
    std::string key, value;
    if (SplitKeyValue(line, key, value))
      keys.emplace(key, value);
    else if (IsConfigurationName(line))
      info.CalFiles.push_back(line);
  }

  bool ok = true;
  auto find = [&](const char* key, std::string& value) {
    auto it = keys.find(key);
    if (it == keys.end()) return false;
    value = it->second;
    return true;
  };
  std::string value;
  if (find("root", value)) {
    info.Root = value;
  } else {
    Add(messages, NotFound("root"));
    ok = false;
  }
  if (find("absout_subdir", value)) {
    info.AbsOutSubdir = value;
  } else {
    Add(messages, NotFound("absout_subdir"));
    ok = false;
  }
  if (!find("powerdown_postcalib", value)) {
    Add(messages, NotFound("powerdown_postcalib"));
    info.PowerdownPostCalib = FALSE;
  } else if (strcasecmp(value.c_str(), "true") == 0) {
    info.PowerdownPostCalib = TRUE;
  } else if (strcasecmp(value.c_str(), "false") == 0) {
    info.PowerdownPostCalib = FALSE;
  } else {
    Add(messages, "Invalid powerdown_postcalib parameter! (\"" + value + "\")");
    ok = false;
  }
  int model = MODEL_UNKNOWN;
  if (!find("device_type", value)) {
    Add(messages, NotFound("device_type"));
    info.DeviceType = MODEL_HALDEN;
  } else if (InstrumentModelNameToIndex(value, model)) {
    // An empty name is model 0: the start refuses it where it makes the records.
    info.DeviceType = model;
  } else {
    Add(messages, "Invalid device_type parameter (\"" + value + "\")");
    ok = false;
  }
  return ok ? TRUE : FALSE;
}
