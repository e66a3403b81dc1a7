#pragma once
// The commands of the main window and the view, and the one function that
// says whether each is enabled and shown checked, from a snapshot of the
// state. The ribbon and the view ask the same function.
#include <optional>

namespace view {

// Command ids as the ribbon resource gives them.
enum CommandId : int {
  ID_CONNECT = 32838,
  ID_DISCONNECT = 32835,
  ID_RUN = 32778,
  ID_RUN_ACQUIRE = 32834,
  ID_RUN_CONTINUOUS = 32836,
  ID_STOP = 32779,
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_APPLICATION_SETTINGS = 32796,
  ID_SITE_SETUP = 32797,
  ID_DATA_OUTPUT = 32876,
  ID_IS_CHARACTERIZATION = 32879,
  ID_CALIBRATION_ACQUISITION_SETUP = 32832,
  ID_FILTER_SETUP = 32798,
  ID_SCHEDULE_CONFIGURATION = 32803,
  ID_ACQUISITION_SETUP = 32887,
  ID_INSTRUMENT_SETTINGS = 32822,
  ID_DEVICE_MANAGER = 32880,
  ID_CALIBRATION_HARDWARE = 32829,
  ID_EDIT_CONTINUOUS = 32839,
  ID_EDIT_ACQUISITION = 32841,
  ID_PRE_SCHEDULE_CONFIGURATION = 32885,
  ID_POST_SCHEDULE_CONFIGURATION = 32886,
  ID_FILE_MRU_FILE1 = 57616,  // the recent-file list
  ID_APP_EXIT = 57665,
  ID_APP_ABOUT = 57664,
  ID_TEST = 32868,
  ID_BUTTON1 = 32884,
  ID_OPEN_LOGS_FOLDER = 32878,
  ID_OVERRIDE = 32883,
  ID_GOOD = 32881,
  ID_BAD = 32882,
  // The view's own.
  ID_HISTOGRAMEQUALIZE = 32849,
  IDC_HISTOGRAMCROP = 32851,
  ID_APPLYTOTHUMBNAILS = 32852,
  IDC_SHOWHISTOGRAM = 32857,
  IDC_SHOWSLICEHISTOGRAM = 32858,
  ID_SHOWPOINTINFO = 32859,
  ID_CLEARSELECTION = 32855,
  ID_CENTERSELECTION = 32860,
  ID_ZOOM11 = 32847,
  ID_ZOOMALL = 32846,
  ID_ZOOMIN = 32843,
  ID_ZOOMOUT = 32844,
  ID_ZOOMSELECTION = 32845,
  ID_DATA_AUTOSCALEY = 32867,
  ID_DATA_LIMITXSAMPLES = 32873,
};

enum DisplayMode : int { DISPLAY_MODE_IMAGE = 0, DISPLAY_MODE_DATA = 1 };

// What the instrument-in-use rule reads of `theInstrument`.
struct InstrumentFacts {
  bool exists = false;
  bool configured = false;  // a filter wheel or shutter controller is set up
  bool connected = false;
  bool hasCamera = false;
  bool cameraOpen = false;
  bool settingsValid = false;
};
bool IsInstrumentInUse(const InstrumentFacts& instrument);

struct StateSnapshot {
  // The application, the scheduler and the project.
  int systemState = 1;  // 1 stopped, 2 running, 3 standby
  bool calibrationMode = false;
  int connectionState = 0;  // 0 disconnected, 1 disconnecting, 2 connected, 3 connecting
  // Connected, but a failure left one device disconnected: "Connect" is
  // not shown checked and connects that device again.
  bool deviceNotConnected = false;
  InstrumentFacts instrument;
  bool dataOutputValid = false;
  bool scheduleValid = false;
  bool filterConfigValid = false;
  int mainQueueCount = 0;
  bool siteValid = false;
  bool ephemerisOverridden = false;
  int ephemerisOverrideState = 0;
  // The view.
  int displayMode = DISPLAY_MODE_IMAGE;
  bool hasData = false;  // the main display
  int bitDepth = 0;      // of the main display's image
  bool stretch = false;
  bool crop = false;
  bool applyToThumbnails = false;
  int thumbnailCount = 0;
  bool histogramVisible = false;
  bool crossSectionVisible = false;
  bool pointSelected = false;
  bool showPointValue = false;
  bool selectionValid = false;
  bool autoScale = false;
  bool sampleLimited = false;
};

struct CommandRule {
  bool enabled = true;
  bool checked = false;
};
// The rule of a command; commands without a rule are always enabled.
// Whatever changes what a run reads (the manual acquisition and the pre-
// and post-schedule configurations, another project from the recent-file
// list) waits for the system to stop, and the photon-counter test also for
// the instrument to be disconnected, since a run or a connection may be
// counting on that unit.
CommandRule RuleFor(int id, const StateSnapshot& s);
// Whether the view handles the command itself (the display categories).
bool IsViewCommand(int id);

}  // namespace view
