#pragma once
// The engineering data thread of the photometer schedule: while the sky is
// in range it writes one ".engdat" row every 15 s (filter temperature, sun,
// moon, phase, shutter and light sensor) into a file named from its own
// start, directly in the project's root folder.
//
// It ends on a stop signal of its own (a manual-reset event, so that a
// stop is never lost to another waiter), and Stop joins it: the schedule
// stops it before it disconnects the instrument and before it starts the
// next one, so no two run at once and none outlives the instrument or the
// thread object. Start and Stop are called by one thread (the schedule's).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/Event.h"
#include "scheduler/SchedulerHost.h"

class CInstrumentBase;
class CLogFile;

struct ENGINEERING_THREAD_SETUP {
  std::string rootPath;  // ImageRootPath
  std::shared_ptr<CInstrumentBase> instrument;
  std::function<SCHEDULER_SKY()> sky;  // the sky now
  std::shared_ptr<CLogFile> log;
};

class CEngineeringDataThread {
 public:
  static constexpr std::chrono::milliseconds kPeriod{15000};

  CEngineeringDataThread() = default;
  ~CEngineeringDataThread() { Stop(); }
  CEngineeringDataThread(const CEngineeringDataThread&) = delete;
  CEngineeringDataThread& operator=(const CEngineeringDataThread&) = delete;

  // Stops and joins a thread that still runs, then starts a new one; false
  // when no thread could be made.
  bool Start(ENGINEERING_THREAD_SETUP setup);
  // Signals the thread and waits for it to end; nothing when none runs.
  void Stop();
  // A thread is between its start and its last line.
  bool IsRunning() const { return m_bRunning.load(); }

  // Tests: the next starts fail as if no thread could be made.
  void SetStartFailsForTesting(bool fail) { m_bFailStarts = fail; }

 private:
  void Run(const ENGINEERING_THREAD_SETUP& setup);

  platform::Event m_stop{platform::Event::Reset::Manual};
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bFailStarts{false};
  std::jthread m_thread;
};
