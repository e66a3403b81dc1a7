// corvane-instrument-sim: presents one whole simulated instrument on
// pseudo-terminals, so that Corvane can be run without hardware.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"
#include "platform/Settings.h"
#include "sim/FaultControl.h"
#include "sim/InstrumentSim.h"
#include "sim/ProjectInstrument.h"

namespace {

const char kUsage[] =
    "Usage: corvane-instrument-sim --model MODEL [options]\n"
    "\n"
    "Presents one simulated instrument on pseudo-terminals and maps its serial\n"
    "ports into Corvane's settings store (section \"Serial Ports\"), so that a\n"
    "project whose instrument uses those COM numbers connects to it. Runs until\n"
    "stopped (Ctrl+C or SIGTERM), then removes its COM entries again (an entry a\n"
    "number had before is put back).\n"
    "\n"
    "Models:\n"
    "  filterwheel  filter-wheel imager: SmartMotor wheel on COMn, Omega CNi32\n"
    "               temperature controller on COMn+1\n"
    "  kestle       Kestle imager: wheel and temperature controller on COMn\n"
    "  shutterbox   single-position imager: shutter controller on COMn\n"
    "  zoomlens     Pellor-VF photometer's zoom lens controller on COMn\n"
    "  attenuator   calibration bench's variable attenuator on COMn\n"
    "  tovrin       sun shield, first model (set-point controller, SP1 drives the\n"
    "               shield) on COMn\n"
    "  tovrin2      sun shield, second model (Tovrin v2) on COMn\n"
    "  pellor       filter photometer: SmartMotor wheel on COMn, Omega CNi32 on\n"
    "               COMn+1, photon-counting unit on an emulated USB bus\n"
    "  pellor-vf    Pellor-VF photometer: as pellor, and the zoom lens controller\n"
    "               on COMn+2\n"
    "\n"
    "  project      the instrument that the project of --project describes, or\n"
    "               else the project Corvane opens last (settings\n"
    "               \"LastProjectPath\"): its model and COM numbers; without\n"
    "               one, shutterbox from --com\n"
    "\n"
    "Options:\n"
    "  --model MODEL         the instrument to present (required)\n"
    "  --com N               first COM number to use (default 1)\n"
    "  --shutter VERSION     shutter controller: legacy, 2.6 or 3 (default 3)\n"
    "  --zoom KIND           zoom lens controller: silent (commands end with CR)\n"
    "                        or banner (announces \"ZLC TESBIT\", bare commands);\n"
    "                        default silent\n"
    "  --filters N           wheel positions (default 6)\n"
    "  --shield MODEL        also a sun shield, tovrin or tovrin2, on the COM number\n"
    "                        after the instrument's ports (not with a shield model)\n"
    "  --project FILE        also points Corvane at this project file (settings\n"
    "                        \"LastProjectPath\", with the start-up option to load it)\n"
    "  --ready-file FILE     writes FILE once the instrument is served: empty, or for\n"
    "                        a photometer UMOCKDEV_DIR=<bus folder>; Corvane reaches\n"
    "                        the counting unit when started with that variable and\n"
    "                        LD_PRELOAD=libumockdev-preload.so.0\n"
    "  --control FIFO        makes a named pipe FIFO and takes fault commands from\n"
    "                        it, one a line (echo \"damage at=2 P(\" > FIFO):\n"
    "                          FAULT [COUNT|always] [COMn] [at=N] [COMMAND]\n"
    "                        FAULT is none, silent, garbage, damage, late or\n"
    "                        partial; it spoils the next COUNT replies (default 1)\n"
    "                        of the device on COMn (default all), to commands that\n"
    "                        begin with COMMAND only when given; damage flips bits\n"
    "                        of the reply's byte N (default 0)\n"
    "  -h, --help            this text\n"
    "\n"
    "A photometer's counting unit is unplugged by SIGUSR1 and plugged back in by\n"
    "SIGUSR2 (kill -USR1 <pid>); it comes back as a new device on a new address.\n"
    "\n"
    "The settings store is $CORVANE_SETTINGS if set, else\n"
    "$XDG_CONFIG_HOME/Velmar Verizireda/Corvane/settings.xml, as for Corvane.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "corvane-instrument-sim: %s\n(--help explains the options)\n",
               message.c_str());
  return 2;
}

bool ParseNumber(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > 255) return false;
  value = static_cast<int>(v);
  return true;
}

// Reads fault commands from the named pipe until stopped. Opened for
// writing too, so the pipe never reads as ended between two writers.
void ServeControl(std::stop_token stop, const std::string& path, sim::InstrumentSim& instrument) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "corvane-instrument-sim: cannot open %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return;
  }
  std::string pending;
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      std::string said;
      const bool ok = sim::ApplyFaultCommand(instrument, line, said);
      std::printf("Fault control: %s%s\n", ok ? "" : "refused: ", said.c_str());
      std::fflush(stdout);
    }
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::RefuseToStartWithoutHome("corvane-instrument-sim")) return 1;
  sim::InstrumentSimOptions options;
  bool haveModel = false;
  std::string project;
  std::string readyFile;
  std::string controlPipe;
  bool fromProject = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--model") {
      const char* v = value("--model");
      fromProject = v && std::string(v) == "project";
      if (fromProject) {
        haveModel = true;
        continue;
      }
      if (!v || !sim::ParseInstrumentSimModel(v, options.model))
        return Fail("unknown model \"" + std::string(v ? v : "") + "\"");
      haveModel = true;
    } else if (arg == "--com") {
      const char* v = value("--com");
      if (!v || !ParseNumber(v, options.firstCom))
        return Fail("--com needs a number from 1 to 255");
    } else if (arg == "--filters") {
      const char* v = value("--filters");
      if (!v || !ParseNumber(v, options.filters)) return Fail("--filters needs a number");
    } else if (arg == "--shutter") {
      const char* v = value("--shutter");
      std::string s = v ? v : "";
      if (s == "legacy")
        options.shutter = sim::ShutterSim::Version::Legacy;
      else if (s == "2.6")
        options.shutter = sim::ShutterSim::Version::V26;
      else if (s == "3")
        options.shutter = sim::ShutterSim::Version::V3;
      else
        return Fail("--shutter takes legacy, 2.6 or 3");
    } else if (arg == "--shield") {
      const char* v = value("--shield");
      if (!v || !sim::ParseInstrumentSimShield(v, options.shield))
        return Fail("--shield takes tovrin or tovrin2");
    } else if (arg == "--zoom") {
      const char* v = value("--zoom");
      std::string s = v ? v : "";
      if (s == "silent")
        options.zoom = sim::ZoomLensSim::Kind::Silent;
      else if (s == "banner")
        options.zoom = sim::ZoomLensSim::Kind::Banner;
      else
        return Fail("--zoom takes silent or banner");
    } else if (arg == "--project") {
      const char* v = value("--project");
      if (!v || !*v) return Fail("--project needs a file");
      project = v;
    } else if (arg == "--control") {
      const char* v = value("--control");
      if (!v || !*v) return Fail("--control needs a file");
      controlPipe = v;
    } else if (arg == "--ready-file") {
      const char* v = value("--ready-file");
      if (!v || !*v) return Fail("--ready-file needs a file");
      readyFile = v;
    } else {
      return Fail("unknown argument \"" + arg + "\"");
    }
  }
  if (!haveModel) return Fail("--model is required");
  if (fromProject) {
    const std::string file = !project.empty() ? project
                                              : platform::Settings::Instance().GetString(
                                                    "Settings", "LastProjectPath", "");
    std::string why = "there is no last project";
    if (file.empty() || !sim::InstrumentSimOptionsForProject(file, options, why)) {
      // As without a project: the single-position imager.
      std::printf("No project's instrument to present (%s): a shutter-box imager instead.\n",
                  why.c_str());
      options.model = sim::InstrumentSimModel::ShutterBox;
    }
  }

  // The simulators' threads must not take the stop signals: the main thread
  // waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  sigset_t waited = stop;
  sigaddset(&waited, SIGUSR1);
  sigaddset(&waited, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &waited, nullptr);

  if (!project.empty()) {
    auto& settings = platform::Settings::Instance();
    if (!settings.WriteString("Settings", "LastProjectPath", project) ||
        !settings.WriteString("Settings", "StartupOption", "Load last loaded project"))
      return Fail("cannot write the settings store " + settings.Path().string());
  }
  try {
    sim::InstrumentSim instrument(options);
    std::printf("Simulated %s instrument; settings store %s\n",
                sim::InstrumentSimModelName(options.model),
                platform::Settings::Instance().Path().c_str());
    for (const auto& port : instrument.Ports()) {
      if (port.com > 0)
        std::printf("  COM%d  %-40s %s\n", port.com, port.role.c_str(), port.path.c_str());
      else
        std::printf("  USB   %-40s %s\n", port.role.c_str(), port.path.c_str());
    }
    const std::string bus = instrument.UsbBusDir();
    if (!bus.empty()) std::printf("  USB bus folder %s (UMOCKDEV_DIR)\n", bus.c_str());
    std::fflush(stdout);
    if (!readyFile.empty() &&
        !platform::WriteFileAtomically(readyFile, bus.empty() ? "" : "UMOCKDEV_DIR=" + bus + "\n"))
      return Fail("cannot write " + readyFile);
    std::jthread control;
    if (!controlPipe.empty()) {
      struct stat st {};
      if (mkfifo(controlPipe.c_str(), 0600) != 0 &&
          !(errno == EEXIST && stat(controlPipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)))
        return Fail("cannot make the named pipe " + controlPipe + ": " + std::strerror(errno));
      control = std::jthread(
          [&](std::stop_token token) { ServeControl(token, controlPipe, instrument); });
      std::printf("Fault commands: %s\n", controlPipe.c_str());
    }
    std::printf("Ready. Stop with Ctrl+C.\n");
    std::fflush(stdout);
    int signal = 0;
    for (;;) {
      sigwait(&waited, &signal);
      if (sigismember(&stop, signal)) break;
      const bool unplug = signal == SIGUSR1;
      const bool done = unplug ? instrument.UnplugCountingUnit() : instrument.ReplugCountingUnit();
      if (!done)
        std::printf("%s\n", !instrument.CountingUnit()
                                ? "This instrument has no counting unit."
                                : (unplug ? "The counting unit is unplugged already."
                                          : "The counting unit is plugged in already."));
      else if (unplug)
        std::printf("Counting unit unplugged.\n");
      else
        std::printf("Counting unit plugged in again: USB %s\n",
                    instrument.CountingUnit()->DevNode().c_str());
      std::fflush(stdout);
    }
    std::printf("Stopping (%s).\n", strsignal(signal));
    if (control.joinable()) {
      control.request_stop();
      control.join();
      unlink(controlPipe.c_str());
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
