#pragma once
// The decisions and device work of Rigwell's main window, without the
// window: the instrument record being configured, the two instruments, the
// connect and test steps, the hand commands, the enable rules and the
// terminal's traffic lines. Every call runs on the window's thread, except
// the reset waiter, which reaches the window only through WM_TERMINAL_TEXT.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/ShutterBox.h"
#include "platform/Event.h"
#include "rigwell/RigwellMessages.h"
#include "rigwell/Terminal.h"

namespace platform {
class MessageTarget;
}

// Which controls of the main window are enabled.
struct RIGWELL_ENABLES {
  bool typeChoice = false;      // pictures and radio buttons
  bool instrumentPort = false;  // port list, "Advanced ...", "Test Connection", legacy box, Connect
  bool tempControllerPort = false;  // its port list, "Advanced ...", "Test Connection", filters
  bool disconnect = false;
  bool status = false;  // status group, status text, terminal
  bool shutter = false;
  bool filter = false;  // filter group and Reset
  bool reset = false;
  bool temperature = false;
  bool lightSensor = false;
  bool operator==(const RIGWELL_ENABLES&) const = default;
};

// The enable rules, from the connected flag, the record's instrument type,
// the record the light-sensor rule looks at, and whether a reset is pending.
RIGWELL_ENABLES ComputeRigwellEnables(bool connected, int type,
                                      const _INSTRUMENT_SETTINGS& lightSensorRecord,
                                      bool resetPending);

// A multi-filter instrument with filter-wheel version 1 or 2, or a single
// one with a shutter-controller version: it has a light sensor to read.
bool HasLightSensor(const _INSTRUMENT_SETTINGS& settings);

// Number of filters typed: read as an integer, 9 and more become 8, 0 and
// less 1.
int ClampNumberOfFilters(const std::string& text);
// The filter list for that count: "1" to "n".
std::vector<std::string> FilterListEntries(int count);
// The set-point edit: limited to 0.0 to 40.0.
double ClampSetpoint(double celsius);
// The spin position for a set-point (tenths, rounded).
int SetpointToSpin(double celsius);
// "%.1f"
std::string FormatSetpoint(double celsius);
// A number as the edit holds it ("25.0"); 0 when it is none.
double ParseSetpoint(const std::string& text);

// The spin ranges and starts.
inline constexpr int kFiltersSpinMin = 1, kFiltersSpinMax = 8;
inline constexpr int kSetpointSpinMin = 0, kSetpointSpinMax = 400, kSetpointSpinStart = 270;
inline constexpr double kSetpointStart = 25.0;
inline constexpr const char* kFiltersStart = "6";

// The scroll rule: where a request moves the position within the range R
// (a line is R/100, a page R/10; other requests do nothing).
enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, Thumb, Other };
int ScrollPosition(ScrollRequest request, int position, int range, int thumb = 0);

class CRigwellDlgCore {
 public:
  // `window` receives WM_SERIAL_SENT, WM_SERIAL_RECEIVED and WM_TERMINAL_TEXT.
  CRigwellDlgCore(ITerminalSink& terminal, platform::MessageTarget* window);
  ~CRigwellDlgCore();
  CRigwellDlgCore(const CRigwellDlgCore&) = delete;
  CRigwellDlgCore& operator=(const CRigwellDlgCore&) = delete;

  // The record from the filter wheel's settings, the serial monitor and the
  // terminal's legend.
  void InitDialog();

  // The instrument type (2 multi, 1 single); the ports are probed again.
  std::vector<int> SelectType(int type);
  // A port list's selection ("COM%d", anything else stores -1).
  void SelectInstrumentPort(const std::string& entry);
  void SelectTempControllerPort(const std::string& entry);
  // The settings after "Advanced ..."; the entry the list selects.
  std::string ApplyInstrumentAdvanced(const _COM_SETTINGS& settings);
  std::string ApplyTempControllerAdvanced(const _COM_SETTINGS& settings);

  // "Test Connection": the message box text; empty when nothing is done.
  std::string TestInstrumentConnection(bool portSelected);
  std::string TestTempControllerConnection(bool portSelected);

  // Connect with the lists' selections and the legacy box; true when the
  // instrument connected.
  bool Connect(bool instrumentPortSelected, bool tempControllerPortSelected, bool legacySupport);
  void Disconnect();

  // The hand commands; the edit's new text where the command gives one.
  std::optional<std::string> GetShutterState();
  void OpenShutter();
  void CloseShutter();
  std::optional<std::string> GetCurrentFilter();
  void ChangeFilter(int index);  // the list's selection, 0-based
  std::optional<std::string> GetLightSensorState();
  std::optional<std::string> GetTemperature();
  // None: the set-point box holds no number; nothing is sent.
  void SetTemperature(std::optional<double> celsius);
  // Starts a reset and its waiter; nothing while one is pending.
  void Reset();
  bool IsResetPending() const { return m_bResetPending.load(); }

  // Traffic records of the serial monitor.
  void OnSerialSent(const SERIAL_MONITOR_MSG& message);
  void OnSerialReceived(const SERIAL_MONITOR_MSG& message);
  // A text the reset waiter sent.
  void OnTerminalText(const TERMINAL_TEXT& text);

  RIGWELL_ENABLES Enables() const;
  // "Connected" or "Disconnected" when the connected flag differs from the
  // state shown last; nothing otherwise.
  std::optional<std::string> StatusTextUpdate();

  const _INSTRUMENT_SETTINGS& Record() const { return m_settings; }
  bool IsConnected() const { return m_bConnected != 0; }
  CFilterWheel& FilterWheel() { return m_filterWheel; }
  CShutterBox& ShutterBox() { return m_shutterBox; }
  CInstrumentBase* ActiveInstrument() const { return m_pActive; }
  const CReceiveLines& ReceiveLines() const { return m_receiveLines; }

 private:
  void Append(const std::string& text, int kind) { m_terminal.AppendTerminalText(text, kind); }
  void Box(const std::string& text, unsigned icon);
  void WaitForResetThread();

  ITerminalSink& m_terminal;
  platform::MessageTarget* m_window;
  _INSTRUMENT_SETTINGS m_settings;
  // The events outlive the instruments: the wheel's reset thread sets them.
  platform::Event m_hResetDone{platform::Event::Reset::Manual};
  platform::Event m_hResetError{platform::Event::Reset::Manual};
  platform::Event m_hQuit{platform::Event::Reset::Manual};
  CFilterWheel m_filterWheel;
  CShutterBox m_shutterBox;
  CInstrumentBase* m_pActive = nullptr;
  int m_bConnected = 0;
  int m_nShownConnected = 1;
  CReceiveLines m_receiveLines;
  std::atomic<bool> m_bResetPending{false};
  std::jthread m_resetWaiter;
};
