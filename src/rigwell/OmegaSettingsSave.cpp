#include "rigwell/OmegaSettingsSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "hardware/devices/OmegaTempController.h"
#include "hardware/serial/SerialPortBase.h"
#include "platform/FileUtil.h"
#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/OmegaSettingsFile.h"
#include "rigwell/RigwellMessages.h"

namespace {

void Box(const std::string& text) {
  platform::GetPrompt().Ask(text, kRigwellTitle, platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

bool CanCreateFileBeside(const std::string& path) {
  if (path.empty()) return false;
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string probe = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool COmegaSettingsSaver::Start(const std::string& portEntry, const std::string& outputPath) {
  return m_worker.Start([this, portEntry, outputPath] { Run(portEntry, outputPath); });
}

void COmegaSettingsSaver::Run(const std::string& portEntry, const std::string& outputPath) {
  m_view.SetIdle(false);
  // On the heap: freed memory tells the thread checker that its locks are gone.
  auto device = std::make_unique<COmegaTempController>(nullptr, DeviceProfile::ServiceTool());
  COmegaTempController& controller = *device;
  auto end = [&](const std::string* message) {
    if (message) Box(*message);
    m_view.SetIdle(true);
  };
  const int port = PortFromEntry(portEntry);
  if (port < 1) {
    const std::string text = "Please select a COM port.";
    return end(&text);
  }
  // The chosen file is replaced only once the controller has answered: a
  // failed or cancelled save leaves an earlier file as it was.
  if (!CanCreateFileBeside(outputPath)) {
    const std::string text = "Error creating output file.";
    return end(&text);
  }
  _COM_SETTINGS s;
  s.port = port;
  controller.SetCOMSettings(s);
  m_view.SetProgress(0.0, "Connecting to temperature controller ...");
  if (!controller.OpenDevice()) {
    const std::string text = WithSerialOpenFailure("Error connecting to temperature controller.");
    return end(&text);
  }
  std::map<int, int> values;
  double done = 0.0;
  bool allRead = true;
  const double step = 100.0 / static_cast<double>(OmegaRegisterTable().size());
  for (const auto& [reg, entry] : OmegaRegisterTable()) {
    if (m_worker.CancelEvent().Wait(std::chrono::milliseconds(0))) {
      controller.CloseDevice();
      m_view.SetProgress(100.0, "Cancelled.");
      return end(nullptr);
    }
    m_view.SetProgress(done, "Getting " + entry.strName + " ...");
    int value = kRegisterNotRead;
    if (controller.GetParameter(reg, &value)) {
      values[reg] = value;
      done += step;
    } else {
      char text[160];
      std::snprintf(text, sizeof text, "Error getting register 0x%02X (%s).", reg,
                    entry.strName.c_str());
      Box(text);
      values[reg] = kRegisterNotRead;
      allRead = false;
    }
  }
  if (!platform::WriteFileAtomically(outputPath, FormatOmegaSettingsFile(values))) {
    controller.CloseDevice();
    const std::string text = "Error opening output file for writing!";
    return end(&text);
  }
  // A file with registers that were not read is no complete save.
  m_view.SetProgress(100.0, allRead ? "Done." : "Done with Errors.");
  controller.CloseDevice();
  end(nullptr);
}
