#pragma once
// Crash reporting of the running program. Installed around the message loop,
// it catches the fatal signals and std::terminate. The handler is
// async-signal-safe: it runs on its own stack, takes no lock and allocates
// nothing (everything it needs is prepared at install time), writes what it
// can (signal, thread, backtrace) to a file and starts the reporter program
// corvane-crashreport, which builds the report from files, delivers it and
// restarts Corvane as the settings say. Then the crashed process ends.
//
// Thread safety: Install, Uninstall, SetProjectPath and RefreshFiles may be
// called from any thread; the handler itself may fire on any thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crash {

struct CrashHandlerOptions {
  // The program's version text ("Version" of the report).
  std::string version;
  // Parts of the main log (CLogFile::GetLogFilePaths); called at install and
  // then every few seconds from a helper thread, so it must be thread-safe.
  std::function<std::vector<std::string>()> logFilePaths;
  // Where an error of the crash reporting itself goes (the main log).
  std::function<void(const std::string&)> logError;
  // Writes out what the log holds in memory; the helper thread calls it at
  // every refresh. The handler itself writes out every log's lines without
  // it (LogBuffer::WriteOutForCrash), since this takes the log's lock.
  std::function<void()> flushLog;
  // Defaults: corvane-crashreport beside the running program, the running
  // program itself, <common app data>/Velmar Verizireda/Corvane/CrashReports
  // and the program's settings store.
  std::filesystem::path reporterPath;
  std::filesystem::path programPath;
  std::filesystem::path reportsFolder;
  std::filesystem::path settingsFile;
  // How long the program has run when the handler is installed; by default
  // the process's own age. A crash soon after the start delays the restart.
  std::optional<std::chrono::milliseconds> uptimeAtInstall;
};

// The options for the program's main log (CLogFile::GetMainLog), asked for
// afresh at every refresh, and the given version.
CrashHandlerOptions OptionsForMainLog(std::string version);
// Installs for the program with the main log and the file version, first
// thing in main(): a crash at any moment of the start is reported. False
// when it cannot be installed; the reason goes to the main log once there
// is one (OnMainLogChanged). The program goes on without it.
bool InstallCrashReporting();
// The application has a new main log: writes what the crash reporting could
// not write before, and lists the log's parts for a report at once.
void OnMainLogChanged();

std::filesystem::path DefaultReportsFolder();
std::filesystem::path DefaultReporterPath();

// Installs the handlers; false (with the reason logged through
// options.logError) when they cannot be installed: the program goes on
// without crash reporting. A second install replaces the first.
bool InstallCrashHandler(CrashHandlerOptions options);
void UninstallCrashHandler();
bool IsCrashHandlerInstalled();

// The project file that goes into a report; empty for a project never saved.
void SetCrashProjectPath(const std::string& path);
// Flushes the log and rewrites the list of files the reporter collects now
// (both also happen every few seconds).
void RefreshCrashFiles();

// The report on demand (command 32863, Ctrl+Alt+D): starts the reporter as a
// manual report, waits until it has taken what it needs from the running
// program, and ends the process at once with exit code 0; nothing is saved
// and no destructor runs.
[[noreturn]] void GenerateCrashReportAndExit();

// Installs and uninstalls around a scope (the message loop).
class ScopedCrashHandler {
 public:
  explicit ScopedCrashHandler(CrashHandlerOptions options)
      : m_installed(InstallCrashHandler(std::move(options))) {}
  ~ScopedCrashHandler() {
    if (m_installed) UninstallCrashHandler();
  }
  ScopedCrashHandler(const ScopedCrashHandler&) = delete;
  ScopedCrashHandler& operator=(const ScopedCrashHandler&) = delete;
  bool installed() const { return m_installed; }

 private:
  bool m_installed;
};

// Gives the calling thread an alternate signal stack, so that a stack
// overflow in it is reported too (the installing thread has one already).
// The stack is released when the thread ends. False when it cannot be had.
bool PrepareThreadForCrashes();

}  // namespace crash
