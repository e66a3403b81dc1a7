/*
 * Reads calibration points from a file or a text into a map ordered by field of view, and looks
 * them up in either direction. Both parsers feed ParseLine and start from an empty map, so a new
 * parse replaces the old points. Close leaves the map alone, so lookups work without the file.
 */
#include "hardware/devices/ZlcCalFile.h"

#include <cmath>

bool CZlcCalFile::Open(const std::string& path) {
  Close();
  m_file = std::fopen(path.c_str(), "rb");
  return m_file != nullptr;
}

void CZlcCalFile::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void CZlcCalFile::ParseLine(const std::string& line) {
  double fov = 0;
  int zoom = 0;
  if (std::sscanf(line.c_str(), "%lf %d", &fov, &zoom) != 2) return;
  // "%lf" also accepts "nan" and "inf"; a NaN key would break the map's ordering.
  if (!std::isfinite(fov)) return;
  m_map.emplace(fov, zoom);  // an earlier line of the same field of view stays
}

bool CZlcCalFile::Parse() {
  m_map.clear();
  if (!m_file) return false;
  std::rewind(m_file);
  std::string line;
  // Kept as int so that a 0xFF byte differs from EOF.
  int c;
  while ((c = std::fgetc(m_file)) != EOF) {
    if (c == '\n') {
      ParseLine(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // The last line may lack its line feed.
  if (!line.empty()) ParseLine(line);
  return m_map.size() > 2;
}

bool CZlcCalFile::ParseText(const std::string& text) {
  m_map.clear();
  size_t start = 0;
  // A text ending in a line feed gives one last empty line, which ParseLine skips; start then
  // passes the size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ParseLine(text.substr(start, end - start));
    start = end + 1;
  }
  return m_map.size() > 2;
}

std::vector<std::string> CZlcCalFile::GetFoVList() const {
  std::vector<std::string> list;
  for (const auto& [fov, zoom] : m_map) {
    char text[64];
    // The two escaped bytes are the degree sign in UTF-8.
    std::snprintf(text, sizeof text, "%.1f\xC2\xB0", fov);
    list.emplace_back(text);
  }
  return list;
}

int CZlcCalFile::FindZoomPosition(double fov) const {
  for (const auto& [f, zoom] : m_map)
    if (std::fabs(f - fov) < 0.001) return zoom;
  return -1;
}

double CZlcCalFile::FindFoV(int zoomPosition) const {
  for (const auto& [f, zoom] : m_map)
    if (zoom == zoomPosition) return f;
  return -1.0;
}
