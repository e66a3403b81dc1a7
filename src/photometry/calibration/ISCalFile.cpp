#include "photometry/calibration/ISCalFile.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "photometry/calibration/CalNumbers.h"
#include "photometry/calibration/CalibrationPaths.h"

namespace {

bool StartsWith(const std::string& line, const char* keyword) {
  return line.compare(0, std::strlen(keyword), keyword) == 0;
}

bool Fail(std::string* problem, const std::string& text) {
  if (problem) *problem = text;
  return false;
}

}  // namespace

bool CISCalFile::Open(const std::string& path) {
  Close();
  m_open = calibration_paths::ReadWholeFile(path, m_text);
  return m_open;
}

void CISCalFile::Close() {
  m_open = false;
  m_text.clear();
}

BOOL CISCalFile::IsValid() const {
  return m_open && Validate(ParseText(m_text), nullptr) ? TRUE : FALSE;
}

SphereCalTable CISCalFile::ParseText(const std::string& text) {
  SphereCalTable table;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    if (StartsWith(line, "System:")) {
      std::string name = line.substr(7);
      // A name of blanks is no name.
      size_t first = name.find_first_not_of(" \t");
      table.SystemName = first == std::string::npos ? std::string() : name;
    } else if (StartsWith(line, "AmpsFactor:")) {
      pos = 11;
      double factor = 0.0;
      if (cal_numbers::ScanDouble(line, pos, factor)) table.AmpsFactor = factor;
    } else if (StartsWith(line, "StartWL:")) {
      pos = 8;
      int wl = 0;
      if (cal_numbers::ScanInt(line, pos, wl)) table.StartWL = wl;
    } else if (StartsWith(line, "StopWL:")) {
      pos = 7;
      int wl = 0;
      if (cal_numbers::ScanInt(line, pos, wl)) table.StopWL = wl;
    } else {
      int wl = 0;
      double value = 0.0;
      if (cal_numbers::ScanInt(line, pos, wl) && cal_numbers::ScanDouble(line, pos, value)) {
        table.Wavelengths.push_back(wl);
        table.Values.push_back(value);
      }
    }
  }
  return table;
}

bool CISCalFile::Validate(const SphereCalTable& t, std::string* problem) {
  if (t.SystemName.empty()) return Fail(problem, "no system name");
  if (!(t.AmpsFactor > 0.0) || !std::isfinite(t.AmpsFactor))
    return Fail(problem, "AmpsFactor missing or not above 0");
  if (t.StartWL <= 0 || t.StopWL <= 0) return Fail(problem, "StartWL or StopWL not above 0");
  if (t.StopWL < t.StartWL) return Fail(problem, "StopWL below StartWL");
  long long expected = static_cast<long long>(t.StopWL) - t.StartWL + 1;
  if (static_cast<long long>(t.Wavelengths.size()) != expected)
    return Fail(problem, std::to_string(t.Wavelengths.size()) +
                             " table rows where StartWL to StopWL needs " +
                             std::to_string(expected));
  for (size_t i = 0; i < t.Wavelengths.size(); ++i) {
    if (i > 0 && t.Wavelengths[i] <= t.Wavelengths[i - 1])
      return Fail(problem, "wavelengths not in ascending order at " +
                               std::to_string(t.Wavelengths[i]) + " nm");
    if (!std::isfinite(t.Values[i]))
      return Fail(problem, "no finite value at " + std::to_string(t.Wavelengths[i]) + " nm");
  }
  return true;
}
