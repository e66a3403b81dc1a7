#include "platform/ProcessSignals.h"

#include <signal.h>

namespace platform {

void LetWritesFailAtFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform
