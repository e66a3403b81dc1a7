#pragma once
// The light-sensor threshold of a version 3 shutter controller: the search
// for the smallest threshold at which the shutter is closed under the light
// present, and the hand commands of the advanced controls.
#include <string>

#include "hardware/devices/ShutterControllers.h"
#include "rigwell/DialogWorker.h"

// The desired-threshold edit: a leading "0x" skipped, four characters kept,
// any that is not a hex digit (either case) taken as 0, limited to 0x0400 to
// 0x0FFF.
unsigned ParseDesiredThreshold(const std::string& text);
// "0x%04X"
std::string FormatThreshold(unsigned value);

// The enable rules of the advanced controls, from A (advanced box checked
// and enabled), O (controller open) and W (write protection on).
struct THRESHOLD_ENABLES {
  bool connect = false, connectChecked = false;
  bool writeProtect = false, writeProtectChecked = false;
  bool thresholdCommands = false;  // Save, Reload, labels, desired edit, Set, the four steps
  bool shutterAndGet = false;      // Open Shutter, Close Shutter, Get
  bool operator==(const THRESHOLD_ENABLES&) const = default;
};
THRESHOLD_ENABLES ComputeThresholdEnables(bool advanced, bool open, bool writeProtected);

// The progress formulas of the search's three loops.
double NextCoarseClosingProgress(double p);
double NextCoarseOpeningProgress(double p);
double NextFineClosingProgress(double p);

// The window of the threshold tool, called from the search's thread.
class IThresholdView : public IWorkerView {
 public:
  // The active threshold and the measured light level as read, "0x%04X"
  // each; empty when not read.
  virtual void ShowThresholds(const std::string& active, const std::string& lightLevel) = 0;
};

class CLightSensorThresholdCore {
 public:
  // A loop that has not found its point after this many steps ends the
  // search: a stuck sensor or shutter would step the threshold for ever.
  static constexpr int kDefaultStepLimit = 0x1000;

  explicit CLightSensorThresholdCore(IThresholdView& view, int stepLimit = kDefaultStepLimit);
  ~CLightSensorThresholdCore();

  CShutterController3& Controller() { return m_controller; }
  // The port of the port list's entry, at 9600 baud, 8N1.
  void SetPort(const std::string& portEntry);

  // "Run": the message box text when refused, empty when started.
  std::string Run(const std::string& portEntry);
  void Cancel() { m_worker.Cancel(); }
  bool IsRunning() const { return m_worker.IsRunning(); }
  void Stop() { m_worker.Stop(); }
  // The search itself, on the calling thread.
  void Search(const std::string& portEntry);

  // The advanced controls; each answers whether it worked and shows its
  // failures itself. Connect and disconnect answer the new box states.
  struct ConnectResult {
    bool connectChecked;
    bool writeProtectChecked;
  };
  ConnectResult ConnectByHand(const std::string& portEntry);
  bool DisconnectByHand();  // the new state of "Write Protect" (unchecked on success)
  void AdvancedOff();
  bool SetWriteProtect(bool protect);
  bool RefreshThresholds();
  bool SetThreshold(unsigned value);
  enum class Step { Down6, Down1, Up1, Up6, Save, Reload };
  bool StepCommand(Step step);
  bool OpenShutter();
  bool CloseShutter();

 private:
  void Fail(const std::string& text);

  IThresholdView& m_view;
  const int m_stepLimit;
  CShutterController3 m_controller;
  CDialogWorker m_worker;  // last: its thread uses the controller
};
