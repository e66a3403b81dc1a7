#pragma once
// Sample files and a recording log for the calibration tests.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "appbase/log/LogFile.h"
#include "support/TestSupport.h"

namespace calibration_test {

// A sphere file "380 to 780 nm" whose value at w nm is w / 100, with the
// given lines in place of the standard ones where set.
struct SphereFile {
  std::string system = "System:ISS-30-VA";
  std::string factor = "AmpsFactor:0.8";
  int start = 380;
  int stop = 780;
  int firstRow = 380;
  int lastRow = 780;
  std::string eol = "\n";

  std::string Text() const {
    std::ostringstream out;
    out << "SphereOptics Spectral Radiance Calibration" << eol << system << eol << factor << eol
        << "StartWL:" << start << eol << "StopWL:" << stop << eol << "Units: W/(sr m^2 nm)" << eol;
    for (int w = firstRow; w <= lastRow; ++w) out << w << " " << w / 100.0 << eol;
    return out.str();
  }
};

// A log at super-debug level in a folder of its own.
struct TestLog {
  testing_support::TempDir dir;
  std::shared_ptr<CLogFile> log = std::make_shared<CLogFile>(dir.path().string(), "Test", 4);

  std::string Text() {
    log->Flush();
    std::string all;
    for (const auto& p : log->GetLogFilePaths()) all += testing_support::ReadFile(p);
    return all;
  }
  bool Has(const std::string& text) { return Text().find(text) != std::string::npos; }
  // The text after `marker` on every line that holds it, in order.
  std::vector<std::string> After(const std::string& marker) {
    std::vector<std::string> out;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.find(marker);
      if (at == std::string::npos) continue;
      std::string rest = line.substr(at + marker.size());
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
      out.push_back(rest);
    }
    return out;
  }
};

// The folder of this test's data files.
inline std::filesystem::path DataFolder() {
  return std::filesystem::path(__FILE__).parent_path() / "data";
}

}  // namespace calibration_test
