#pragma once
// The few behaviours in which the service tool, which builds the same device
// classes, differs from Corvane. A device takes its profile at construction.
struct DeviceProfile {
  // Time-outs come from the settings store ("Filterwheel Timeouts", "Omega
  // Timeouts") and go back there; otherwise the built-in values are used and
  // nothing is written.
  bool timeoutsFromSettings = true;
  // Opening or closing a shutter succeeds only when the device then reports
  // the new state.
  bool checkShutterState = true;
  // A register that never reads back its value fails the write (logged);
  // otherwise the user is told in a box and the write answers success.
  bool registerWriteFailureFails = true;

  static DeviceProfile Corvane() { return {}; }
  static DeviceProfile ServiceTool() { return {false, false, false}; }
};
