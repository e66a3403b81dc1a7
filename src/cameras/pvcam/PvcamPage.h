#pragma once
// What the PVCAM settings page decides, without widgets: which camera,
// port, speed and gain a refresh selects and stores, what the lists hold
// after a change, the setpoint's start and limits, and what is stored when
// a control changes. The page (dialogs/PvcamTabDlg) shows a PvcamPageState
// and passes the user's choices back here.
#include <optional>
#include <string>
#include <vector>

#include "cameras/pvcam/PvcamSettings.h"

class CPvcam64Base;

struct PvcamPageState {
  std::vector<std::string> cameras;
  int camera = -1;  // selected position; -1: none
  std::string description;
  std::vector<std::string> ports;
  int port = -1;
  std::vector<std::string> speeds;
  int speed = -1;
  std::string bitDepth;
  std::vector<std::string> gains;
  int gain = -1;
  double setpoint = 0.0;                           // degrees, shown with one decimal
  std::string setpointText;                        // "%.1f"
  int spinMin = 0, spinMax = 0, spinPosition = 0;  // tenths of a degree
  bool neverDisableCooler = true;
  // The refresh found no camera: the page tells the operator.
  bool noCameras = false;
};

// The text the page shows when no camera is found, and its caption.
inline constexpr const char* kPvcamNoCamerasText =
    "There doesn't seem to be any QImaging cameras connected. Please verify all connections and "
    "use RSConfig utility to check status.";
inline constexpr const char* kPvcamNoCamerasCaption = "Connection error";

// The position a list selects for a stored position: the stored one when
// it is not -1 and lies in the list, else the first; -1 for an empty list.
int PvcamListPosition(int stored, size_t count);
// The setpoint a refresh starts from: the stored one, or the camera's
// setpoint at open when the stored one is below -300; within the limits.
double PvcamStartSetpoint(double stored, double atOpen, double minimum, double maximum);
// The typed setpoint within the limits; an edit that holds no number keeps
// `current`.
double PvcamTypedSetpoint(std::optional<double> typed, double current, double minimum,
                          double maximum);
// Tenths of a degree as the up-down keeps them.
int PvcamSetpointTenths(double degrees);

class CPvcamPage {
 public:
  CPvcamPage();

  _PVCAM64_SETTINGS& Settings() { return m_Settings; }
  const PvcamPageState& State() const { return m_State; }
  void SetSettings(const _PVCAM64_SETTINGS& settings) { m_Settings = settings; }

  // Fills every list from the driver and stores what they select; with
  // `enumerate` the driver first finds its cameras again.
  void Refresh(CPvcam64Base& driver, bool enumerate = true);
  // A camera chosen in the list: opened, its record taken (with the new
  // name), then a refresh that keeps it open: finding the cameras again
  // would reopen the driver's configured camera and show its table.
  void SelectCamera(CPvcam64Base& driver, const std::string& name);
  // A port chosen: stored, and the speed and gain lists rebuilt for it, so
  // that the stored speed and gain are always ones of the stored port.
  void SelectPort(CPvcam64Base& driver, const std::string& port);
  // A speed chosen: stored, the bit depth shown and the gains rebuilt.
  void SelectSpeed(CPvcam64Base& driver, const std::string& speed);
  void SelectGain(CPvcam64Base& driver, const std::string& gain);
  // The number the setpoint edit holds when it loses the focus; none when
  // it holds no number.
  void EditSetpoint(std::optional<double> typed);
  void StepSetpoint(int position);
  void SetNeverDisableCooler(bool never);

 private:
  void FillSpeeds(CPvcam64Base& driver);
  void FillGains(CPvcam64Base& driver);
  void ShowSetpoint(double value);
  std::string Selected(const std::vector<std::string>& list, int position) const;

  _PVCAM64_SETTINGS m_Settings;
  PvcamPageState m_State;
  double m_min = 0.0, m_max = 0.0;
};
