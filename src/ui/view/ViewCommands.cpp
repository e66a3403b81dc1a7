#include "ui/view/ViewCommands.h"

#include "devicemanager/edit/DeviceManagerEdit.h"

namespace view {

bool IsInstrumentInUse(const InstrumentFacts& i) {
  if (!i.exists) return false;
  if (i.configured) return i.connected && (!i.hasCamera || i.cameraOpen);
  return i.hasCamera && i.cameraOpen;
}

bool IsViewCommand(int id) {
  switch (id) {
    case ID_HISTOGRAMEQUALIZE:
    case IDC_HISTOGRAMCROP:
    case ID_APPLYTOTHUMBNAILS:
    case IDC_SHOWHISTOGRAM:
    case IDC_SHOWSLICEHISTOGRAM:
    case ID_SHOWPOINTINFO:
    case ID_CLEARSELECTION:
    case ID_CENTERSELECTION:
    case ID_ZOOM11:
    case ID_ZOOMALL:
    case ID_ZOOMIN:
    case ID_ZOOMOUT:
    case ID_ZOOMSELECTION:
    case ID_DATA_AUTOSCALEY:
    case ID_DATA_LIMITXSAMPLES:
      return true;
    default:
      return false;
  }
}

CommandRule RuleFor(int id, const StateSnapshot& s) {
  const bool stopped = s.systemState == 1;
  const bool busy = s.connectionState == 1 || s.connectionState == 3;
  const bool instrumentValid = s.instrument.exists && s.instrument.settingsValid;
  const bool inUse = IsInstrumentInUse(s.instrument);
  const bool image = s.displayMode == DISPLAY_MODE_IMAGE;
  const bool data = s.displayMode == DISPLAY_MODE_DATA;
  const bool colour = s.bitDepth == 24;
  const bool runAcquire =
      s.calibrationMode ? stopped && !busy && s.filterConfigValid && instrumentValid
                        : stopped && !busy && s.dataOutputValid && s.siteValid && instrumentValid;
  switch (id) {
    case ID_CONNECT:
      return {stopped && (s.connectionState == 0 || s.connectionState == 2) && instrumentValid,
              s.connectionState == 2 && !s.deviceNotConnected};
    case ID_DISCONNECT:
      return {stopped && (s.connectionState == 0 || s.connectionState == 2) && instrumentValid,
              s.connectionState == 0};
    case ID_RUN:
      if (s.calibrationMode) return {runAcquire, false};
      return {stopped && !busy && s.dataOutputValid && s.scheduleValid && s.mainQueueCount > 0 &&
                  s.siteValid && instrumentValid,
              false};
    case ID_RUN_ACQUIRE:
    case ID_RUN_CONTINUOUS:
      return {runAcquire, false};
    case ID_STOP:
      return {!stopped && (s.connectionState == 2 || s.connectionState == 3), false};
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_MRU_FILE1:
    case ID_EDIT_CONTINUOUS:
    case ID_EDIT_ACQUISITION:
    case ID_PRE_SCHEDULE_CONFIGURATION:
    case ID_POST_SCHEDULE_CONFIGURATION:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_APPLICATION_SETTINGS:
    case ID_SITE_SETUP:
    case ID_DATA_OUTPUT:
    case ID_IS_CHARACTERIZATION:
    case ID_CALIBRATION_ACQUISITION_SETUP:
      return {stopped, false};
    case ID_FILTER_SETUP:
    case ID_SCHEDULE_CONFIGURATION:
      return {stopped && instrumentValid, false};
    case ID_ACQUISITION_SETUP:
      return {stopped && instrumentValid && s.filterConfigValid, false};
    case ID_INSTRUMENT_SETTINGS:
    case ID_CALIBRATION_HARDWARE:
      return {stopped && !inUse, false};
    case ID_DEVICE_MANAGER:
      // The scheduler holds the configured devices while it is connected.
      return {stopped && !inUse &&
                  DeviceManagerDialogs::CanEditDeviceManager(s.systemState, s.connectionState),
              false};
    case ID_TEST:
      return {stopped && s.connectionState == 0, false};
    case ID_OVERRIDE:
      return {true, s.ephemerisOverridden};
    case ID_GOOD:
      return {s.ephemerisOverridden, s.ephemerisOverrideState != 0};
    case ID_BAD:
      return {s.ephemerisOverridden, s.ephemerisOverrideState == 0};

    case ID_HISTOGRAMEQUALIZE:
      return {image && s.hasData && !colour, image && s.hasData && s.stretch};
    case IDC_HISTOGRAMCROP:
      return {image && s.hasData && !colour && s.stretch, image && s.hasData && s.crop};
    case ID_APPLYTOTHUMBNAILS: {
      const bool enabled = image && s.hasData && !colour && s.thumbnailCount > 0;
      return {enabled, enabled && s.applyToThumbnails};
    }
    case IDC_SHOWHISTOGRAM:
      return {s.hasData && !colour, s.histogramVisible};
    case IDC_SHOWSLICEHISTOGRAM:
      return {s.hasData && !colour, s.crossSectionVisible};
    case ID_SHOWPOINTINFO:
      return {s.hasData && s.pointSelected, s.showPointValue};
    case ID_CLEARSELECTION:
    case ID_CENTERSELECTION:
      return {s.hasData && s.pointSelected, false};
    case ID_ZOOM11:
    case ID_ZOOMALL:
    case ID_ZOOMIN:
    case ID_ZOOMOUT:
      return {s.hasData, false};
    case ID_ZOOMSELECTION:
      return {s.hasData && s.selectionValid, false};
    case ID_DATA_AUTOSCALEY:
      return {data && s.hasData, s.autoScale};
    case ID_DATA_LIMITXSAMPLES:
      return {data && s.hasData, s.sampleLimited};
    default:
      return {true, false};
  }
}

}  // namespace view
