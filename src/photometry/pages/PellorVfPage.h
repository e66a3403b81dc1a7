#pragma once
// What the Pellor-VF settings page decides, without widgets: the counter's
// identity text, the field-of-view list of the characterization file and
// the validation that stores the zoom-lens block.
#include <optional>
#include <string>
#include <vector>

#include "hardware/instrument/InstrumentSettings.h"

class CC8855Counter;

inline constexpr const char* kIdentityUnavailable = "UNAVAILABLE";

// The identity of the counting unit: "UNAVAILABLE" without a counter, when
// the photometer has it open already, or when it does not open; otherwise
// the identity read ("-1" when the read fails), the counter closed again.
std::string ReadCounterIdentity(CC8855Counter* counter);

// "%.1f°" of a field of view.
std::string FovText(double fov);

struct PELLOR_FOV_LIST {
  bool valid = false;                // the file parses
  std::vector<std::string> entries;  // the default-FoV list
  std::vector<double> values;        // the exact field of view of each entry
  int selected = -1;                 // the entry selected, -1 none
  bool enabled = false;              // the list can be used
  bool warning = false;              // "WARNING: Invalid Characterization File!"
};
// The list for a file and the default field of view stored. The entry
// selected is the one of the stored default (to within the lens's 0.001
// degree), else the one showing the same text.
PELLOR_FOV_LIST MakePellorFovList(const std::string& file, double defaultFoV, bool locked);

struct PELLOR_REFUSAL {
  std::string message;   // error icon; empty: stored
  std::string logError;  // or empty
  explicit operator bool() const { return !message.empty(); }
};

// Saving the page: the COM text ("COM%d", kSelectOne while none), the file
// path and the default-FoV text (empty: none) with the entry's exact value
// when the list gives one (the text shows it rounded to a tenth, which the
// lens may not know). Starts from the page's current block, so what the
// page does not show - speeds, time-outs, the flying movement and the focus
// position - is kept.
PELLOR_REFUSAL ValidatePellorPage(const std::string& comText, const std::string& file,
                                  const std::string& fovText, const _ZLC_SETTINGS& current,
                                  _ZLC_SETTINGS& result,
                                  std::optional<double> fovValue = std::nullopt);
