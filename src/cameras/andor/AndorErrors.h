#pragma once
// Names of the Andor library's result codes, as the drivers write them into
// the log.
#include <string>

namespace andor {

// The name of a result code ("DRV_P1INVALID"), or "Unknown error code (%d)."
// for a code the table lacks. The iXon driver's table also names
// DRV_ERROR_NOCAMERA, DRV_NOT_SUPPORTED and DRV_NOT_AVAILABLE.
std::string ResultCodeName(int code, bool withIxonCodes);

}  // namespace andor
