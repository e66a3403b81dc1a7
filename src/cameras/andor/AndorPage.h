#pragma once
// What the Andor iKon and iXon settings pages decide, without widgets: the
// camera list, the lists read from the chosen camera (vertical shift
// speeds, clock voltage amplitudes, readout rates with their bit depth,
// pre-amplifier gains, setpoint range, and on the iXon the EM gain range),
// which entry each list selects, which controls are enabled, and what the
// page writes back into its settings record. The page widget shows the
// view this class keeps and forwards every user action to it.
//
// Every read goes to the instrument's current driver, taken afresh for each
// action and held while it runs; a driver of another type is left alone.
// The camera is opened for a read when it is not open and closed again
// afterwards, so a connected camera stays as it is.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cameras/andor/AndorCamera.h"
#include "cameras/base/CameraChoice.h"

class CLogFile;
namespace platform {
class Prompt;
}

using ANDOR_PAGE_LIST = PAGE_LIST;

// Which controls can be used.
struct ANDOR_PAGE_ENABLED {
  bool cameraList = true, refresh = true;
  bool shiftSpeed = true, amplitude = true, rate = true, gain = true;
  bool setpoint = true, cooler = true, fan = true, internalShutter = true;
  // iXon
  bool amplifiers = true, emGainBox = true, highGainBox = true, emGain = true;
};

struct ANDOR_PAGE_VIEW {
  ANDOR_PAGE_LIST cameras;  // "-- Select One --", then "Cam0", "Cam1", ...
  std::string description;
  ANDOR_PAGE_LIST shiftSpeeds, amplitudes, rates, gains, fans;
  std::string bitDepth;                                // "%d-bit"
  int setpointMin = 0, setpointMax = 0, setpoint = 0;  // whole degrees
  bool cooler = false, flipH = false, flipV = false, internalShutter = false;
  // iXon
  int amplifier = 0;  // 0 electron multiplying, 1 conventional
  bool emGain = false, highEmGain = false;
  int emMin = 0, emMax = 0, em = 0;
  ANDOR_PAGE_ENABLED enabled;
};

// One readout rate entry: "%.0f MHz", or "%.0f kHz" below 1 MHz.
std::string AndorReadoutRateText(double mhz);
// A vertical shift speed entry, in square brackets when it is faster than
// the camera recommends; the iKon shows two decimals, the iXon one.
std::string AndorShiftSpeedText(double microseconds, bool faster, bool ixon);
// The speed in a shift speed entry, bracketed or not; false when there is
// none.
bool ParseAndorShiftSpeed(const std::string& text, double& microseconds);
// The high EM gain warning for the current upper limit.
std::string AndorHighGainWarning(int emGainMax);

template <class TSettings>
class CAndorPage {
 public:
  using Driver = CAndorCamera<TSettings>;
  using DriverSource = CameraSource;
  static constexpr bool kIxon = Driver::kIxon;
  static constexpr const char* kSelectOne = kSelectOneCamera;

  // `source` gives the instrument's current driver; `log` and `prompt`
  // default to the program's.
  explicit CAndorPage(DriverSource source, std::shared_ptr<CLogFile> log = nullptr,
                      platform::Prompt* prompt = nullptr);

  // Takes the current driver's record (without reading the camera) and sets
  // up the setpoint, fan and EM controls from it.
  void Initialise();
  // A record of the page's camera type replaces the page's; with `refresh`
  // the camera list is read again. Others are ignored.
  void SetSettings(const _CAMERA_SETTINGS* settings, bool refresh);
  // The controls read into the record, and a copy of it.
  TSettings GetSettings();
  // OK: false, with the reason in a box, while the record has no readout
  // rate from a camera (nothing chosen and none kept), which the camera
  // would refuse at connect.
  bool ValidateSelections();
  void EnableControls(bool enable);

  // User actions.
  void Refresh();                // "Refresh" (and the page's refresh)
  void ChooseCamera(int entry);  // camera list entry, 0 being "-- Select One --"
  void ChooseReadoutRate(int entry);
  void ChooseShiftSpeed(int entry) { m_view.shiftSpeeds.selected = entry; }
  void ChooseAmplitude(int entry) { m_view.amplitudes.selected = entry; }
  void ChooseGain(int entry) { m_view.gains.selected = entry; }
  void ChooseFan(int entry);            // sent to the camera at once
  void ChooseAmplifier(int amplifier);  // iXon
  void TypeSetpoint(double celsius);
  void SetCooler(bool on) { m_view.cooler = on; }
  void SetFlipHorizontal(bool on) { m_view.flipH = on; }
  void SetFlipVertical(bool on) { m_view.flipV = on; }
  void SetInternalShutter(bool on);
  void SetEMGain(bool on);      // iXon
  void SetHighEMGain(bool on);  // iXon: asks first when switched on
  void TypeEMGain(int gain);    // iXon

  const ANDOR_PAGE_VIEW& View() const { return m_view; }
  const TSettings& Settings() const { return m_settings; }
  // The camera the list has chosen (-1: none).
  int ChosenCamera() const { return CameraOfEntry(m_view.cameras.selected); }
  // Channel and speed index of each readout rate entry.
  const std::vector<std::pair<int, int>>& RateEntries() const { return m_rateOf; }

 private:
  std::shared_ptr<Driver> CurrentDriver() const;
  // Runs `read` on the chosen camera, opening it first when it is not open
  // and closing it after; false when it could not be opened.
  template <typename Read>
  bool WithCamera(Driver& driver, Read&& read);
  void LoadCameraLists(Driver& driver);
  void LoadBinning(Driver& driver);
  void LoadShiftSpeeds(Driver& driver);
  void LoadAmplitudes(Driver& driver);
  void LoadRates(Driver& driver);
  void LoadBitDepth(Driver& driver);
  void LoadGains(Driver& driver);
  void LoadSetpoint(Driver& driver);
  void LoadEMGainRange(Driver& driver);
  void ApplyEMEnabling();
  void ShowRecord();  // the record's checks and numbers on the controls
  int RateChannel() const;
  int RateSpeed() const;

  DriverSource m_source;
  std::shared_ptr<CLogFile> m_log;
  platform::Prompt* m_prompt;
  TSettings m_settings;
  ANDOR_PAGE_VIEW m_view;
  std::vector<std::pair<int, int>> m_rateOf;
  bool m_enabled = true;
  bool m_openAtChoice = false;  // the iXon's remembered state
};

using CIkonPage = CAndorPage<_IKON_SETTINGS>;
using CIxonPage = CAndorPage<_IXON_SETTINGS>;

extern template class CAndorPage<_IKON_SETTINGS>;
extern template class CAndorPage<_IXON_SETTINGS>;
