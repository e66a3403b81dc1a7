// Rigwell: the service engineer's program. It talks to the instrument's
// devices directly, shows their serial traffic, saves and resets the Omega
// controller's registers, searches the light sensor's threshold and updates
// the SmartMotor's program.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/KnownFolders.h"
#include "platform/Prompt.h"
#include "rigwell/dialogs/RigwellDlg.h"
#include "rigwell/smi/SmiHost.h"
#include "sim/SmiHostSim.h"
#include "ui/QtPrompt.h"

namespace {

const char kUsage[] =
    "Usage: rigwell [--simulated-smartmotor-library]\n"
    "\n"
    "  --simulated-smartmotor-library  the program updater works through the\n"
    "                                  simulated SmartMotor interface library\n"
    "                                  (there is no real one on this system); it\n"
    "                                  finds a motor on the chosen port and keeps\n"
    "                                  the program it is given\n";

}  // namespace

int main(int argc, char** argv) {
  if (platform::RefuseToStartWithoutHome("rigwell")) return 1;
  bool simulatedLibrary = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulated-smartmotor-library") == 0) {
      simulatedLibrary = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "rigwell: unknown argument \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }
  QApplication app(argc, argv);
  // Qt has taken the user's locale for the C library as well; the
  // controllers' replies and commands and the settings files keep the
  // decimal point whatever the locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Rigwell");
  QObject promptContext;
  auto previous = platform::SetPrompt(std::make_shared<CQtPrompt>(&promptContext));
  if (simulatedLibrary) {
    auto state = std::make_shared<sim::SmiMotorState>();
    state->SetProbePort(true);
    smi::SetHostFactory(std::make_shared<sim::SmiHostSimFactory>(state));
  }
  int code = 0;
  {
    CRigwellDlg dlg;
    code = dlg.exec();
  }
  smi::SetHostFactory(nullptr);
  platform::SetPrompt(previous);
  return code;
}
