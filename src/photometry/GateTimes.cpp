#include "photometry/GateTimes.h"

#include <strings.h>

bool GateIndexFromText(const std::string& text, int& index) {
  for (int i = 2; i < static_cast<int>(kGateTimeTexts.size()); ++i)
    if (strcasecmp(text.c_str(), kGateTimeTexts[i]) == 0) {
      index = i;
      return true;
    }
  return false;
}
