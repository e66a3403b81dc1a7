#pragma once
// The integrating sphere's spectral calibration file as its maker writes it
// (SphereOptics layout): a text file read line by line, in which each
// keyword opens its line:
//   "System:<name>"      the sphere system
//   "AmpsFactor:<num>"   the lamp current the table refers to
//   "StartWL:<nm>"       first wavelength
//   "StopWL:<nm>"        last wavelength
//   "<nm> <value>"       one table row (both numbers read)
// Anything else is ignored. Lines may end in LF or CR LF.
#include <string>
#include <vector>

#include "appbase/util/Types.h"

struct SphereCalTable {
  std::string SystemName;
  double AmpsFactor = 0.0;
  int StartWL = 0;
  int StopWL = 0;
  std::vector<int> Wavelengths;  // nm, file order
  std::vector<double> Values;    // spectral radiance at AmpsFactor
};

class CISCalFile {
 public:
  // Reads the whole file; false when it cannot be read.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_open; }

  // True when the open file is a usable table (see Validate).
  BOOL IsValid() const;
  // The table rows and the factor of the open file.
  SphereCalTable ReadTable() const { return ParseText(m_text); }

  static SphereCalTable ParseText(const std::string& text);
  // A usable table has a system name, a factor, start and stop above 0,
  // StopWL - StartWL + 1 rows, wavelengths in ascending order and finite
  // values. Otherwise false, and `problem` (when given) says what is wrong.
  static bool Validate(const SphereCalTable& table, std::string* problem);

 private:
  bool m_open = false;
  std::string m_text;
};
