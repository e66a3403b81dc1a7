/*
 * Samples the instrument and the sky on a thread of its own and writes each sample as one row of a
 * file. Start moves the setup into the new thread, whose shared pointers keep the instrument and
 * the log alive while Run uses them. The stop event doubles as the timer: Run waits on it between
 * rows, so Stop cuts a pause short instead of waiting it out.
 */
#include "scheduler/threads/EngineeringDataThread.h"

#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "appbase/util/SystemTime.h"
#include "hardware/instrument/InstrumentBase.h"
#include "scheduler/schedule/EngineeringDataFile.h"

bool CEngineeringDataThread::Start(ENGINEERING_THREAD_SETUP setup) {
  Stop();
  if (m_bFailStarts) return false;
  // The event is manual-reset and stays set after a Stop; left so, the new thread would write one
  // row and end.
  m_stop.ResetEvent();
  // Set before the thread exists: a thread that ends quickly could otherwise clear the flag first
  // and leave it stuck at true.
  m_bRunning = true;
  try {
    m_thread = std::jthread([this, setup = std::move(setup)] {
      Run(setup);
      m_bRunning = false;
    });
  } catch (const std::system_error&) {
    m_bRunning = false;
    return false;
  }
  return true;
}

void CEngineeringDataThread::Stop() {
  // A thread that ended by itself, as after a failed header, is still joinable and gets joined
  // here.
  if (!m_thread.joinable()) return;
  m_stop.Set();
  m_thread.join();
}

void CEngineeringDataThread::Run(const ENGINEERING_THREAD_SETUP& setup) {
  CLogFile* log = setup.log.get();
  if (log)
    log->LogInfo("CPellorVFScheduleThread::EngineeringDataThread() Thread has been started.");
  const std::string path =
      CombinePath(setup.rootPath, CEngineeringDataFile::FileName(GetUtcSystemTime()));
  CEngineeringDataFile file(path, log);
  CInstrumentBase* instrument = setup.instrument.get();
  // Which values to ask for is decided once; whether a column reads "N/A"
  // is asked of the instrument for every row.
  const ENGINEERING_COLUMNS asked = ENGINEERING_COLUMNS::Of(instrument);
  if (!file.WriteHeader()) {
    if (log)
      log->LogError(
          "CPellorVFScheduleThread::EngineeringDataThread() Error creating engineering file with "
          "name \"%s\".",
          path.c_str());
  } else {
    ENGINEERING_DATA record;
    // The first row is written without waiting. The pause begins after a row's queries and
    // writing, so rows lie slightly more than 15 s apart.
    do {
      const SYSTEMTIME now = GetUtcSystemTime();
      // A failed query leaves the value of the last row.
      double temperature = 0.0;
      int state = 0;
      if (asked.temperature && instrument->GetCurrentTemperature(&temperature))
        record.FilterTemperature = temperature;
      else if (asked.temperature && log)
        log->LogError(
            "CPellorVFScheduleThread::EngineeringDataThread() Error getting current filter "
            "temperature.");
      if (setup.sky) {
        const SCHEDULER_SKY sky = setup.sky();
        record.SunElevation = sky.sunElevation;
        record.MoonElevation = sky.moonElevation;
        record.MoonPhase = sky.moonPhase;
      }
      if (asked.shutter && instrument->GetShutterState(&state))
        record.ShutterState = state;
      else if (asked.shutter && log)
        log->LogError(
            "CPellorVFScheduleThread::EngineeringDataThread() Error getting current shutter "
            "state.");
      if (asked.lightSensor && instrument->GetLightSensorState(&state))
        record.LightSensorState = state;
      else if (asked.lightSensor && log)
        log->LogError(
            "CPellorVFScheduleThread::EngineeringDataThread() Error getting light sensor state.");
      file.WriteRecord(now, record, ENGINEERING_COLUMNS::Of(instrument));
    } while (!m_stop.Wait(kPeriod));
  }
  file.Close();
  if (log) log->LogInfo("CPellorVFScheduleThread::EngineeringDataThread() Thread is exiting.");
}
