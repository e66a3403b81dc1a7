/*
 * Works out what the instrument dialog shows and accepts, as functions over texts and records that
 * keep no state between calls. MakeInstrumentLists builds lists with a prompt as entry 0,
 * LoadInstrumentChoices turns a record into selected texts, and UpdateInstrumentEnables derives
 * the enabled controls from those texts. On OK, ValidateInstrumentChoices turns the texts back
 * into a record, and ApplyPellorBlock can then add the zoom lens block to that finished record. A
 * prompt and an unknown name both translate to index 0, so code that must tell a prompt from a
 * real entry compares the text.
 */
#include "hardware/instrument/InstrumentSettingsChoice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "hardware/instrument/InstrumentNames.h"
#include "hardware/serial/ComSettingsChoice.h"

namespace {

std::vector<std::string> WithPrompt(const char* prompt, std::vector<std::string> entries) {
  entries.insert(entries.begin(), prompt);
  return entries;
}

std::string Text(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  // The C form whatever the process locale says.
  for (char& ch : text)
    if (ch == ',') ch = '.';
  return text;
}

// "COM%d" read as sscanf reads it: true and the number when it scans.
bool ScanPort(const std::string& text, int& port) {
  // At least one character must follow the prefix. Text after the digits is ignored, so "COM12 x"
  // gives 12, and a failed scan leaves the caller's port as it was.
  if (text.size() < 4 || text.compare(0, 3, "COM") != 0) return false;
  const char* begin = text.data() + 3;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), port);
  return ec == std::errc() && end != begin;
}

bool ScanInt(const std::string& text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end != text.data();
}

// Skips leading blanks and one plus sign because from_chars accepts neither. Trailing text is
// ignored, so " +23.5 C" gives 23.5, and text without a number gives 0.0.
double ReadNumber(const std::string& text) {
  double value = 0.0;
  const char* begin = text.data();
  while (begin < text.data() + text.size() && *begin == ' ') ++begin;
  if (begin < text.data() + text.size() && *begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  return ec == std::errc() ? value : 0.0;
}

// Index 0 stands for "not found" as well as for whichever entry has that index; callers that care
// rule out the prompt separately.
int IndexOf(bool (*toIndex)(const std::string&, int&), const std::string& text) {
  int index = 0;
  return toIndex(text, index) ? index : 0;
}

std::string NameOf(bool (*toName)(int, std::string&), int index) {
  std::string name;
  return toName(index, name) ? name : std::string();
}

// The message must not be empty: an INSTRUMENT_REFUSAL with an empty message counts as acceptance,
// which is what the validators return as {}.
INSTRUMENT_REFUSAL Refuse(std::string message, std::string log = {}) {
  return {std::move(message), std::move(log)};
}

constexpr const char* kWhere = "CInstrumentSettingsDlg::ValidateAndSaveSelections() ";

}  // namespace

std::vector<std::string> VersionEntries(int type) {
  if (type == TYPE_SINGLE) return WithPrompt(kSelectVersion, GetShutterControllerVersionNames());
  if (type == TYPE_MULTI) return WithPrompt(kSelectVersion, GetFilterWheelVersionNames());
  return {kSelectVersion};
}

std::vector<std::string> FilterPositionEntries(int type) {
  if (type == TYPE_SINGLE) return {kSelectPort, "1"};
  if (type == TYPE_MULTI) return {kSelectPort, "6", "8"};
  return {kSelectPort};
}

INSTRUMENT_LISTS MakeInstrumentLists(int type, const std::vector<int>& ports) {
  INSTRUMENT_LISTS l;
  l.model = WithPrompt(kSelectModel, GetInstrumentModelNames());
  l.type = WithPrompt(kSelectConfiguration, GetInstrumentTypeNames());
  l.version = VersionEntries(type);
  l.port = WithPrompt(kSelectPort, ComPortEntries(ports));
  l.filterPositions = FilterPositionEntries(type);
  l.tempController = WithPrompt(kSelectTempController, GetTempControllerNames());
  l.mode = WithPrompt(kSelectMode, GetTemperatureModeNames());
  l.camera = WithPrompt(kSelectCamera, GetCameraTypeNames());
  return l;
}

// The search starts at entry 1, past the prompt, and the check for an empty list comes first
// because begin() + 1 would not be valid there.
std::string SelectedOrPrompt(const std::vector<std::string>& entries, const std::string& text) {
  if (entries.empty()) return {};
  if (!text.empty() && std::find(entries.begin() + 1, entries.end(), text) != entries.end())
    return text;
  return entries[0];
}

std::string ModeChoiceFor(const std::string& tempController, int recordMode,
                          const std::vector<std::string>& modes) {
  const int controller = IndexOf(TempControllerNameToIndex, tempController);
  // The prompt has to be caught by its text, since its index is 0 and could equal that of a real
  // controller. `modes` must hold at least its prompt.
  if (tempController == kSelectTempController) return modes[0];
  if (controller == TC_ATHENA16)
    return SelectedOrPrompt(modes, NameOf(TemperatureModeIndexToName, TEMPMODE_HEAT));
  if (controller == TC_CNI32 || controller == TC_VELMAR)
    return SelectedOrPrompt(modes, NameOf(TemperatureModeIndexToName, recordMode));
  return modes[0];
}

// Walks the same names that fill the camera list and converts each back to an id, so a text found
// here is also an entry that SelectedOrPrompt can match.
std::string CameraTypeText(int cameraType) {
  for (const std::string& name : GetCameraTypeNames()) {
    int type = -1;
    if (CameraTypeNameToType(name, type) && type == cameraType) return name;
  }
  return {};
}

INSTRUMENT_CHOICES LoadInstrumentChoices(const _INSTRUMENT_SETTINGS& s, const INSTRUMENT_LISTS& l,
                                         int cameraType) {
  INSTRUMENT_CHOICES c;
  c.model = SelectedOrPrompt(l.model, NameOf(InstrumentModelIndexToName, s.Model));
  c.type = SelectedOrPrompt(l.type, NameOf(InstrumentTypeIndexToName, s.Type));
  // The version and position lists are built again from the record's own type, so the selection
  // does not depend on the type `l` was made for.
  const std::vector<std::string> versions = VersionEntries(s.Type);
  if (s.Type == TYPE_SINGLE)
    c.version = SelectedOrPrompt(
        versions, NameOf(ShutterControllerVersionIndexToName, s.ShutterControllerVersion));
  else if (s.Type == TYPE_MULTI)
    c.version =
        SelectedOrPrompt(versions, NameOf(FilterWheelVersionIndexToName, s.FilterWheelVersion));
  else
    c.version = kSelectVersion;
  // A port of 0 or less means none is set. Port 3 looks for "COM3", and falls back to the prompt
  // if that port is not in the list.
  auto port = [&](int n) {
    return n > 0 ? SelectedOrPrompt(l.port, "COM" + std::to_string(n)) : l.port[0];
  };
  c.instrumentPort = port(s.InstrumentCOMSettings.port);
  c.tempPort = port(s.TempControllerCOMSettings.port);
  const std::vector<std::string> positions = FilterPositionEntries(s.Type);
  // One filter position is fixed for TYPE_SINGLE whatever the record says. For TYPE_MULTI a count
  // of 6 selects "6", while 7 has no entry and gives the prompt.
  c.filterPositions =
      SelectedOrPrompt(positions, s.Type == TYPE_SINGLE ? "1" : std::to_string(s.NumberOfFilters));
  c.tempController =
      SelectedOrPrompt(l.tempController, NameOf(TempControllerIndexToName, s.TempController));
  c.setpoint = Text("%.1f", s.TempSetpoint1);
  // Takes the controller text just selected, not the record's index, so a controller that fell
  // back to its prompt also puts the mode on its prompt.
  c.mode = ModeChoiceFor(c.tempController, s.TemperatureMode, l.mode);
  c.camera = SelectedOrPrompt(l.camera, CameraTypeText(cameraType));
  return c;
}

int ChosenModel(const INSTRUMENT_CHOICES& c) {
  return IndexOf(InstrumentModelNameToIndex, c.model);
}
int ChosenType(const INSTRUMENT_CHOICES& c) {
  return IndexOf(InstrumentTypeNameToIndex, c.type);
}

// The controls open in a chain: a model enables the type, both enable the version, and all three
// set `complete`, on which the rest depends. It reads only the texts, so it can be called again
// after each change.
INSTRUMENT_ENABLES UpdateInstrumentEnables(const INSTRUMENT_CHOICES& c) {
  INSTRUMENT_ENABLES e;
  const bool model = c.model != kSelectModel;
  const bool type = c.type != kSelectConfiguration;
  const bool version = c.version != kSelectVersion;
  const bool complete = model && type && version;
  const int kind = ChosenType(c);
  e.complete = complete;
  e.type = model;
  e.version = model && type;
  if (kind == TYPE_SINGLE) e.portGroupText = "2. Shutter Controller";
  if (kind == TYPE_MULTI) e.portGroupText = "2. Filterwheel";
  // The index alone cannot tell the version prompt from an entry with index 0, hence the added
  // test of `version`.
  const bool noShutterController =
      kind == TYPE_SINGLE && IndexOf(ShutterControllerVersionNameToIndex, c.version) == SC_NONE &&
      version;
  e.port = complete && !noShutterController;
  e.filterPositions = complete && kind == TYPE_MULTI;
  e.tempGroup = complete && kind == TYPE_MULTI;
  const bool controller = c.tempController != kSelectTempController &&
                          IndexOf(TempControllerNameToIndex, c.tempController) != TC_NONE;
  e.tempPort = e.tempGroup && controller;
  e.setpoint = e.tempPort;
  // The mode stays disabled for TC_ATHENA16 because ModeChoiceFor gives that controller a fixed
  // mode.
  e.mode = e.tempPort && IndexOf(TempControllerNameToIndex, c.tempController) != TC_ATHENA16;
  // The model alone decides which camera group is shown; enabling its control also needs
  // `complete`. MODEL_UNKNOWN changes nothing, and only an index without a case sets
  // `unknownModel`.
  switch (ChosenModel(c)) {
    case MODEL_HALDEN:
    case MODEL_KESTLE:
    case MODEL_ORRIN:
      e.cameraGroupText = "4. Camera Settings";
      e.cameraVisible = true;
      e.camera = complete;
      break;
    case MODEL_PELLOR_VF:
    case MODEL_PELLOR:
      e.cameraGroupText = "4. Additional Photometer Settings";
      break;
    case MODEL_UNKNOWN:
      break;
    default:
      e.unknownModel = true;
      break;
  }
  return e;
}

std::string SetpointForStep(int position, int delta) {
  return Text("%.1f", std::clamp((position + delta) / 10.0, -50.0, 50.0));
}

// Text and position are set together so that the next step starts from what is shown. An empty
// edit becomes 25.0, "60" is limited to "50.0" with position 500, and text without a number reads
// as 0.
void SetpointOnFocusLoss(const std::string& text, std::string& shown, int& position) {
  if (text.empty()) {
    shown = "25.0";
    position = 250;
    return;
  }
  const double value = std::clamp(ReadNumber(text), -50.0, 50.0);
  shown = Text("%.1f", value);
  position = static_cast<int>(value * 10);
}

int SetpointPosition(double setpoint) {
  return static_cast<int>(setpoint * 10 + 0.5);
}

bool UsesInstrumentPort(const _INSTRUMENT_SETTINGS& s) {
  return !(s.Type == TYPE_SINGLE && s.ShutterControllerVersion == SC_NONE);
}

bool UsesTempControllerPort(const _INSTRUMENT_SETTINGS& s) {
  return s.Type == TYPE_MULTI && s.TempController != TC_NONE;
}

INSTRUMENT_REFUSAL ValidateInstrumentChoices(const INSTRUMENT_CHOICES& c,
                                             const _INSTRUMENT_SETTINGS& edited,
                                             _INSTRUMENT_SETTINGS& result) {
  // All work is done on a copy, and `result` is written only at the very end, so a refusal leaves
  // the caller's record untouched.
  _INSTRUMENT_SETTINGS s = edited;
  const _INSTRUMENT_SETTINGS defaults;
  if (c.model == kSelectModel) return Refuse("Please enter an Instrument Model.");
  if (c.type == kSelectConfiguration) return Refuse("Please enter an Instrument Type.");
  if (c.version == kSelectVersion) return Refuse("Please enter an Instrument Version.");
  s.Model = ChosenModel(c);
  s.Type = ChosenType(c);
  if (s.Type == TYPE_SINGLE) {
    s.ShutterControllerVersion = IndexOf(ShutterControllerVersionNameToIndex, c.version);
    // The version that belongs to the other configuration goes back to its default, so no stale
    // value from the edited record survives a change of type.
    s.FilterWheelVersion = defaults.FilterWheelVersion;
    s.Motor = 0;
  } else {
    s.FilterWheelVersion = IndexOf(FilterWheelVersionNameToIndex, c.version);
    s.ShutterControllerVersion = defaults.ShutterControllerVersion;
    if (s.FilterWheelVersion == FW_LEGACY)
      s.Motor = 3;
    else if (s.FilterWheelVersion == FW_STANDARD)
      s.Motor = 2;
    else
      s.Motor = defaults.Motor;
  }

  // Needs the type and shutter controller version set above. When the port is not used, the edited
  // record's port settings are carried over unchecked.
  if (UsesInstrumentPort(s)) {
    if (c.instrumentPort == kSelectPort) return Refuse("Please select an Instrument COM port.");
    if (!ScanPort(c.instrumentPort, s.InstrumentCOMSettings.port))
      return Refuse(
          "Error parsing instrument COM port. Contact Velmar Verizireda for assistance.",
          std::string(kWhere) + "Error parsing instrument COM port. \"" + c.instrumentPort + "\"");
  }

  if (s.Type == TYPE_SINGLE) {
    s.NumberOfFilters = 1;
    s.TempController = TC_NONE;
  } else {
    if (c.filterPositions == kSelectPort)
      return Refuse("Please select the Number of Filter Positions.");
    if (!ScanInt(c.filterPositions, s.NumberOfFilters))
      return Refuse("Error parsing number of filters. Contact Velmar Verizireda for assistance.",
                    std::string(kWhere) + "Error parsing number of filter positions. \"" +
                        c.filterPositions + "\"");
    if (c.tempController == kSelectTempController)
      return Refuse("Please enter a Temperature Controller Type.");
    s.TempController = IndexOf(TempControllerNameToIndex, c.tempController);
    // With TC_NONE the controller's port, mode and setpoints keep the edited record's values.
    if (s.TempController != TC_NONE) {
      if (c.tempPort == kSelectPort)
        return Refuse("Please select a Temperature Controller COM port.");
      if (!ScanPort(c.tempPort, s.TempControllerCOMSettings.port))
        return Refuse(
            "Error parsing instrument COM port. Contact Velmar Verizireda for assistance.",
            std::string(kWhere) + "Error parsing temperature controller COM port. \"" + c.tempPort +
                "\"");
      // The Kestle wheel and its controller share one line.
      if (s.Model != MODEL_KESTLE &&
          s.TempControllerCOMSettings.port == s.InstrumentCOMSettings.port)
        return Refuse(
            "Temperature Controller COM port must be different from Instrument COM port.");
      if (c.mode == kSelectMode)
        return Refuse("Please enter a Temperature Controller Operating Mode.");
      s.TemperatureMode = IndexOf(TemperatureModeNameToIndex, c.mode);
      // The second setpoint keeps its distance from the first.
      s.TempSetpoint1 = ReadNumber(c.setpoint);
      // With 23.0 and 23.5 in the edited record and 30.0 entered, the second setpoint becomes 23.5
      // - 23.0 + 30.0 = 30.5.
      s.TempSetpoint2 = edited.TempSetpoint2 - edited.TempSetpoint1 + s.TempSetpoint1;
    }
  }
  s.ValidSettings = 1;
  result = s;
  return {};
}

// Expects the record that ValidateInstrumentChoices produced, since it compares against that
// record's ports. A port number the record holds but does not use cannot cause a refusal, and a
// refusal leaves `result` unchanged.
INSTRUMENT_REFUSAL ApplyPellorBlock(const _ZLC_SETTINGS& page, _INSTRUMENT_SETTINGS& result) {
  const int zlc = page.COMSettings.port;
  if ((UsesInstrumentPort(result) && zlc == result.InstrumentCOMSettings.port) ||
      (UsesTempControllerPort(result) && zlc == result.TempControllerCOMSettings.port))
    return Refuse("Zoom Lens Controller COM port must be unique.");
  result.ZLCSettings = page;
  return {};
}
