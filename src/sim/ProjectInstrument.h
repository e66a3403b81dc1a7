#pragma once
// The simulated instrument that a project file describes: its model, its
// devices and their COM numbers, read through the instrument's own loading
// of the project's "InstrumentSettings".
#include <string>

#include "sim/InstrumentSim.h"

namespace sim {

// Fills `options` for the project at `path`. False, with `why`, when the file
// cannot be read or describes no instrument the simulator can present;
// `options` are then left as they were.
bool InstrumentSimOptionsForProject(const std::string& path, InstrumentSimOptions& options,
                                    std::string& why);

}  // namespace sim
