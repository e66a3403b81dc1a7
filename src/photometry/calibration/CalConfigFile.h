#pragma once
// The calibration run file (".calcfg"): the root folder, the output
// sub-folder, the power-down choice and the instrument model of a
// calibration run, and the configuration files it runs, one per line.
#include <string>
#include <vector>

#include "photometry/calibration/CalTextFile.h"
#include "photometry/calibration/CalibrationStruct.h"

class CCalConfigFile : public CCalTextFile {
 public:
  // Fills the record from the open file. Problems are appended to
  // `messages` (which is emptied first; may be null). TRUE when nothing
  // failed; the messages may hold notes even then.
  BOOL Parse(_CALIBRATION_RUN_INFO& info, std::vector<std::string>* messages);
};
