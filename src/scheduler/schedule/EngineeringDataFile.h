#pragma once
// The housekeeping file (".engdat") of one in-range period of the
// photometer schedule: a fixed header, then one comma-separated row every
// 15 s with the time, the filter temperature, sun, moon and phase, and the
// shutter and light-sensor states. Lines end CR LF.
//
// Layout: the signature byte 0x89, "ENGDAT", the version "02", "[HEADER]",
// the column line, then the marker block CR LF "[DATA]" CR LF directly
// after them (136 bytes in all); rows follow the marker. An existing file
// is never overwritten or extended.
#include <cstdio>
#include <string>

#include "appbase/util/SystemTime.h"
#include "appbase/util/Types.h"

class CInstrumentBase;
class CLogFile;

// One row's values; -999.9 and -1 until first read.
struct ENGINEERING_DATA {
  double FilterTemperature = -999.9;
  double SunElevation = -999.9;
  double MoonElevation = -999.9;
  double MoonPhase = -999.9;
  int ShutterState = -1;      // 1 open, 0 closed, -1 not read
  int LightSensorState = -1;  // 0 light, 1 dark, -1 not read
};

// Which columns the instrument can fill; asked anew for every row.
struct ENGINEERING_COLUMNS {
  bool temperature = false;  // a temperature controller
  bool shutter = false;      // a shutter device or a camera shutter
  bool lightSensor = false;  // a shutter device
  static ENGINEERING_COLUMNS Of(const CInstrumentBase* instrument);
};

inline constexpr const char kEngineeringColumns[] =
    "Timestamp,Filter Temperature,Sun Elevation,Moon Elevation,Moon Phase,Shutter State,Light "
    "Sensor State";

class CEngineeringDataFile {
 public:
  CEngineeringDataFile() = default;
  explicit CEngineeringDataFile(const std::string& path, CLogFile* log = nullptr)
      : m_path(path), m_log(log) {}
  ~CEngineeringDataFile() { Close(); }
  CEngineeringDataFile(const CEngineeringDataFile&) = delete;
  CEngineeringDataFile& operator=(const CEngineeringDataFile&) = delete;

  BOOL SetPath(const std::string& path) {
    m_path = path;
    return TRUE;
  }
  const std::string& GetPath() const { return m_path; }
  void SetLog(CLogFile* log) { m_log = log; }

  // Makes the folder with its parents and creates the file new; FALSE with
  // an error line when the folder cannot be made, the file exists or
  // cannot be created. Without `create` it opens a file that exists.
  BOOL OpenFile(BOOL create);
  BOOL WriteHeader();
  // One row, written and flushed at once; FALSE with an error line when
  // the file is not open or the row cannot be written.
  BOOL WriteRecord(const SYSTEMTIME& utc, const ENGINEERING_DATA& record,
                   const ENGINEERING_COLUMNS& columns);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

  // "YYYYMMDD_hhmmss_Engineering_Data_Log.engdat" of the UTC start.
  static std::string FileName(const SYSTEMTIME& start);
  // The row's text without its line end.
  static std::string FormatRecord(const SYSTEMTIME& utc, const ENGINEERING_DATA& record,
                                  const ENGINEERING_COLUMNS& columns);

 private:
  // Text with every LF written as CR LF, flushed.
  bool WriteText(const std::string& text);

  std::string m_path;
  CLogFile* m_log = nullptr;
  FILE* m_file = nullptr;
};
