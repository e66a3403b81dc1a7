#include "photometry/calibration/CalibrationOutputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "appbase/util/SystemTime.h"
#include "photometry/calibration/CalNumbers.h"
#include "photometry/calibration/CalibrationPaths.h"
#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Number(int value) {
  return std::to_string(value);
}

}  // namespace

CPPUMasterReponseFile::CPPUMasterReponseFile(std::shared_ptr<CLogFile> log)
    : m_pLog(std::move(log)) {}

CPPUMasterReponseFile::~CPPUMasterReponseFile() {
  Close();
}

BOOL CPPUMasterReponseFile::OpenFile(BOOL create) {
  Close();
  if (m_strFileName.empty()) return FALSE;
  int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT : O_APPEND);
  int fd = ::open(m_strFileName.c_str(), flags, 0644);
  int error = fd < 0 ? errno : 0;
  // Other writers are kept out; the file is emptied only once it is ours.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0 && create && ::ftruncate(fd, 0) != 0) {
    error = errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (m_pLog) {
      char reason[256];
      std::snprintf(reason, sizeof reason, "%s", std::strerror(error));
      m_pLog->LogError(
          "CPPUMasterReponseFile::OpenFile() Error opening file with filename \"%s\". %s",
          m_strFileName.c_str(), reason);
    }
    return FALSE;
  }
  m_fd = fd;
  return TRUE;
}

BOOL CPPUMasterReponseFile::Write(const std::string& text) {
  if (m_fd < 0) return FALSE;
  if (WriteAll(m_fd, text)) return TRUE;
  if (m_pLog)
    m_pLog->LogError("CPPUMasterReponseFile::Write() Error writing file \"%s\". %s",
                     m_strFileName.c_str(), std::strerror(errno));
  return FALSE;
}

BOOL CPPUMasterReponseFile::WriteHeader() {
  return Write("Pos\tVA\tAmmeter\tRadiance\r\n");
}

BOOL CPPUMasterReponseFile::WriteLine(int position, int attenuator, double ammeter,
                                      double radiance) {
  return Write(Number(position) + "\t" + Number(attenuator) + "\t" +
               cal_numbers::FormatScientific(ammeter, 2, true) + "\t" +
               cal_numbers::FormatScientific(radiance, 2, true) + "\r\n");
}

BOOL CPPUMasterReponseFile::CreateFile() {
  return OpenFile(TRUE) && WriteHeader() ? TRUE : FALSE;
}

BOOL CPPUMasterReponseFile::Close() {
  if (m_fd < 0) return FALSE;
  int fd = m_fd;
  m_fd = -1;
  return ::close(fd) == 0 ? TRUE : FALSE;
}

namespace calibration_outputs {

namespace {

// The run file's title, with the response run's number after the first.
std::string ResponseTitle(const std::string& runFilePath, int sequence) {
  std::string title = GetPathTitle(calibration_paths::NativePath(runFilePath));
  if (sequence > 1) title += "_" + Number(sequence);
  return title;
}

}  // namespace

std::string MasterResponsePath(const std::string& absOutSubdirPath, const std::string& runFilePath,
                               int sequence) {
  return CombinePath(calibration_paths::NativePath(absOutSubdirPath),
                     ResponseTitle(runFilePath, sequence) + "_Master_Response.txt");
}

std::string CrossReferencePath(const std::string& absOutSubdirPath, const std::string& runFilePath,
                               int sequence) {
  return CombinePath(calibration_paths::NativePath(absOutSubdirPath),
                     ResponseTitle(runFilePath, sequence) + "_abs_CrossReference.out");
}

std::string CrossReferenceText(double ammeter, double radiance) {
  return "IS Full Ammeter = " + cal_numbers::FormatScientific(ammeter, 6, false) + "\r\n" +
         "IS Full Radiance = " + cal_numbers::FormatScientific(radiance, 6, false) + "\r\n";
}

WriteResult WriteCrossReferenceFile(const std::string& path, double ammeter, double radiance) {
  if (!platform::CreateFolderWithParents(GetPathFolder(path))) return WriteResult::NoFolder;
  return platform::WriteFileAtomically(path, CrossReferenceText(ammeter, radiance))
             ? WriteResult::Written
             : WriteResult::NotOpened;
}

std::string MappingLogName() {
  SYSTEMTIME t = GetUtcSystemTime();
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_CrvCal_Mapping.log", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return name;
}

std::string MappingLogLine(int number, const CalibrationPair& pair) {
  return Number(number) + "\t" + GetPathFileName(pair.RunFilePath) + "\t" +
         GetPathFileName(pair.CalFilePath) + "\r\n";
}

MappingLogResult WriteMappingLog(const std::string& folder,
                                 const std::vector<CalibrationPair>& pairs) {
  MappingLogResult result;
  result.Path = CombinePath(folder, MappingLogName());
  if (pairs.empty()) return result;
  if (!platform::CreateFolderWithParents(GetPathFolder(result.Path))) {
    result.Result = WriteResult::NoFolder;
    return result;
  }
  std::string text;
  for (size_t i = 0; i < pairs.size(); ++i)
    text += MappingLogLine(static_cast<int>(i) + 1, pairs[i]);
  int fd = ::open(result.Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && WriteAll(fd, text);
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    result.Result = WriteResult::NotOpened;
    result.Message = "Error opening log file with path: " + result.Path;
  }
  return result;
}

}  // namespace calibration_outputs
