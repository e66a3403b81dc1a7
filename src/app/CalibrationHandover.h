#pragma once
// The calibration start's hand-over in the running program: the project
// document takes the records and the scheduler runs the calibrate mode.
#include <functional>

#include "photometry/calibration/CalibrationJobs.h"

class CCorvaneDoc;

class CAppCalibrationHandover final : public ICalibrationHandover {
 public:
  // `start` is the scheduler's Start(mode, calibration, disconnect-all).
  using StartMode = std::function<bool(int mode, bool calibration, bool disconnectAll)>;
  CAppCalibrationHandover(CCorvaneDoc& doc, StartMode start)
      : m_doc(doc), m_start(std::move(start)) {}

  int GetInstrumentModel() override;
  void SetCalibrationStructs(std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>>& records) override;
  bool StartCalibrateMode(int mode, BOOL disconnectAll) override;

 private:
  CCorvaneDoc& m_doc;
  StartMode m_start;
};
