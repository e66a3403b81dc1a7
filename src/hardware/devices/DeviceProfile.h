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
  // otherwise the write answers success.
  bool registerWriteFailureFails = true;
  // Register writes that fail are told to the user in a box that waits for
  // an answer (the service tool has someone at the keyboard).
  bool registerWriteFailureBox = false;

  static DeviceProfile Corvane() { return {}; }
  static DeviceProfile ServiceTool() { return {false, false, false, true}; }
};
