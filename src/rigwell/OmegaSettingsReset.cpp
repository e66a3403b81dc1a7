#include "rigwell/OmegaSettingsReset.h"

#include <cstdio>
#include <memory>

#include "hardware/devices/OmegaTempController.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/serial/SerialPortBase.h"
#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/OmegaSettingsFile.h"
#include "rigwell/RigwellMessages.h"

namespace {

void ErrorBox(const std::string& text) {
  platform::GetPrompt().Ask(text, "Error", platform::MB_OK | platform::MB_ICONWARNING);
}

void AppBox(const std::string& text) {
  platform::GetPrompt().Ask(text, kRigwellTitle, platform::MB_OK | platform::MB_ICONERROR);
}

// Progress to the window, keeping the last percent for the reset step.
class CProgressRelay final : public CSetProgressInterface {
 public:
  explicit CProgressRelay(IWorkerView& view) : m_view(view) {}
  void SetProgress(double percent, const std::string& text) override {
    m_last = percent;
    m_view.SetProgress(percent, text);
  }
  double Last() const { return m_last; }

 private:
  IWorkerView& m_view;
  double m_last = 0.0;
};

}  // namespace

const std::vector<std::string>& OmegaConfigurationNames() {
  static const std::vector<std::string> names{"RTD (Heat) Filterwheel",
                                              "RTD (Heat+Cool) Filterwheel", "Thermocouple (Heat)",
                                              kCustomSettingsFile};
  return names;
}

bool IsCustomConfiguration(const std::string& configuration) {
  return EqualsNoCase(configuration, kCustomSettingsFile);
}

OMEGA_RESET_ENABLES ComputeOmegaResetEnables(bool idle, const std::string& configuration) {
  OMEGA_RESET_ENABLES e;
  e.reset = e.done = e.port = e.factory = e.configuration = idle;
  e.cancel = !idle;
  e.customFile = idle && IsCustomConfiguration(configuration);
  return e;
}

bool COmegaSettingsResetter::Start(const Request& request) {
  return m_worker.Start([this, request] { Run(request); });
}

void COmegaSettingsResetter::Run(const Request& request) {
  m_view.SetIdle(false);
  // Register writes that do not hold are failures here as well as told in a
  // box, so that the run can say so.
  DeviceProfile profile = DeviceProfile::ServiceTool();
  profile.registerWriteFailureFails = true;
  // On the heap: freed memory tells the thread checker that its locks are gone.
  auto device = std::make_unique<COmegaTempController>(nullptr, profile);
  COmegaTempController& controller = *device;
  CProgressRelay progress(m_view);
  // Every end, also an early one, gives the window back its idle controls.
  auto finish = [&](const std::string& text) {
    progress.SetProgress(100.0, text);
    controller.CloseDevice();
    m_view.SetIdle(true);
  };
  const int port = PortFromEntry(request.portEntry);
  if (port < 1) {
    AppBox("Please select a COM port.");
    m_view.SetIdle(true);
    return;
  }
  _COM_SETTINGS s;
  s.port = port;
  if (request.factoryComSettings) {
    s.dataBits = 7;
    s.parity = 1;  // "Odd"
  }
  controller.SetCOMSettings(s);
  progress.SetProgress(0.0, "Connecting to temperature controller ...");
  if (!controller.OpenDevice()) {
    AppBox(WithSerialOpenFailure("Error connecting to temperature controller."));
    m_view.SetIdle(true);
    return;
  }
  OmegaRegisterMap map;
  const std::string& config = request.configuration;
  const auto& names = OmegaConfigurationNames();
  if (EqualsNoCase(config, names[0])) {
    COmegaTempController::GetRtdHeatSettings(map);
  } else if (EqualsNoCase(config, names[1])) {
    COmegaTempController::GetRtdHeatCoolSettings(map);
  } else if (EqualsNoCase(config, names[2])) {
    COmegaTempController::GetThermocoupleHeatSettings(map);
  } else if (IsCustomConfiguration(config)) {
    if (!ReadOmegaSettingsFile(request.customFile, map)) {
      AppBox("Error opening input file.");
      return finish("Done with Errors.");
    }
    // A file without a single register line configures nothing: the
    // controller is not restarted as though it had been set up.
    if (map.empty()) {
      AppBox("The input file holds no register settings.");
      ErrorBox("Errors encountered!");
      return finish("Done with Errors.");
    }
  } else {
    AppBox("Invalid settings configuration selection.");
    ErrorBox("Errors encountered!");
    return finish("Done with Errors.");
  }
  bool cancelled = false;
  const bool written = controller.SetParameter(map, &progress, &m_worker.CancelEvent(), &cancelled);
  if (cancelled) {
    ErrorBox("Errors encountered!");
    return finish("Done with Errors.");
  }
  progress.SetProgress(progress.Last(), "Resetting Controller");
  // "*Z02", then "*R01" until the controller answers a set-point again.
  const bool restarted = controller.Reset();
  if (written && restarted) return finish("Done.");
  ErrorBox("Errors encountered!");
  finish("Done with Errors.");
}
