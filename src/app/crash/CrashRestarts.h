#pragma once
// Restarts after a crash that cannot loop: a crash soon after the program
// started (a crash loop, or a fault that comes back at once) makes the next
// restart wait, longer each time; a crash after a long run restarts at once.
// The crashes that count are kept in a small file in the reports folder, so
// the reporter of each crash knows the ones before.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace crash {

// A crash at most this long after the program's start is a quick one.
inline constexpr std::chrono::seconds kQuickCrashUptime{60};
// The name of the history file in the reports folder.
inline constexpr const char* kRestartHistoryFile = "restart-history.txt";

struct CrashRecord {
  platform::UtcTime crashed;
  std::chrono::milliseconds uptime{0};  // how long the program had run
  // The same crash, as far as the history file keeps it (to the millisecond).
  bool operator==(const CrashRecord& other) const {
    using std::chrono::floor;
    using std::chrono::milliseconds;
    return floor<milliseconds>(crashed) == floor<milliseconds>(other.crashed) &&
           uptime == other.uptime;
  }
};

struct RestartDecision {
  std::chrono::seconds delay{0};  // 0: the restart follows at once
  int quickCrashes = 0;           // quick crashes in a row, the last one included
};

// From the crashes so far, oldest first, the last being the one that has
// just happened: no wait after a crash that was not quick; after quick
// crashes in a row, 1, 5 and 15 minutes, then an hour for every further one.
RestartDecision DecideRestart(const std::vector<CrashRecord>& history);

// What the decision needs of a history: the quick crashes at its end (at
// most the last 16). A crash after a long run leaves none.
std::vector<CrashRecord> KeptHistory(std::vector<CrashRecord> history);

// One line per crash: "<UTC time, %Y-%m-%dT%H:%M:%S.mmmZ>\t<uptime in ms>".
std::string FormatCrashHistory(const std::vector<CrashRecord>& history);
// Lines that cannot be read are left out.
std::vector<CrashRecord> ParseCrashHistory(const std::string& text);

// Adds the crash to the history kept in `file`, decides and writes back
// what the next decision needs. A file that cannot be read is an empty
// history; one that cannot be written is reported through `error`.
RestartDecision RecordCrash(const std::filesystem::path& file, const CrashRecord& crash,
                            std::string& error);
// The last crash the history file holds (to see whether a later crash has
// taken over the restart); false when it holds none.
bool LastRecordedCrash(const std::filesystem::path& file, CrashRecord& last);

// "1 minute", "5 minutes", "1 hour", "2 hours", "30 s".
std::string DescribeDelay(std::chrono::seconds delay);
// The line that the log, the report and the reporter's account carry when
// the restart waits, for example "Corvane crashed 1 s after its start, the
// 2nd crash in a row within 60 s of a start: the restart waits 5 minutes,
// until 2026-12-27T13:05:00Z."
std::string RestartDelayText(const CrashRecord& crash, const RestartDecision& decision);

// Waits `delay` of the clock's time in steps of `poll`, asking `standDown`
// after each; true when the whole delay has passed, false as soon as
// `standDown` says so.
bool WaitOutRestartDelay(platform::Clock& clock, platform::Duration delay,
                         const std::function<bool()>& standDown,
                         platform::Duration poll = std::chrono::seconds(1));

// A Corvane of this instance runs: one on the settings store `settings`
// (it holds the store's running lock), other than the process `except`
// (the one that crashed, on its way out). Programs of other stores or
// users, from the same executable or not, do not count.
bool InstanceIsRunning(const std::filesystem::path& settings, pid_t except);

}  // namespace crash
