// The command rules as tables over states.
#include "ui/view/ViewCommands.h"

#include "devicemanager/edit/DeviceManagerEdit.h"

#include <gtest/gtest.h>

namespace {

using namespace view;

// A complete project on a valid, disconnected instrument, stopped.
StateSnapshot Ready() {
  StateSnapshot s;
  s.systemState = 1;
  s.connectionState = 0;
  // The flags go by position. Read against the table in InstrumentInUse, the false third value
  // means not connected and the false fifth means the camera is closed, so this instrument is not
  // in use and the set-up commands stay available.
  s.instrument = {true, true, false, true, false, true};
  s.dataOutputValid = s.scheduleValid = s.filterConfigValid = s.siteValid = true;
  // Any count above zero would do for the rules tested here. Run is refused when the main queue is
  // empty, so the complete project needs at least one entry.
  s.mainQueueCount = 3;
  return s;
}

// Each command is checked first on the stopped project and then in both busy states. The first
// pass matters: without it a command that is off for some other reason would pass the second pass
// too.
TEST(CommandRules, StoppedCommandsOffWhileRunningOrStandingBy) {
  const int stoppedOnly[] = {ID_CONNECT,
                             ID_DISCONNECT,
                             ID_RUN,
                             ID_RUN_ACQUIRE,
                             ID_RUN_CONTINUOUS,
                             ID_FILE_NEW,
                             ID_FILE_OPEN,
                             ID_FILE_SAVE,
                             ID_FILE_SAVE_AS,
                             ID_APPLICATION_SETTINGS,
                             ID_SITE_SETUP,
                             ID_DATA_OUTPUT,
                             ID_IS_CHARACTERIZATION,
                             ID_CALIBRATION_ACQUISITION_SETUP,
                             ID_FILTER_SETUP,
                             ID_SCHEDULE_CONFIGURATION,
                             ID_ACQUISITION_SETUP,
                             ID_INSTRUMENT_SETTINGS,
                             ID_DEVICE_MANAGER,
                             ID_CALIBRATION_HARDWARE};
  for (int id : stoppedOnly) EXPECT_TRUE(RuleFor(id, Ready()).enabled) << id << " when stopped";
  for (int state : {2, 3}) {
    // A fresh snapshot for each state keeps the changes of one round out of the next.
    StateSnapshot s = Ready();
    s.systemState = state;
    // Stop needs more than a busy system state: with connection state 0 it is off even in system
    // state 2, as the last check of this test shows. State 2 here lets the same snapshot serve for
    // Stop and for the commands that must be off.
    s.connectionState = 2;
    for (int id : stoppedOnly) EXPECT_FALSE(RuleFor(id, s).enabled) << id << " in state " << state;
    EXPECT_TRUE(RuleFor(ID_STOP, s).enabled);
    // Commands without a rule stay enabled.
    EXPECT_TRUE(RuleFor(32890, s).enabled);
  }
  // Stop mirrors the list above: it is off when the system is stopped.
  EXPECT_FALSE(RuleFor(ID_STOP, Ready()).enabled);
  StateSnapshot connecting = Ready();
  connecting.systemState = 2;
  // Stop is also offered at connection state 3, so it does not depend on the connection being in
  // state 2. Going back to 0 while the system state stays 2 turns it off again.
  connecting.connectionState = 3;
  EXPECT_TRUE(RuleFor(ID_STOP, connecting).enabled);
  connecting.connectionState = 0;
  EXPECT_FALSE(RuleFor(ID_STOP, connecting).enabled);
}

// A run reads the manual settings, the camera and the open project: what
// changes them waits for the stop; the counter test waits for the
// instrument to be disconnected as well.
TEST(CommandRules, WhatARunReadsIsNotChangedWhileItRuns) {
  // These commands are tested apart from the list in the first test because the connection state
  // is left at 0 here. Only the system state differs from Ready(), so it alone must turn them off.
  const int waitForStop[] = {ID_EDIT_CONTINUOUS, ID_EDIT_ACQUISITION, ID_FILE_MRU_FILE1,
                             ID_PRE_SCHEDULE_CONFIGURATION, ID_POST_SCHEDULE_CONFIGURATION};
  for (int id : waitForStop) {
    EXPECT_TRUE(RuleFor(id, Ready()).enabled) << id;
    for (int state : {2, 3}) {
      StateSnapshot s = Ready();
      s.systemState = state;
      EXPECT_FALSE(RuleFor(id, s).enabled) << id << " in state " << state;
    }
  }
  // One pair of system and connection state, with the answer expected for the counter test.
  struct Row {
    int system, connection;
    bool test;
  };
  // Only 1/0 allows the test. The rows 1/1, 1/2 and 1/3 show that a connection state other than 0
  // is enough to refuse it while stopped, and 2/0 and 3/0 show that a busy system is enough while
  // disconnected.
  for (const Row& r : {Row{1, 0, true}, Row{1, 1, false}, Row{1, 2, false}, Row{1, 3, false},
                       Row{2, 0, false}, Row{3, 0, false}, Row{2, 2, false}}) {
    StateSnapshot s = Ready();
    s.systemState = r.system;
    s.connectionState = r.connection;
    // The message prints the pair, such as 1/2, since all rows share this one line.
    EXPECT_EQ(RuleFor(ID_TEST, s).enabled, r.test) << r.system << "/" << r.connection;
    // Exit and the debugging panel's spare button are always there.
    EXPECT_TRUE(RuleFor(ID_APP_EXIT, s).enabled);
    EXPECT_TRUE(RuleFor(ID_BUTTON1, s).enabled);
  }
}

// Connect and Disconnect share one enabled state but have separate check marks. The marks tell the
// user where the connection stands, so they must not be derived from whether the command can be
// chosen.
TEST(CommandRules, ConnectAndDisconnect) {
  struct Row {
    int connection;
    bool deviceNotConnected;  // a failure left one device disconnected
    bool enabled, connectChecked, disconnectChecked;
  };
  // In states 1 and 3 both commands are off and neither is checked. In state 2 both are on and
  // Connect is checked, unless one device failed: then neither mark is true, yet both commands
  // stay on, so the user can connect again or disconnect.
  for (const Row& r : {Row{0, false, true, false, true}, Row{1, false, false, false, false},
                       Row{2, false, true, true, false}, Row{3, false, false, false, false},
                       Row{2, true, true, false, false}}) {
    StateSnapshot s = Ready();
    s.connectionState = r.connection;
    s.deviceNotConnected = r.deviceNotConnected;
    EXPECT_EQ(RuleFor(ID_CONNECT, s).enabled, r.enabled) << r.connection;
    EXPECT_EQ(RuleFor(ID_DISCONNECT, s).enabled, r.enabled) << r.connection;
    EXPECT_EQ(RuleFor(ID_CONNECT, s).checked, r.connectChecked) << r.connection;
    EXPECT_EQ(RuleFor(ID_DISCONNECT, s).checked, r.disconnectChecked) << r.connection;
    // Busy blocks the runs too.
    EXPECT_EQ(RuleFor(ID_RUN, s).enabled, r.enabled) << r.connection;
  }
  // The connection state is still 0 here, where Connect is otherwise on, so the refusal comes from
  // the invalid settings alone.
  StateSnapshot invalid = Ready();
  invalid.instrument.settingsValid = false;
  EXPECT_FALSE(RuleFor(ID_CONNECT, invalid).enabled);
}

TEST(CommandRules, RunNeedsACompleteProject) {
  EXPECT_TRUE(RuleFor(ID_RUN, Ready()).enabled);
  // Builds a complete project with one thing changed. It starts from Ready() on each call, so the
  // changes do not add up and a refused run can be traced to the single field named in the call.
  // The lambdas passed in capture nothing, which lets them convert to the plain function pointer.
  auto without = [](void (*change)(StateSnapshot&)) {
    StateSnapshot s = Ready();
    change(s);
    return s;
  };
  // An empty main queue disables Run whatever the pre- and post-queues hold.
  EXPECT_FALSE(RuleFor(ID_RUN, without([](StateSnapshot& s) { s.mainQueueCount = 0; })).enabled);
  // The main queue matters to Run but not to Run Acquire, so the same empty queue gives opposite
  // answers.
  EXPECT_TRUE(
      RuleFor(ID_RUN_ACQUIRE, without([](StateSnapshot& s) { s.mainQueueCount = 0; })).enabled);
  EXPECT_FALSE(RuleFor(ID_RUN, without([](StateSnapshot& s) { s.scheduleValid = false; })).enabled);
  // A continuous run goes ahead without a valid schedule, while the line above shows that Run does
  // not.
  EXPECT_TRUE(RuleFor(ID_RUN_CONTINUOUS, without([](StateSnapshot& s) { s.scheduleValid = false; }))
                  .enabled);
  EXPECT_FALSE(
      RuleFor(ID_RUN_ACQUIRE, without([](StateSnapshot& s) { s.siteValid = false; })).enabled);
  EXPECT_FALSE(
      RuleFor(ID_RUN, without([](StateSnapshot& s) { s.dataOutputValid = false; })).enabled);
  // Calibration mode needs only the filters and the instrument.
  StateSnapshot cal = Ready();
  // Everything calibration mode does without is taken away at once. If a rule still looked at one
  // of these fields, at least one of the three run commands would turn off.
  cal.calibrationMode = true;
  cal.dataOutputValid = cal.scheduleValid = cal.siteValid = false;
  cal.mainQueueCount = 0;
  for (int id : {ID_RUN, ID_RUN_ACQUIRE, ID_RUN_CONTINUOUS}) EXPECT_TRUE(RuleFor(id, cal).enabled);
  // The filters are the one field changed since the previous loop, so they alone stop all three
  // runs.
  cal.filterConfigValid = false;
  for (int id : {ID_RUN, ID_RUN_ACQUIRE, ID_RUN_CONTINUOUS}) EXPECT_FALSE(RuleFor(id, cal).enabled);
}

TEST(CommandRules, InstrumentInUse) {
  // The facts of an instrument, in the positional order used by Ready(), and whether they count as
  // in use.
  struct Row {
    InstrumentFacts i;
    bool inUse;
  };
  // With a wheel, the connection decides first: disconnected is not in use even with the camera
  // flag set, and connected is in use unless a camera is present but closed. Without a wheel, the
  // open camera decides alone, as the last two rows show.
  for (const Row& r : {
           Row{{false, false, false, false, false, false}, false},
           Row{{true, true, true, true, true, true}, true},    // connected, camera open
           Row{{true, true, true, true, false, true}, false},  // connected, camera closed
           Row{{true, true, true, false, false, true}, true},  // connected, no camera
           Row{{true, true, false, true, true, true}, false},  // disconnected
           Row{{true, false, false, true, true, true}, true},  // no wheel, camera open
           Row{{true, false, false, true, false, true}, false},
       }) {
    // The predicate is checked by itself and then through the commands, so a failure shows whether
    // the facts or the rules are wrong.
    EXPECT_EQ(IsInstrumentInUse(r.i), r.inUse);
    StateSnapshot s = Ready();
    s.instrument = r.i;
    // The connection state stays 0 from Ready(). Device Manager also asks for that, and with
    // another value it would be off in the rows where the instrument is free.
    for (int id : {ID_INSTRUMENT_SETTINGS, ID_DEVICE_MANAGER, ID_CALIBRATION_HARDWARE})
      EXPECT_EQ(RuleFor(id, s).enabled, !r.inUse) << id;
  }
}

// Device Manager is offered exactly when its command acts: stopped, the
// instrument not in use, and the scheduler not connected (it holds the
// configured devices then).
TEST(CommandRules, DeviceManagerOnlyWhileDisconnected) {
  for (int connection : {0, 1, 2, 3}) {
    StateSnapshot s = Ready();
    s.connectionState = connection;
    EXPECT_EQ(RuleFor(ID_DEVICE_MANAGER, s).enabled, connection == 0) << connection;
    // The rule is compared with the check in the Device Manager code as well as with the expected
    // value. If one of them changes alone, the menu would offer a command that does nothing, or
    // hide one that works.
    EXPECT_EQ(RuleFor(ID_DEVICE_MANAGER, s).enabled,
              DeviceManagerDialogs::CanEditDeviceManager(s.systemState, s.connectionState))
        << connection;
    // Instrument Settings keeps its own rule.
    EXPECT_TRUE(RuleFor(ID_INSTRUMENT_SETTINGS, s).enabled) << connection;
  }
}

TEST(CommandRules, EphemerisOverride) {
  StateSnapshot s = Ready();
  EXPECT_TRUE(RuleFor(ID_OVERRIDE, s).enabled);
  // Good and Bad can be chosen only once the override is on.
  EXPECT_FALSE(RuleFor(ID_GOOD, s).enabled);
  EXPECT_FALSE(RuleFor(ID_BAD, s).enabled);
  s.ephemerisOverridden = true;
  // State 1 marks Good. Bad loses nothing but the mark: it stays enabled, so the user can switch
  // from one to the other.
  s.ephemerisOverrideState = 1;
  EXPECT_TRUE(RuleFor(ID_OVERRIDE, s).checked);
  EXPECT_TRUE(RuleFor(ID_GOOD, s).checked);
  EXPECT_FALSE(RuleFor(ID_BAD, s).checked);
  EXPECT_TRUE(RuleFor(ID_BAD, s).enabled);
}

// One snapshot is carried through the whole test, and each step builds on the flags set before it.
// Moving a step changes what the later checks mean.
TEST(CommandRules, ImageDisplayCommands) {
  StateSnapshot s = Ready();
  s.displayMode = DISPLAY_MODE_IMAGE;
  // Nothing to act on without data.
  for (int id : {ID_HISTOGRAMEQUALIZE, IDC_HISTOGRAMCROP, ID_APPLYTOTHUMBNAILS, IDC_SHOWHISTOGRAM,
                 IDC_SHOWSLICEHISTOGRAM, ID_SHOWPOINTINFO, ID_CLEARSELECTION, ID_CENTERSELECTION,
                 ID_ZOOM11, ID_ZOOMALL, ID_ZOOMIN, ID_ZOOMOUT, ID_ZOOMSELECTION, ID_DATA_AUTOSCALEY,
                 ID_DATA_LIMITXSAMPLES})
    EXPECT_FALSE(RuleFor(id, s).enabled) << id;
  s.hasData = true;
  // A depth of 16 stands for the images that have contrast controls; 24 is used further down for
  // colour, which has none.
  s.bitDepth = 16;
  s.thumbnailCount = 3;
  EXPECT_TRUE(RuleFor(ID_HISTOGRAMEQUALIZE, s).enabled);
  EXPECT_FALSE(RuleFor(IDC_HISTOGRAMCROP, s).enabled) << "crop only on top of Equalize";
  s.stretch = true;
  s.crop = true;
  EXPECT_TRUE(RuleFor(IDC_HISTOGRAMCROP, s).enabled);
  EXPECT_TRUE(RuleFor(IDC_HISTOGRAMCROP, s).checked);
  // Only Equalize is switched off. Crop keeps its own flag, so its mark survives while the command
  // is disabled and is back in force when Equalize returns.
  s.stretch = false;
  EXPECT_FALSE(RuleFor(IDC_HISTOGRAMCROP, s).enabled);
  EXPECT_TRUE(RuleFor(IDC_HISTOGRAMCROP, s).checked) << "the flag stays, greyed out";
  EXPECT_FALSE(RuleFor(ID_CLEARSELECTION, s).enabled);
  s.pointSelected = true;
  EXPECT_TRUE(RuleFor(ID_CLEARSELECTION, s).enabled);
  EXPECT_TRUE(RuleFor(ID_SHOWPOINTINFO, s).enabled);
  // A selected point is not enough to zoom to: this command waits for a valid selection, while
  // Clear Selection needed only the point.
  EXPECT_FALSE(RuleFor(ID_ZOOMSELECTION, s).enabled);
  s.selectionValid = true;
  EXPECT_TRUE(RuleFor(ID_ZOOMSELECTION, s).enabled);
  s.applyToThumbnails = true;
  EXPECT_TRUE(RuleFor(ID_APPLYTOTHUMBNAILS, s).checked);
  // The applyToThumbnails flag is still true here. Unlike Crop, this command drops its mark when
  // it is disabled.
  s.thumbnailCount = 0;
  EXPECT_FALSE(RuleFor(ID_APPLYTOTHUMBNAILS, s).enabled);
  EXPECT_FALSE(RuleFor(ID_APPLYTOTHUMBNAILS, s).checked) << "never checked while disabled";
  // Colour: no contrast, histogram or cross section, but zoom.
  s.thumbnailCount = 2;
  // The thumbnail count was put back to 2 first, so Apply to Thumbnails is refused for the colour
  // depth and not for a lack of thumbnails.
  s.bitDepth = 24;
  for (int id : {ID_HISTOGRAMEQUALIZE, IDC_HISTOGRAMCROP, ID_APPLYTOTHUMBNAILS, IDC_SHOWHISTOGRAM,
                 IDC_SHOWSLICEHISTOGRAM})
    EXPECT_FALSE(RuleFor(id, s).enabled) << id << " for colour";
  for (int id : {ID_ZOOM11, ID_ZOOMALL, ID_ZOOMIN, ID_ZOOMOUT})
    EXPECT_TRUE(RuleFor(id, s).enabled) << id << " for colour";
  // There is data at this point, so the display mode is what refuses it.
  EXPECT_FALSE(RuleFor(ID_DATA_AUTOSCALEY, s).enabled) << "a data command in IMAGE";
}

TEST(CommandRules, DataDisplayCommands) {
  StateSnapshot s = Ready();
  s.displayMode = DISPLAY_MODE_DATA;
  s.hasData = true;
  // Only auto scale is set, so the two data commands, both enabled, must differ in their marks.
  s.autoScale = true;
  EXPECT_TRUE(RuleFor(ID_DATA_AUTOSCALEY, s).enabled);
  EXPECT_TRUE(RuleFor(ID_DATA_AUTOSCALEY, s).checked);
  EXPECT_TRUE(RuleFor(ID_DATA_LIMITXSAMPLES, s).enabled);
  EXPECT_FALSE(RuleFor(ID_DATA_LIMITXSAMPLES, s).checked);
  // Data is present, so this refusal does not come from an empty display.
  EXPECT_FALSE(RuleFor(ID_HISTOGRAMEQUALIZE, s).enabled) << "an image command in DATA";
  s.hasData = false;
  EXPECT_FALSE(RuleFor(ID_DATA_AUTOSCALEY, s).enabled);
  // Zooming counts as a command of the view, and starting a run does not.
  EXPECT_TRUE(IsViewCommand(ID_ZOOMIN));
  EXPECT_FALSE(IsViewCommand(ID_RUN));
}

}  // namespace
