#pragma once
// What the application's settings dialogs decide, in plain code: the
// entries of their lists, the checks made on OK with their messages, and
// what OK stores. The dialogs only show the controls and forward to these.
#include <optional>
#include <string>
#include <vector>

struct DATA_OUTPUT_SETTINGS;

namespace settings_dialogs {

// ---- Application settings ------------------------------------------------

// The log levels that may be chosen: "Normal", "+ Debug", "+ Super Debug".
std::vector<std::string> LogLevelEntries();
// "On Startup:", sorted as the list shows it.
std::vector<std::string> StartupEntries();
// "Crash report delivery options:".
std::vector<std::string> CrashDeliveryEntries();

// The entry a list shows for a stored text: the text itself when it is an
// entry, otherwise (empty or unknown) `fallback`, or the first entry when
// no fallback is given.
std::string ShownEntry(const std::vector<std::string>& entries, const std::string& text,
                       const std::string& fallback = std::string());

// Choosing this level shows the warning below, each time it is chosen.
bool WarnsOnChoosing(const std::string& levelName);
inline constexpr const char kSuperDebugWarning[] =
    "WARNING: Only enable \"+ Super Debug\" logging when instructed to do so by Velmar "
    "Verizireda technical support. This mode will create very large log files that could "
    "impact system performance.";

// The new-log hour when its edit loses the focus: the leading decimal
// integer of the text (0 when there is none) clamped to 0 through 23.
int CorrectedLogHour(const std::string& text);
// The integer exchange on OK: blanks, an optional sign and digits, nothing
// else; none for any other text.
std::optional<int> ParseDialogInteger(const std::string& text);
inline constexpr const char kNotAnInteger[] = "Please enter an integer.";

// The log folder on OK: an empty text, a path that does not exist, is not a
// folder, or a folder Corvane cannot create a file in is refused with the
// message returned; empty when the folder can take the log. Checked here,
// where a person can pick another one, because a log that cannot open its
// file can only drop its lines.
std::string CheckLogFolder(const std::string& path);

// ---- Data and image output --------------------------------------------

inline constexpr const char kConfigureInstrumentFirst[] =
    "Please Configure Instrument Settings First";
inline constexpr const char kNoImageFormat[] =
    "No image file format selected!\nPlease select at least one image format.";
inline constexpr const char kNoDataPath[] = "No data file path selected!";

// The folder and format controls are shown once an instrument type is
// configured (model not 0); otherwise the notice takes their place.
bool ShowsOutputFields(int instrumentModel);
// "Create new data files every": "Minute", "Hour", "Day".
std::vector<std::string> SavePeriodEntries();
inline constexpr const char kDefaultSavePeriod[] = "Hour";

// The checks on OK: empty when accepted. Image output needs one format at
// least (a hidden FITS switch counts); data output needs a root folder.
std::string CheckImageOutput(const DATA_OUTPUT_SETTINGS& edited);
std::string CheckDataOutput(const DATA_OUTPUT_SETTINGS& edited);
// What OK stores into the project: the image dialog's four fields or the
// data dialog's two, and the output's valid flag.
void ApplyImageOutputEdit(DATA_OUTPUT_SETTINGS& project, const DATA_OUTPUT_SETTINGS& edited);
void ApplyDataOutputEdit(DATA_OUTPUT_SETTINGS& project, const DATA_OUTPUT_SETTINGS& edited);

// ---- Temperature set-point -------------------------------------------

struct SetpointCheck {
  bool Accepted = false;
  int Hundredths = 0;   // the entry in hundredths of a degree, when accepted
  std::string Message;  // why not, when refused
};

// The entry of the set-point prompt: the number at the start of its first
// 16 characters (0 when there is none), typed with the user's decimal
// separator and minus sign, in hundredths of a degree rounded half away
// from zero; refused outside [minSetpoint, maxSetpoint] (hundredths). The
// comparison is made on the whole value, so no entry wraps into the range.
SetpointCheck CheckSetpoint(const std::string& text, int minSetpoint, int maxSetpoint,
                            const std::string& decimalSeparator = ".",
                            const std::string& minusSign = "-");
std::string SetpointRangeMessage(int minSetpoint, int maxSetpoint);

}  // namespace settings_dialogs
