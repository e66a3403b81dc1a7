#pragma once
// Fault commands for a running simulated instrument, one line each, as a
// person types them into the simulator's control pipe or a test sends them:
//
//   FAULT [COUNT|always] [COMn] [at=N] [COMMAND]
//
// FAULT is none, silent, garbage, damage, late or partial (the switches of
// PtyPeer); it spoils the next COUNT replies (default 1, "always" until
// changed) of the serial device on COMn (default every serial device),
// only replies to commands that begin with COMMAND when one is given.
// "damage" flips the bits 0x2E of the reply's byte N (default 0): with the
// Kestle board, "damage at=2 P(" turns the move reply "!P:3" into
// "\x0fP:3" (its acknowledgement is the first line). "none" clears the
// fault and the command filter.
#include <string>

namespace sim {

class InstrumentSim;

// Applies one command line; `said` tells what was done or why not.
bool ApplyFaultCommand(InstrumentSim& instrument, const std::string& line, std::string& said);

}  // namespace sim
