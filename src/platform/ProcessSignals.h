#pragma once
// How the program's process takes signals that the system sends for a
// fault of a write rather than of the program.

namespace platform {

// A write beyond the file-size limit (ulimit -f) fails with EFBIG, as a
// write to a full disk fails, instead of ending the process with SIGXFSZ.
void LetWritesFailAtFileSizeLimit();

}  // namespace platform
