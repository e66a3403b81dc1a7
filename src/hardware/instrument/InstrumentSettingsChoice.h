#pragma once
// What the "Instrument Settings" dialog decides, without widgets: the
// entries of its lists, which entries a record selects, which controls are
// enabled, the setpoint arithmetic and the validation that builds the new
// record. The dialog keeps each list's selected text in INSTRUMENT_CHOICES.
#include <string>
#include <vector>

#include "hardware/instrument/InstrumentSettings.h"

inline constexpr const char* kSelectModel = "-- Select an Instrument Model --";
inline constexpr const char* kSelectConfiguration = "-- Select an Instrument Configuration --";
inline constexpr const char* kSelectVersion = "-- Select an Instrument Version --";
inline constexpr const char* kSelectPort = "-- Select One --";
inline constexpr const char* kSelectTempController = "-- Select a Temperature Controller --";
inline constexpr const char* kSelectMode = "-- Select an Operating Mode --";
inline constexpr const char* kSelectCamera = "-- Select a Camera Type --";

struct INSTRUMENT_LISTS {
  std::vector<std::string> model, type, version, port, filterPositions, tempController, mode,
      camera;
};
// Every list with its prompt first; the version and filter-position lists
// for the configuration `type`, the port lists for the given COM ports.
INSTRUMENT_LISTS MakeInstrumentLists(int type, const std::vector<int>& ports);
std::vector<std::string> VersionEntries(int type);
std::vector<std::string> FilterPositionEntries(int type);

// The selected text of each list (a prompt while nothing is chosen) and the
// setpoint edit's text.
struct INSTRUMENT_CHOICES {
  std::string model = kSelectModel;
  std::string type = kSelectConfiguration;
  std::string version = kSelectVersion;
  std::string instrumentPort = kSelectPort;
  std::string filterPositions = kSelectPort;
  std::string tempController = kSelectTempController;
  std::string tempPort = kSelectPort;
  std::string setpoint;  // C form, "%.1f" when loaded
  std::string mode = kSelectMode;
  std::string camera = kSelectCamera;
};

// The texts a record selects in the lists: a text not in its list falls
// back to the prompt. `cameraType` is the instrument's camera type id.
INSTRUMENT_CHOICES LoadInstrumentChoices(const _INSTRUMENT_SETTINGS& settings,
                                         const INSTRUMENT_LISTS& lists, int cameraType);
// The operating mode the controller selects: the record's mode for the
// Omega and the maker's controller, "Heating" for the Athena, the prompt
// otherwise.
std::string ModeChoiceFor(const std::string& tempController, int recordMode,
                          const std::vector<std::string>& modes);
// A list entry selected by exact text, the prompt (entry 0) when missing.
std::string SelectedOrPrompt(const std::vector<std::string>& entries, const std::string& text);

// The indices of the choices; 0 for a prompt.
int ChosenModel(const INSTRUMENT_CHOICES& c);
int ChosenType(const INSTRUMENT_CHOICES& c);

struct INSTRUMENT_ENABLES {
  bool type = false, version = false;
  std::string portGroupText;  // empty: unchanged
  bool port = false, filterPositions = false;
  bool tempGroup = false, tempPort = false, setpoint = false, mode = false;
  std::string cameraGroupText;
  bool cameraVisible = false, camera = false;
  bool complete = false;      // the camera page's controls follow this
  bool unknownModel = false;  // log "No case for current instrument type."
};
INSTRUMENT_ENABLES UpdateInstrumentEnables(const INSTRUMENT_CHOICES& c);

// The setpoint up-down: position p moved by d gives the edit's text.
std::string SetpointForStep(int position, int delta);
// The edit losing the focus: the text to show and the up-down's position.
void SetpointOnFocusLoss(const std::string& text, std::string& shown, int& position);
// The up-down's position for a setpoint (times 10 plus 0.5, truncated).
int SetpointPosition(double setpoint);

struct INSTRUMENT_REFUSAL {
  std::string message;   // the message box (error icon); empty: accepted
  std::string logError;  // an error line for the application log, or empty
  explicit operator bool() const { return !message.empty(); }
};

// OK before the camera page is asked: builds the new record from the
// choices, starting from `edited` (the record the dialog was opened with,
// or the one an auto-detection in the dialog supplied), so that what the
// dialog does not show - firmware version, filter size, shutter, processing
// intelligence, the supports-report flag, the zoom-lens block - is kept.
INSTRUMENT_REFUSAL ValidateInstrumentChoices(const INSTRUMENT_CHOICES& c,
                                             const _INSTRUMENT_SETTINGS& edited,
                                             _INSTRUMENT_SETTINGS& result);

// The Pellor-VF page's block into the new record: its zoom lens port must
// differ from the ports the instrument uses.
INSTRUMENT_REFUSAL ApplyPellorBlock(const _ZLC_SETTINGS& page, _INSTRUMENT_SETTINGS& result);

// Whether the record uses its instrument port and its temperature port.
bool UsesInstrumentPort(const _INSTRUMENT_SETTINGS& s);
bool UsesTempControllerPort(const _INSTRUMENT_SETTINGS& s);

// The display text of a camera type id (the first row of the id); empty
// when the id has none.
std::string CameraTypeText(int cameraType);
