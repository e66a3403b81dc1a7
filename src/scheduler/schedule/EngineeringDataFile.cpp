/*
 * Writes a comma-separated log whose file is opened by WriteHeader and then extended one row at a
 * time by WriteRecord. The header call has to come first, because WriteRecord does not open the
 * file and fails while none is open. Both send their text through WriteText, which converts line
 * ends and flushes. The open stream is the shared state, released by Close, and failures go to the
 * log when one is set.
 */
#include "scheduler/schedule/EngineeringDataFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/NumberText.h"
#include "hardware/instrument/InstrumentBase.h"

using number_text::FormatFixed;

namespace {

// A state column: -1 was never read; a value the device cannot report is
// an error, never one of the two states.
std::string StateColumn(bool shown, int state, const char* whenOne, const char* whenZero) {
  if (!shown) return ",N/A";
  return std::string(",") + (state == -1  ? "UNKNOWN"
                             : state == 0 ? whenZero
                             : state == 1 ? whenOne
                                          : "ERROR");
}

}  // namespace

ENGINEERING_COLUMNS ENGINEERING_COLUMNS::Of(const CInstrumentBase* instrument) {
  ENGINEERING_COLUMNS c;
  // Without an instrument all three flags stay false, so a row then has N/A for temperature,
  // shutter and light sensor but still carries the sun and moon values.
  if (!instrument) return c;
  c.temperature = instrument->HasTempController();
  c.shutter = instrument->HasShutter(true);
  c.lightSensor = instrument->HasShutterDevice();
  return c;
}

std::string CEngineeringDataFile::FileName(const SYSTEMTIME& t) {
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_Engineering_Data_Log.engdat", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return name;
}

BOOL CEngineeringDataFile::OpenFile(BOOL create) {
  namespace fs = std::filesystem;
  if (m_file) return TRUE;
  fs::path path(m_path);
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    // An error is ignored when the directory is there after all, for instance because another
    // process made it meanwhile.
    if (ec && !fs::is_directory(path.parent_path())) {
      if (m_log)
        m_log->LogError("CEngineeringDataFile::OpenFile() Error creating directory: \"%s\"",
                        path.parent_path().string().c_str());
      return FALSE;
    }
  }
  if (create && fs::exists(path, ec)) {
    if (m_log)
      m_log->LogError("CEngineeringDataFile::OpenFile() File with filename \"%s\" already exists.",
                      m_path.c_str());
    return FALSE;
  }
  // Created new, so that a file made meanwhile by someone else is refused
  // too rather than overwritten.
  int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
  int fd = ::open(m_path.c_str(), flags, 0644);
  if (fd >= 0) m_file = ::fdopen(fd, "wb");
  if (!m_file) {
    // When fdopen fails the descriptor is still ours to close; after a success the stream owns it
    // and fclose releases it.
    if (fd >= 0) ::close(fd);
    if (m_log)
      m_log->LogError("CEngineeringDataFile::OpenFile() Error opening file with filename \"%s\".",
                      m_path.c_str());
    return FALSE;
  }
  return TRUE;
}

bool CEngineeringDataFile::WriteText(const std::string& text) {
  if (!m_file) return false;
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
  // The flush stands first so that it runs even after a short write; success needs both.
  return std::fflush(m_file) == 0 && ok;
}

BOOL CEngineeringDataFile::WriteHeader() {
  if (!OpenFile(TRUE)) return FALSE;
  // The signature byte is a literal of its own because a hex escape takes in as many hex digits as
  // follow, and the E of ENGDAT is one.
  std::string header =
      "\x89"
      "ENGDAT\n02\n[HEADER]\n";
  header += kEngineeringColumns;
  header += "\n\n[DATA]\n";
  if (!WriteText(header)) {
    if (m_log)
      m_log->LogError("CEngineeringDataFile::WriteHeader() Error writing to file \"%s\".",
                      m_path.c_str());
    return FALSE;
  }
  return TRUE;
}

std::string CEngineeringDataFile::FormatRecord(const SYSTEMTIME& utc, const ENGINEERING_DATA& r,
                                               const ENGINEERING_COLUMNS& columns) {
  std::string row = SystemTimeToIsoString(utc);
  // The N/A entries keep seven fields in each row whatever the devices. A controller that is
  // present but unread shows its -999.9 as a number instead.
  row += columns.temperature ? "," + FormatFixed(r.FilterTemperature, 2) : ",N/A";
  row += "," + FormatFixed(r.SunElevation, 3) + "," + FormatFixed(r.MoonElevation, 3) + "," +
         FormatFixed(r.MoonPhase, 1);
  row += StateColumn(columns.shutter, r.ShutterState, "OPEN", "CLOSED");
  row += StateColumn(columns.lightSensor, r.LightSensorState, "DARK", "LIGHT");
  return row;
}

BOOL CEngineeringDataFile::WriteRecord(const SYSTEMTIME& utc, const ENGINEERING_DATA& record,
                                       const ENGINEERING_COLUMNS& columns) {
  if (WriteText(FormatRecord(utc, record, columns) + "\n")) return TRUE;
  if (m_log)
    m_log->LogError("CEngineeringDataFile::WriteRecord() Error writing to file \"%s\".",
                    m_path.c_str());
  return FALSE;
}

void CEngineeringDataFile::Close() {
  if (!m_file) return;
  if (std::fclose(m_file) != 0 && m_log)
    m_log->LogError("CEngineeringDataFile::Close() Error closing file \"%s\".", m_path.c_str());
  // fclose gives up the stream even when it reports an error, so the pointer is cleared in both
  // cases and a second Close does nothing.
  m_file = nullptr;
}
