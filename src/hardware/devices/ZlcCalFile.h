#pragma once
// The zoom-lens calibration file: plain text, one point per line, a field of
// view in degrees, white space, and the zoom position ("%lf %d"; anything
// after the integer is ignored, a line without both numbers is skipped, the
// first line of a field of view wins). Valid with at least three points.
// Lines may end in LF or CR LF.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class CZlcCalFile {
 public:
  CZlcCalFile() = default;
  ~CZlcCalFile() { Close(); }
  CZlcCalFile(const CZlcCalFile&) = delete;
  CZlcCalFile& operator=(const CZlcCalFile&) = delete;

  // Opens the file read-only.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  // Rewinds the open file, clears the map and reads every line; true when
  // the map holds more than two points.
  bool Parse();
  // The same over a text (the lines of a file).
  bool ParseText(const std::string& text);

  // "%.1f°" per point, ascending by field of view.
  std::vector<std::string> GetFoVList() const;
  const std::map<double, int>& GetMap() const { return m_map; }
  // The zoom position of the first point (ascending) whose field of view is
  // within 0.001 of `fov`; -1 when none is.
  int FindZoomPosition(double fov) const;
  // The field of view of the first point with this zoom position; -1.0 when none.
  double FindFoV(int zoomPosition) const;

 private:
  void ParseLine(const std::string& line);
  FILE* m_file = nullptr;
  std::map<double, int> m_map;
};
