#pragma once
// One crash report: the files and properties packed into a zip archive.
#include <filesystem>
#include <string>
#include <vector>

#include "app/crash/CrashSettings.h"

namespace crashreport {

struct ReportFile {
  std::filesystem::path source;  // a file on disk, or empty for `content`
  std::string content;
  std::string name;         // name inside the archive
  std::string description;  // "Corvane Project", "System Log 1", ...
  bool listSource = true;   // false for a temporary file of the reporter's own
};

struct Report {
  std::string guid;
  std::string version;
  crash::ReportProperties properties;
  std::vector<ReportFile> files;
  std::vector<std::string> notes;  // what could not be collected, and why
};

// Writes <folder>/<name> (through a temporary file, as libzip does) with the
// files, plus "report.xml" that lists the properties, the files with their
// descriptions, and the notes. A file that cannot be read is left out and
// noted. Returns false with `error` set when the archive cannot be written.
bool WriteReportArchive(const Report& report, const std::filesystem::path& zipPath,
                        std::string& error);

// Reads the guid, version and properties back from an archive's
// "report.xml"; false with `error` set when there is none.
bool ReadReportArchive(const std::filesystem::path& zipPath, Report& report, std::string& error);

}  // namespace crashreport
