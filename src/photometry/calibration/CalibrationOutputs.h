#pragma once
// The files a calibration run writes besides its data: the photometer's
// master response table, the sphere's cross-reference file and the mapping
// log that ties each configuration to its run file. They are Windows text
// files: every line ends in CR LF.
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/Types.h"

class CLogFile;

// The master response table "<run file title>_Master_Response.txt":
// a header line, then one line per photometer-response configuration.
// While open, no other writer may open the file; readers may.
class CPPUMasterReponseFile {
 public:
  explicit CPPUMasterReponseFile(std::shared_ptr<CLogFile> log = nullptr);
  ~CPPUMasterReponseFile();
  CPPUMasterReponseFile(const CPPUMasterReponseFile&) = delete;
  CPPUMasterReponseFile& operator=(const CPPUMasterReponseFile&) = delete;

  void SetFileName(const std::string& name) { m_strFileName = name; }
  const std::string& GetFileName() const { return m_strFileName; }

  // With `create` the file is created or emptied; without, an existing file
  // is opened at its end (a missing one is not created). FALSE for an empty
  // name or when the file cannot be opened (logged).
  BOOL OpenFile(BOOL create);
  // "Pos\tVA\tAmmeter\tRadiance".
  BOOL WriteHeader();
  // "%d\t%d\t%.2E\t%.2E": position, attenuator setting, ammeter reading,
  // radiance. FALSE when the file is not open or the line was not written.
  BOOL WriteLine(int position, int attenuator, double ammeter, double radiance);
  // OpenFile(TRUE), then the header.
  BOOL CreateFile();
  // FALSE when the file was not open or closing failed.
  BOOL Close();
  bool IsOpen() const { return m_fd >= 0; }

 private:
  BOOL Write(const std::string& text);

  std::shared_ptr<CLogFile> m_pLog;
  std::string m_strFileName;
  int m_fd = -1;
};

namespace calibration_outputs {

// <absOutSubdirPath>/<run file title>_Master_Response.txt. A later
// response run of the same run file (`sequence` 2, 3, ...) writes its own
// file, "<run file title>_<sequence>_Master_Response.txt", so no run's table
// replaces an earlier one's.
std::string MasterResponsePath(const std::string& absOutSubdirPath, const std::string& runFilePath,
                               int sequence = 1);
// <absOutSubdirPath>/<run file title>_abs_CrossReference.out, numbered as
// the master response file.
std::string CrossReferencePath(const std::string& absOutSubdirPath, const std::string& runFilePath,
                               int sequence = 1);

// The two lines of the cross-reference file.
std::string CrossReferenceText(double ammeter, double radiance);

enum class WriteResult {
  Written,
  NoFolder,   // the folder could not be created: the file is skipped
  NotOpened,  // the file could not be written
};

// Creates the folder with its parents and replaces the cross-reference file.
WriteResult WriteCrossReferenceFile(const std::string& path, double ammeter, double radiance);

// One configuration of a calibration run and the run file that listed it.
struct CalibrationPair {
  std::string CalFilePath;
  std::string RunFilePath;
};

// "<UTC now as %Y%m%d_%H%M%S>_CrvCal_Mapping.log"
std::string MappingLogName();
// One line of the mapping log: number from 1, run file name, configuration
// file name (both without folder).
std::string MappingLogLine(int number, const CalibrationPair& pair);

struct MappingLogResult {
  WriteResult Result = WriteResult::Written;
  std::string Path;
  // For the operator when the log could not be written.
  std::string Message;
};

// Appends the pairs to the mapping log in `folder` (created with its
// parents); with no pairs nothing is written.
MappingLogResult WriteMappingLog(const std::string& folder,
                                 const std::vector<CalibrationPair>& pairs);

}  // namespace calibration_outputs
