#include "cameras/andor/AndorPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/shared/DriverSettings.h"
#include "platform/Prompt.h"

namespace {

constexpr const char* kCaption = "Corvane";
constexpr const char* kOpenError = "Error opening camera. Check connections.";
constexpr int kHighEMGainLimit = 1000;
const std::vector<std::string> kFanModes{"High", "Low", "Off"};

using text_format::Format;

int Whole(double value) {
  return static_cast<int>(std::lround(value));
}

// A range the page has not read from a camera yet (the record's -1, -1)
// holds the value where it is, so that nothing the record holds is lost.
void SpinRange(double low, double high, double value, int& min, int& max, int& position) {
  const int v = Whole(value);
  if (low > high || (low == -1.0 && high == -1.0)) {
    min = max = v;
  } else {
    min = Whole(low);
    max = Whole(high);
  }
  position = std::clamp(v, min, max);
}

// The fan list's entry of a fan mode; the first for one it does not have.
int FanEntry(int mode) {
  return mode >= 0 && mode < static_cast<int>(kFanModes.size()) ? mode : 0;
}

int EntryOf(const std::vector<std::string>& items, const std::string& text) {
  const auto at = std::find(items.begin(), items.end(), text);
  return at == items.end() ? -1 : static_cast<int>(at - items.begin());
}

}  // namespace

std::string AndorReadoutRateText(double mhz) {
  return mhz < 1.0 ? Format("%.0f kHz", mhz * 1000.0) : Format("%.0f MHz", mhz);
}

std::string AndorShiftSpeedText(double microseconds, bool faster, bool ixon) {
  const std::string number = Format(ixon ? "%.1f" : "%.2f", microseconds);
  return faster ? "[" + number + "]" : number;
}

bool ParseAndorShiftSpeed(const std::string& text, double& microseconds) {
  double v = 0.0;
  if (std::sscanf(text.c_str(), "[%lf]", &v) != 1 && std::sscanf(text.c_str(), "%lf", &v) != 1)
    return false;
  microseconds = v;
  return true;
}

std::string AndorHighGainWarning(int emGainMax) {
  return Format(
      "Typically, optimal signal to noise ratio and dynamic range is achieved between x1 "
      "and x%d EM Gain. Higher gains of > x%d are recommended for single photon counting "
      "only. Before use, you should ensure that light levels do not exceed the regime of "
      "tens of photons per pixel, otherwise accelerated ageing of the sensor can occur. "
      "\n\nDo you still want to enable high EM gain settings?",
      emGainMax, emGainMax);
}

template <class TSettings>
CAndorPage<TSettings>::CAndorPage(DriverSource source, std::shared_ptr<CLogFile> log,
                                  platform::Prompt* prompt)
    : m_source(std::move(source)), m_log(std::move(log)), m_prompt(prompt) {
  m_view.fans.items = kFanModes;
  ShowRecord();
}

template <class TSettings>
std::shared_ptr<typename CAndorPage<TSettings>::Driver> CAndorPage<TSettings>::CurrentDriver()
    const {
  return DriverOfType<Driver>(m_source, TSettings().CameraType);
}

template <class TSettings>
template <typename Read>
bool CAndorPage<TSettings>::WithCamera(Driver& driver, Read&& read) {
  // The iXon page goes by what it saw when the camera was chosen.
  const bool open = kIxon ? m_openAtChoice : driver.IsCameraOpen() != FALSE;
  if (!open && (ChosenCamera() < 0 || !driver.OpenCamera(ChosenCamera()))) return false;
  read();
  if (!open) driver.CloseCamera();
  return true;
}

template <class TSettings>
void CAndorPage<TSettings>::Initialise() {
  if (auto camera = m_source ? m_source() : nullptr) {
    auto record = camera->GetSettings();
    SetSettings(record.get(), false);
  }
  ShowRecord();
}

template <class TSettings>
void CAndorPage<TSettings>::ShowRecord() {
  const TSettings& s = m_settings;
  m_view.cooler = s.EnableCooler;
  m_view.flipH = s.FlipHorizontal;
  m_view.flipV = s.FlipVertical;
  m_view.internalShutter = s.UseInternalShutter;
  m_view.bitDepth = std::to_string(s.BitDepth) + "-bit";
  SpinRange(s.TempSetpointMin, s.TempSetpointMax, s.TempSetpoint, m_view.setpointMin,
            m_view.setpointMax, m_view.setpoint);
  m_view.fans.selected = FanEntry(s.FanSpeed);
  if constexpr (kIxon) {
    m_view.amplifier = s.OutputAmplifier == 1 ? 1 : 0;
    m_view.emGain = s.EnableEMGain;
    m_view.highEmGain = s.EnableHighEMGain;
    SpinRange(s.EMGainMin, s.EMGainMax, s.EMGainDefault, m_view.emMin, m_view.emMax, m_view.em);
    ApplyEMEnabling();
  }
}

template <class TSettings>
void CAndorPage<TSettings>::SetSettings(const _CAMERA_SETTINGS* settings, bool refresh) {
  auto* own =
      SettingsOfType<TSettings>(const_cast<_CAMERA_SETTINGS*>(settings), TSettings().CameraType);
  if (!own) return;
  m_settings = *own;
  // Lists read for the previous record would be read back into this one.
  m_view.shiftSpeeds = {};
  m_view.amplitudes = {};
  m_view.rates = {};
  m_view.gains = {};
  m_rateOf.clear();
  ShowRecord();
  if (refresh) Refresh();
}

template <class TSettings>
bool CAndorPage<TSettings>::ValidateSelections() {
  const TSettings s = GetSettings();
  if (s.ADChannel >= 0 && s.ReadoutSpeed >= 0) return true;
  platform::Prompt& prompt = m_prompt ? *m_prompt : platform::GetPrompt();
  prompt.Ask(kIxon ? "No camera selected!\nPlease select your iXon camera."
                   : "No camera selected!\nPlease select your iKon camera.",
             kCaption, platform::MB_OK | platform::MB_ICONERROR);
  return false;
}

template <class TSettings>
void CAndorPage<TSettings>::EnableControls(bool enable) {
  m_enabled = enable;
  ANDOR_PAGE_ENABLED& e = m_view.enabled;
  e.cameraList = e.refresh = e.shiftSpeed = e.amplitude = e.rate = e.gain = enable;
  e.setpoint = e.cooler = e.fan = e.internalShutter = e.amplifiers = enable;
  ApplyEMEnabling();
}

template <class TSettings>
void CAndorPage<TSettings>::ApplyEMEnabling() {
  ANDOR_PAGE_ENABLED& e = m_view.enabled;
  if constexpr (!kIxon) {
    e.emGainBox = e.highGainBox = e.emGain = false;
    return;
  }
  const bool em = m_view.amplifier == 0;
  e.emGainBox = m_enabled && em;
  e.highGainBox = e.emGain = m_enabled && em && m_view.emGain;
}

template <class TSettings>
void CAndorPage<TSettings>::Refresh() {
  auto log = m_log ? m_log : CLogFile::GetMainLog();
  if (log)
    log->LogInfo("%s",
                 kIxon ? "CIxonTabDlg::OnBnClickedIxonRefresh(): Refreshing camera settings ..."
                       : "CIkonTabDlg::OnBnClickedIkonRefresh(): Refreshing camera settings ...");
  auto driver = CurrentDriver();
  if (!driver) return;
  m_view.cameras = ChooseAmongCameras({});
  int count = 0;
  if (!driver->GetTotalNumCams(count)) {
    if (log) log->LogError("pCam->GetTotalNumCams() failed.");
    return;
  }
  if (count <= 0) {
    platform::Prompt& prompt = m_prompt ? *m_prompt : platform::GetPrompt();
    prompt.Ask(kIxon ? "No detected cameras!\nPlease install your iXon camera."
                     : "No detected cameras!\nPlease install your iKon camera.",
               kCaption, platform::MB_OK | platform::MB_ICONINFORMATION);
    return;
  }
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name;
    driver->GetCameraName(i, name);
    names.push_back(name);
  }
  m_view.cameras = ChooseAmongCameras(names);
  m_view.enabled.cameraList = true;
  // A single camera is chosen at once.
  if (m_view.cameras.selected > 0) ChooseCamera(m_view.cameras.selected);
}

template <class TSettings>
void CAndorPage<TSettings>::ChooseCamera(int entry) {
  if (entry < 0 || entry >= static_cast<int>(m_view.cameras.items.size())) return;
  m_view.cameras.selected = entry;
  if (entry == 0) return;
  auto driver = CurrentDriver();
  if (!driver) return;
  const int index = entry - 1;
  const bool wasOpen = driver->IsCameraOpen();
  m_openAtChoice = wasOpen;
  if (!wasOpen && !driver->OpenCamera(index)) {
    m_view.description = kOpenError;
    return;
  }
  // The library initialises the current camera, so a camera the page
  // selects is initialised after it is selected: initialised before, the
  // second of two cameras would answer nothing.
  if (!driver->IsLibraryInitialized() || !wasOpen) {
    if (!driver->InitializeLibrary()) {
      if (!wasOpen) driver->CloseCamera();
      return;
    }
  }
  std::string info;
  m_view.description = driver->GetCameraInfo(info) ? info : "";
  if (!wasOpen) driver->CloseCamera();
  m_settings.CameraName = "Cam" + std::to_string(index);
  LoadCameraLists(*driver);
}

template <class TSettings>
void CAndorPage<TSettings>::LoadCameraLists(Driver& driver) {
  LoadBinning(driver);
  LoadShiftSpeeds(driver);
  LoadAmplitudes(driver);
  if constexpr (kIxon) m_view.amplifier = m_settings.OutputAmplifier == 1 ? 1 : 0;
  LoadRates(driver);
  LoadGains(driver);
  LoadSetpoint(driver);
  m_view.fans.selected = FanEntry(m_settings.FanSpeed);
  if constexpr (kIxon) {
    LoadEMGainRange(driver);
    ApplyEMEnabling();
  }
}

template <class TSettings>
void CAndorPage<TSettings>::LoadBinning(Driver& driver) {
  WithCamera(driver, [&] {
    int x = 0, y = 0;
    if (!driver.GetDetectorSize(x, y)) return;
    m_settings.ParallelSize = x;
    m_settings.SerialSize = y;
    int valid = 0;
    for (int b : {1, 2, 4, 8, 16, 32}) {
      IMAGE_AREA area{b, 0, x - 1, 0, y - 1};
      if (driver.TestImageArea(&area)) valid |= b;
    }
    m_settings.ValidBinning = valid;
  });
}

template <class TSettings>
void CAndorPage<TSettings>::LoadShiftSpeeds(Driver& driver) {
  WithCamera(driver, [&] {
    int count = 0, recommended = 0;
    double recommendedSpeed = 0.0;
    if (!driver.GetNumberVerticalSpeeds(count) ||
        !driver.GetFastestRecommendedVerticalSpeed(recommended, recommendedSpeed))
      return;
    ANDOR_PAGE_LIST list;
    for (int i = 0; i < count; ++i) {
      double speed = 0.0;
      if (!driver.GetVerticalShiftSpeed(i, speed)) return;
      const bool faster = kIxon ? i < recommended : speed < recommendedSpeed;
      list.items.push_back(AndorShiftSpeedText(speed, faster, kIxon));
    }
    if (list.items.empty()) {
      m_view.shiftSpeeds = list;
      return;
    }
    list.selected = std::clamp(recommended, 0, count - 1);
    if (m_settings.VerticalShiftSpeed != 0.0) {
      // The stored speed finds its entry by the number shown, bracketed or
      // not.
      const std::string wanted = AndorShiftSpeedText(m_settings.VerticalShiftSpeed, false, kIxon);
      for (int i = 0; i < count; ++i) {
        double speed = 0.0;
        if (ParseAndorShiftSpeed(list.items[i], speed) &&
            AndorShiftSpeedText(speed, false, kIxon) == wanted) {
          list.selected = i;
          break;
        }
      }
    }
    m_view.shiftSpeeds = list;
  });
}

template <class TSettings>
void CAndorPage<TSettings>::LoadAmplitudes(Driver& driver) {
  WithCamera(driver, [&] {
    int count = 0;
    if (!driver.GetNumberVoltageAmplitudes(count)) return;
    ANDOR_PAGE_LIST list;
    for (int i = 0; i < count; ++i)
      list.items.push_back(i == 0 ? "Normal" : "+" + std::to_string(i));
    if (count > 0)
      list.selected = m_settings.VoltageAmplitude >= 0 && m_settings.VoltageAmplitude < count
                          ? m_settings.VoltageAmplitude
                          : 0;
    m_view.amplitudes = list;
  });
}

template <class TSettings>
void CAndorPage<TSettings>::LoadRates(Driver& driver) {
  const int amplifier = kIxon ? m_view.amplifier : 0;
  WithCamera(driver, [&] {
    int channels = 0;
    if (!driver.GetNumberChannels(channels)) return;
    ANDOR_PAGE_LIST list;
    std::vector<std::pair<int, int>> rateOf;
    for (int channel = 0; channel < channels; ++channel) {
      int speeds = 0;
      if (!driver.GetNumberHorizontalSpeeds(channel, amplifier, speeds)) return;
      for (int i = 0; i < speeds; ++i) {
        double mhz = 0.0;
        if (!driver.GetHorizontalShiftSpeed(channel, amplifier, i, mhz)) return;
        list.items.push_back(AndorReadoutRateText(mhz));
        rateOf.emplace_back(channel, i);
      }
    }
    if (!list.items.empty()) {
      list.selected = 0;
      // The stored rate is found by its channel and index: two channels
      // may have speeds that read alike.
      if (m_settings.ReadoutSpeed != -1) {
        const auto at = std::find(rateOf.begin(), rateOf.end(),
                                  std::make_pair(m_settings.ADChannel, m_settings.ReadoutSpeed));
        if (at != rateOf.end()) list.selected = static_cast<int>(at - rateOf.begin());
      }
    }
    m_view.rates = list;
    m_rateOf = rateOf;
  });
  LoadBitDepth(driver);
}

template <class TSettings>
int CAndorPage<TSettings>::RateChannel() const {
  const int at = m_view.rates.selected;
  return at >= 0 && at < static_cast<int>(m_rateOf.size()) ? m_rateOf[at].first : -1;
}

template <class TSettings>
int CAndorPage<TSettings>::RateSpeed() const {
  const int at = m_view.rates.selected;
  return at >= 0 && at < static_cast<int>(m_rateOf.size()) ? m_rateOf[at].second : -1;
}

template <class TSettings>
void CAndorPage<TSettings>::LoadBitDepth(Driver& driver) {
  const int channel = RateChannel();
  if (channel < 0) return;
  WithCamera(driver, [&] {
    int bits = 0;
    if (!driver.GetBitdepth(channel, bits)) return;
    m_settings.BitDepth = bits;
    m_view.bitDepth = std::to_string(bits) + "-bit";
  });
}

template <class TSettings>
void CAndorPage<TSettings>::LoadGains(Driver& driver) {
  const int channel = RateChannel();
  const int speed = RateSpeed();
  if (channel < 0) return;
  const int amplifier = kIxon ? m_view.amplifier : 0;
  WithCamera(driver, [&] {
    int count = 0;
    if (!driver.GetNumberPreampGains(count)) return;
    ANDOR_PAGE_LIST list;
    std::vector<std::pair<int, std::string>> found;
    for (int i = 0; i < count; ++i) {
      int status = 0;
      if (!driver.PreAmpGainAvailable(channel, amplifier, speed, i, status)) return;
      if (status != 1) continue;
      double factor = 0.0;
      if (!driver.GetPreampGain(i, factor)) return;
      list.items.push_back(Format("%.1fx", factor));
      found.emplace_back(i, list.items.back());
    }
    // The camera's own text for a gain index wins over one kept from
    // another camera, so that the text saved maps to the index it shows.
    for (const auto& [index, text] : found) m_settings.PreAmpGains[index] = text;
    if (!list.items.empty()) {
      const int at = m_settings.PreAmpGainDefault.empty()
                         ? -1
                         : EntryOf(list.items, m_settings.PreAmpGainDefault);
      list.selected = at >= 0 ? at : static_cast<int>(list.items.size()) - 1;
    }
    m_view.gains = list;
  });
}

template <class TSettings>
void CAndorPage<TSettings>::LoadSetpoint(Driver& driver) {
  WithCamera(driver, [&] {
    int low = 0, high = 0;
    if (!driver.GetTempSetpointRange(low, high)) return;
    m_settings.TempSetpointMin = low;
    m_settings.TempSetpointMax = high;
    if (std::fabs(m_settings.TempSetpoint + 1.0) < 0.005) m_settings.TempSetpoint = 0.0;
    m_view.setpointMin = low;
    m_view.setpointMax = std::max(low, high);
    m_view.setpoint = std::clamp(Whole(m_settings.TempSetpoint), low, m_view.setpointMax);
  });
}

template <class TSettings>
void CAndorPage<TSettings>::LoadEMGainRange(Driver& driver) {
  if constexpr (kIxon) {
    WithCamera(driver, [&] {
      int low = 0, high = 0;
      if (!driver.GetEMGainRanges(low, high)) return;
      const int limit = m_settings.EnableHighEMGain == 1 ? kHighEMGainLimit : high;
      m_settings.EMGainMin = low;
      m_settings.EMGainMax = limit;
      if (m_settings.EMGainDefault == -1) m_settings.EMGainDefault = low;
      m_view.emMin = low;
      m_view.emMax = std::max(low, limit);
      m_view.em = std::clamp(m_settings.EMGainDefault, low, m_view.emMax);
    });
  }
}

template <class TSettings>
void CAndorPage<TSettings>::ChooseReadoutRate(int entry) {
  m_view.rates.selected = entry;
  auto driver = CurrentDriver();
  if (!driver) return;
  LoadBitDepth(*driver);
  LoadGains(*driver);
  if constexpr (kIxon) LoadEMGainRange(*driver);
}

template <class TSettings>
void CAndorPage<TSettings>::ChooseAmplifier(int amplifier) {
  if constexpr (kIxon) {
    m_view.amplifier = amplifier == 1 ? 1 : 0;
    m_settings.OutputAmplifier = m_view.amplifier;
    if (auto driver = CurrentDriver()) {
      LoadRates(*driver);
      LoadGains(*driver);
    }
    ApplyEMEnabling();
  }
}

template <class TSettings>
void CAndorPage<TSettings>::ChooseFan(int entry) {
  m_view.fans.selected = entry;
  if (entry < 0) return;
  if (auto driver = CurrentDriver()) WithCamera(*driver, [&] { driver->SetFanSpeed(entry); });
}

template <class TSettings>
void CAndorPage<TSettings>::TypeSetpoint(double celsius) {
  const double kept = std::clamp(celsius, static_cast<double>(m_view.setpointMin),
                                 static_cast<double>(m_view.setpointMax));
  m_settings.TempSetpoint = kept;
  m_view.setpoint = Whole(kept);
}

template <class TSettings>
void CAndorPage<TSettings>::SetInternalShutter(bool on) {
  m_view.internalShutter = on;
  m_settings.UseInternalShutter = on;
}

template <class TSettings>
void CAndorPage<TSettings>::SetEMGain(bool on) {
  m_view.emGain = on;
  ApplyEMEnabling();
}

template <class TSettings>
void CAndorPage<TSettings>::SetHighEMGain(bool on) {
  if constexpr (kIxon) {
    auto driver = CurrentDriver();
    if (on) {
      platform::Prompt& prompt = m_prompt ? *m_prompt : platform::GetPrompt();
      const int answer = prompt.Ask(AndorHighGainWarning(m_settings.EMGainMax), kCaption,
                                    platform::MB_YESNO | platform::MB_ICONWARNING);
      if (answer != platform::IDYES) {
        m_view.highEmGain = false;
        return;
      }
      m_view.highEmGain = true;
      m_settings.EnableHighEMGain = TRUE;
      if (driver) LoadEMGainRange(*driver);
    } else {
      m_view.highEmGain = false;
      m_settings.EnableHighEMGain = FALSE;
      if (driver) LoadEMGainRange(*driver);
      TypeEMGain(m_view.em);
    }
  }
}

template <class TSettings>
void CAndorPage<TSettings>::TypeEMGain(int gain) {
  if constexpr (kIxon) {
    const int kept = std::clamp(gain, m_view.emMin, m_view.emMax);
    m_settings.EMGainDefault = kept;
    m_view.em = kept;
  }
}

template <class TSettings>
TSettings CAndorPage<TSettings>::GetSettings() {
  TSettings& s = m_settings;
  s.EnableCooler = m_view.cooler;
  s.FlipHorizontal = m_view.flipH;
  s.FlipVertical = m_view.flipV;
  // A list with nothing chosen (no camera read yet) keeps what the record
  // holds.
  if (m_view.gains.selected >= 0) s.PreAmpGainDefault = m_view.gains.Selected();
  if (m_view.shiftSpeeds.selected >= 0) {
    double speed = 0.0;
    if (ParseAndorShiftSpeed(m_view.shiftSpeeds.Selected(), speed)) s.VerticalShiftSpeed = speed;
    s.VerticalShiftSpeedIndex = m_view.shiftSpeeds.selected;
  }
  if (RateChannel() >= 0) {
    s.ADChannel = RateChannel();
    s.ReadoutSpeed = RateSpeed();
  }
  if (m_view.amplitudes.selected >= 0) s.VoltageAmplitude = m_view.amplitudes.selected;
  if (m_view.fans.selected >= 0) s.FanSpeed = m_view.fans.selected;
  int bits = 0;
  if (std::sscanf(m_view.bitDepth.c_str(), "%d-bit", &bits) == 1) s.BitDepth = bits;
  s.TempSetpoint = m_view.setpoint;
  if constexpr (kIxon) {
    s.EnableEMGain = m_view.emGain;
    s.EnableHighEMGain = m_view.highEmGain;
    s.OutputAmplifier = m_view.amplifier;
    s.EMGainDefault = m_view.em;
  }
  return s;
}

template class CAndorPage<_IKON_SETTINGS>;
template class CAndorPage<_IXON_SETTINGS>;
