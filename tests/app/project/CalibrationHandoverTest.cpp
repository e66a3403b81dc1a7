#include "app/CalibrationHandover.h"

#include <gtest/gtest.h>

#include "app/project/ProjectTestSupport.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

TEST(AppCalibrationHandover, TheProjectTakesTheRecordsAndTheSchedulerTheMode) {
  testing_support::ScopedEnvironment env;
  FakeHost host;
  CCorvaneDoc doc{host};
  std::vector<std::tuple<int, bool, bool>> started;
  CAppCalibrationHandover handover(doc, [&](int mode, bool calibration, bool all) {
    started.emplace_back(mode, calibration, all);
    return true;
  });
  theInstrument.Reset();
  EXPECT_EQ(handover.GetInstrumentModel(), -1);
  auto instrument = MakeInstrument(TYPE_SINGLE, 0, nullptr);
  ASSERT_TRUE(instrument);
  _INSTRUMENT_SETTINGS settings = instrument->GetInstrumentSettings();
  settings.Model = MODEL_PELLOR_VF;
  instrument->SetInstrumentSettings(settings);
  theInstrument.Set(instrument);
  EXPECT_EQ(handover.GetInstrumentModel(), MODEL_PELLOR_VF);

  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> records;
  records.push_back(std::make_unique<_CRVCAL_PELLORVF_PHOTOMETER_STRUCT>());
  records.back()->InstrumentType = kCalRecordPellorVF;
  CalibrationStartResult result;
  result.Success = true;
  result.PowerDown = TRUE;
  result.Records = std::move(records);
  EXPECT_TRUE(CompleteCalibrationStart(result, handover, nullptr));
  ASSERT_EQ(doc.m_calibrationStructs.size(), 1u);
  EXPECT_NE(AsPhotometerRecord(doc.m_calibrationStructs[0].get()), nullptr);
  EXPECT_EQ(started, (std::vector<std::tuple<int, bool, bool>>{{6, true, true}}));
  theInstrument.Reset();
}

}  // namespace
