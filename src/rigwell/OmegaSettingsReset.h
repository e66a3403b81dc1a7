#pragma once
// Writing a whole register configuration into an Omega controller (the
// controller's own map write, each register read back), then restarting the
// controller, on a worker thread.
#include <string>
#include <vector>

#include "hardware/devices/OmegaProtocol.h"
#include "rigwell/DialogWorker.h"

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
