/*
 * Decides how long the restart after a crash waits, and carries the run of quick crashes from one
 * process to the next in a small text file. RecordCrash reads that file, appends the new crash,
 * decides from the end of the list and writes back the part that still matters. The formatter and
 * the parser must agree on the line layout, since each call reads what an earlier one wrote. The
 * waiting loop takes its clock and its reason to stop from the caller.
 */
#include "app/crash/CrashRestarts.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/crash/CrashSettings.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"

namespace crash {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Trimming does not change the delay, since the steps end at the fourth crash. The count does stop
// growing: 16 kept plus the new one gives 17 at most.
constexpr size_t kMaxKept = 16;
constexpr std::chrono::seconds kDelays[] = {1min, 5min, 15min, 1h};

bool IsQuick(const CrashRecord& r) {
  // The limit itself counts: 60000 ms is quick, 60001 ms is not.
  return r.uptime <= kQuickCrashUptime;
}

bool ParseIsoUtc(const std::string& text, platform::UtcTime& t) {
  struct tm tm {};
  int ms = 0, used = 0;
  // The %n is reached only when the final Z has matched, and it does not add to the return value.
  // A missing Z leaves `used` at 0, and trailing text makes it differ from the size, so both are
  // refused.
  if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
             &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms, &used) != 7 ||
      static_cast<size_t>(used) != text.size())
    return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC; mktime would shift them by the local zone.
  time_t secs = timegm(&tm);
  t = std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(ms);
  return true;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Ordinal(int n) {
  // The last two digits go first: 11 and 111 take "th", while 21 takes "st".
  int tens = n % 100, ones = n % 10;
  const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                       : ones == 1                ? "st"
                       : ones == 2                ? "nd"
                       : ones == 3                ? "rd"
                                                  : "th";
  return std::to_string(n) + suffix;
}

}  // namespace

RestartDecision DecideRestart(const std::vector<CrashRecord>& history) {
  RestartDecision d;
  // Counts back from the newest crash and stops at the first long run: uptimes of 5 s, 300 s, 2 s
  // and 3 s give 2, hence 5 minutes.
  for (auto it = history.rbegin(); it != history.rend() && IsQuick(*it); ++it) ++d.quickCrashes;
  if (d.quickCrashes == 0) return d;
  constexpr int kSteps = static_cast<int>(std::size(kDelays));
  // The return above keeps the index from becoming -1; a count of 7 is cut to 4 and takes the last
  // step, 1 hour.
  d.delay = kDelays[std::min(d.quickCrashes, kSteps) - 1];
  return d;
}

std::vector<CrashRecord> KeptHistory(std::vector<CrashRecord> history) {
  size_t quick = 0;
  for (auto it = history.rbegin(); it != history.rend() && IsQuick(*it); ++it) ++quick;
  quick = std::min(quick, kMaxKept);
  history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(quick));
  return history;
}

std::string FormatCrashHistory(const std::vector<CrashRecord>& history) {
  std::string text;
  for (const auto& r : history)
    text += FormatTimestampMs(r.crashed) + "\t" + std::to_string(r.uptime.count()) + "\n";
  return text;
}

std::vector<CrashRecord> ParseCrashHistory(const std::string& text) {
  std::vector<CrashRecord> history;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    CrashRecord r;
    if (!ParseIsoUtc(line.substr(0, tab), r.crashed)) continue;
    std::string uptime = line.substr(tab + 1);
    // At most 18 digits always fit a long long, so stoll below cannot throw. The digit check also
    // refuses signs and blanks.
    if (uptime.empty() || uptime.size() > 18 ||
        uptime.find_first_not_of("0123456789") != std::string::npos)
      continue;
    r.uptime = std::chrono::milliseconds(std::stoll(uptime));
    history.push_back(r);
  }
  return history;
}

RestartDecision RecordCrash(const fs::path& file, const CrashRecord& crash, std::string& error) {
  std::vector<CrashRecord> history = ParseCrashHistory(ReadText(file));
  history.push_back(crash);
  RestartDecision d = DecideRestart(history);
  // The last crash is kept even after a long run, so that a reporter still
  // waiting from before sees that a later crash has come.
  std::vector<CrashRecord> kept = KeptHistory(history);
  if (kept.empty()) kept.push_back(crash);
  // A failed write still returns the decision. `error` is not touched on success, so the caller
  // should pass it in empty.
  if (!platform::WriteFileAtomically(file, FormatCrashHistory(kept)))
    error = "the crash history \"" + file.string() + "\" cannot be written";
  return d;
}

bool LastRecordedCrash(const fs::path& file, CrashRecord& last) {
  std::vector<CrashRecord> history = ParseCrashHistory(ReadText(file));
  if (history.empty()) return false;
  last = history.back();
  return true;
}

std::string DescribeDelay(std::chrono::seconds delay) {
  auto plural = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // Hours are tried before minutes because 3600 also divides by 60. So 7200 gives "2 hours", 90
  // gives "90 s", and zero falls through to "0 s".
  if (delay.count() % 3600 == 0 && delay.count() > 0) return plural(delay.count() / 3600, "hour");
  if (delay.count() % 60 == 0 && delay.count() > 0) return plural(delay.count() / 60, "minute");
  return std::to_string(delay.count()) + " s";
}

std::string RestartDelayText(const CrashRecord& crash, const RestartDecision& decision) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(crash.uptime).count();
  return std::string("Corvane crashed ") + std::to_string(secs) + " s after its start, the " +
         Ordinal(decision.quickCrashes) + " crash in a row within " +
         std::to_string(kQuickCrashUptime.count()) + " s of a start: the restart waits " +
         DescribeDelay(decision.delay) + ", until " +
         FormatTimestamp(crash.crashed + decision.delay) + ".";
}

bool WaitOutRestartDelay(platform::Clock& clock, platform::Duration delay,
                         const std::function<bool()>& standDown, platform::Duration poll) {
  // The deadline is fixed once on the steady clock, so neither a changed wall clock nor a slow
  // `standDown` stretches the wait.
  const platform::SteadyTime end = clock.SteadyNow() + delay;
  for (;;) {
    // Asked before the time is checked, so even a zero delay can be called off. Without a
    // function, the whole delay is waited out.
    if (standDown && standDown()) return false;
    const platform::SteadyTime now = clock.SteadyNow();
    if (now >= end) return true;
    clock.Sleep(std::min<platform::Duration>(poll, end - now));
  }
}

bool InstanceIsRunning(const fs::path& settings, pid_t except) {
  const fs::path lock = platform::RunningLockPath(settings);
  if (!platform::IsFileLocked(lock)) return false;
  const pid_t holder = platform::LockHolderPid(lock);
  // A held lock whose holder comes back as 0 counts as a running instance, whatever `except` is.
  return holder == 0 || holder != except;
}

}  // namespace crash
