/*
 * Passes the calibration start's requests on to the current instrument, the project document and
 * the start callback.
 */
#include "app/CalibrationHandover.h"

#include "app/project/CorvaneDoc.h"
#include "hardware/instrument/InstrumentBase.h"

int CAppCalibrationHandover::GetInstrumentModel() {
  auto instrument = theInstrument.Get();
  return instrument ? instrument->GetModel() : -1;
}

void CAppCalibrationHandover::SetCalibrationStructs(
    std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>>& records) {
  m_doc.SetCalibrationStructs(records);
}

bool CAppCalibrationHandover::StartCalibrateMode(int mode, BOOL disconnectAll) {
  // An empty callback counts as a start that failed.
  return m_start && m_start(mode, true, disconnectAll != FALSE);
}
