#pragma once
// Saving an Omega controller's 37 configuration registers to an Omega
// settings file, on a worker thread.
#include <string>

#include "rigwell/DialogWorker.h"

class COmegaSettingsSaver {
 public:
  explicit COmegaSettingsSaver(IWorkerView& view) : m_view(view) {}

  // Starts a save from the port list's entry (kSelectOne: none) into the
  // file; false while one runs.
  bool Start(const std::string& portEntry, const std::string& outputPath);
  void Cancel() { m_worker.Cancel(); }
  bool IsRunning() const { return m_worker.IsRunning(); }
  // Cancels a save and waits for its end.
  void Stop() { m_worker.Stop(); }

  // The save itself, on the calling thread (the worker runs it).
  void Run(const std::string& portEntry, const std::string& outputPath);

 private:
  IWorkerView& m_view;
  CDialogWorker m_worker;  // last: its thread uses the members above
};

// Whether a file can be created in the folder of `path` (a probe file is
// made and removed again); the chosen file itself is not touched.
bool CanCreateFileBeside(const std::string& path);
