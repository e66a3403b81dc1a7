/*
 * Turns an SDK result code into text for error lines by a linear search of two constant tables,
 * the second consulted only on request. A code found in neither still yields a text with its
 * number, so the result is never empty.
 */
#include "cameras/andor/AndorErrors.h"

#include "appbase/util/TextFormat.h"
#include "cameras/andor/AndorSdk.h"

namespace andor {

namespace {

struct CodeName {
  int code;
  const char* name;
};

// Searched for every caller, from the top, so the first entry with a matching code wins.
constexpr CodeName kNames[] = {
    {DRV_SUCCESS, "DRV_SUCCESS"},
    {DRV_VXDNOTINSTALLED, "DRV_VXDNOTINSTALLED"},
    {DRV_ERROR_FILELOAD, "DRV_ERROR_FILELOAD"},
    {DRV_ERROR_PAGELOCK, "DRV_ERROR_PAGELOCK"},
    {DRV_ERROR_ACK, "DRV_ERROR_ACK"},
    {DRV_ACQUISITION_ERRORS, "DRV_ACQUISITION_ERRORS"},
    {DRV_ACQ_BUFFER, "DRV_ACQ_BUFFER"},
    {DRV_KINETIC_TIME_NOT_MET, "DRV_KINETIC_TIME_NOT_MET"},
    {DRV_ACCUM_TIME_NOT_MET, "DRV_ACCUM_TIME_NOT_MET"},
    {DRV_SPOOLERROR, "DRV_SPOOLERROR"},
    {DRV_TEMP_OFF, "DRV_TEMP_OFF"},
    {DRV_TEMP_STABILIZED, "DRV_TEMP_STABILIZED"},
    {DRV_TEMP_NOT_REACHED, "DRV_TEMP_NOT_REACHED"},
    {DRV_GENERAL_ERRORS, "DRV_GENERAL_ERRORS"},
    {DRV_FLEXERROR, "DRV_FLEXERROR"},
    {DRV_P1INVALID, "DRV_P1INVALID"},
    {DRV_P2INVALID, "DRV_P2INVALID"},
    {DRV_P3INVALID, "DRV_P3INVALID"},
    {DRV_P4INVALID, "DRV_P4INVALID"},
    {DRV_INIERROR, "DRV_INIERROR"},
    {DRV_COFERROR, "DRV_COFERROR"},
    {DRV_ACQUIRING, "DRV_ACQUIRING"},
    {DRV_IDLE, "DRV_IDLE"},
    {DRV_TEMPCYCLE, "DRV_TEMPCYCLE"},
    {DRV_NOT_INITIALIZED, "DRV_NOT_INITIALIZED"},
    {DRV_P5INVALID, "DRV_P5INVALID"},
    {DRV_P6INVALID, "DRV_P6INVALID"},
    {DRV_INVALID_FILTER, "DRV_INVALID_FILTER"},
    {DRV_USBERROR, "DRV_USBERROR"},
};

// Kept apart because a caller that passes false for withIxonCodes gets the numbered fallback for
// these codes, not their names.
constexpr CodeName kIxonNames[] = {
    {DRV_ERROR_NOCAMERA, "DRV_ERROR_NOCAMERA"},
    {DRV_NOT_SUPPORTED, "DRV_NOT_SUPPORTED"},
    {DRV_NOT_AVAILABLE, "DRV_NOT_AVAILABLE"},
};

}  // namespace

std::string ResultCodeName(int code, bool withIxonCodes) {
  for (const auto& n : kNames)
    if (n.code == code) return n.name;
  if (withIxonCodes)
    for (const auto& n : kIxonNames)
      if (n.code == code) return n.name;
  // Keeps the number readable in the log: 7, if in no searched table, gives "Unknown error code
  // (7)."
  return text_format::Format("Unknown error code (%d).", code);
}

}  // namespace andor
