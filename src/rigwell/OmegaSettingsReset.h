#pragma once
// Writing a whole register configuration into an Omega controller, checking
// each register, then restarting the controller, on a worker thread.
#include <string>
#include <vector>

#include "hardware/devices/OmegaProtocol.h"
#include "rigwell/DialogWorker.h"

class COmegaTempController;
class CSetProgressInterface;
namespace platform {
class Event;
}

// The configuration list, in order.
const std::vector<std::string>& OmegaConfigurationNames();
inline constexpr const char* kCustomSettingsFile = "Custom Settings File";

// The custom file control is usable: the configuration is the custom file
// (without regard to case).
bool IsCustomConfiguration(const std::string& configuration);

// The enable rules of the reset window.
struct OMEGA_RESET_ENABLES {
  bool reset = false, done = false, port = false, factory = false, configuration = false;
  bool customFile = false, cancel = false;
  bool operator==(const OMEGA_RESET_ENABLES&) const = default;
};
OMEGA_RESET_ENABLES ComputeOmegaResetEnables(bool idle, const std::string& configuration);

// What writing a map gave.
enum class RegisterWriteResult { Written, WrittenWithErrors, Cancelled };

// Writes every entry in register order with progress, testing the cancel
// event before each one. An entry that cannot be written (no width, or a
// value that was not read) is reported and skipped; one that does not read
// back its value is reported too. Both make the result WrittenWithErrors.
RegisterWriteResult WriteRegisterMap(COmegaTempController& controller, const OmegaRegisterMap& map,
                                     CSetProgressInterface& progress, platform::Event& cancel);

class COmegaSettingsResetter {
 public:
  explicit COmegaSettingsResetter(IWorkerView& view) : m_view(view) {}

  struct Request {
    std::string portEntry;  // the port list's entry
    bool factoryComSettings = false;
    std::string configuration;
    std::string customFile;
  };
  bool Start(const Request& request);
  void Cancel() { m_worker.Cancel(); }
  bool IsRunning() const { return m_worker.IsRunning(); }
  void Stop() { m_worker.Stop(); }

  // The reset itself, on the calling thread.
  void Run(const Request& request);

 private:
  IWorkerView& m_view;
  CDialogWorker m_worker;
};
