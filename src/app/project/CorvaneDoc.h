#pragma once
// The project: everything that describes the instrument and its
// observations, kept in one XML project file (".crv") whose sections are
// read and written in one fixed order.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/project/KeptSection.h"
#include "hardware/filters/FilterList.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "scheduler/acquisitions/AcquisitionList.h"
#include "scheduler/acquisitions/ManualSettings.h"
#include "scheduler/schedule/ScheduleQueue.h"
#include "scheduler/schedule/SiteParameters.h"

class CLogFile;
class IMainFrame;
class IProjectFileDialogs;
class CRecentFileList;
class XmlDocument;

// Where File > Open starts: the folder of the open project, else of the
// last project, else Corvane's folder in the common application-data
// folder (where the samples go); a folder that is not there is passed over.
std::string ProjectOpenFolder(const std::string& currentPath, const std::string& lastProjectPath);

// What the document asks of the application.
class CProjectHost {
 public:
  virtual ~CProjectHost() = default;
  virtual bool IsCalibrationMode() = 0;
  // The "calib" switch of the command line (calibration mode or not).
  virtual bool IsCalibSwitch() { return false; }
  // Replaces the program's instrument by a new one of the type and version.
  virtual void CreateInstrument(int type, int version) = 0;
  virtual std::shared_ptr<CLogFile> GetLog() = 0;
  // The main window; null before it exists.
  virtual IMainFrame* GetMainFrame() = 0;
  virtual void SetLastProjectPath(const std::string& path) = 0;
  virtual std::string GetLastProjectPath() { return {}; }
  virtual CRecentFileList* GetRecentFiles() = 0;
  // The project's file changed (empty for a new project).
  virtual void OnPathNameChanged(const std::string& path) {}
};

struct DATA_OUTPUT_SETTINGS {
  std::string ImageRootPath;
  int EnablePNG = 0;
  int EnableTIFF = 0;
  int EnableFITS = 0;                   // never offered
  std::string DataSavePeriod = "Hour";  // "Hour", "Minute" or "Day"
  int ValidSettings = 0;
};

enum ScheduleMode { SCHEDULE_SYNCHRONIZED = 0, SCHEDULE_FREERUN = 1 };

struct SCHEDULE_SETTINGS {
  int ScheduleMode = SCHEDULE_FREERUN;
  int PreScheduleMode = SCHEDULE_FREERUN;
  int PostScheduleMode = SCHEDULE_FREERUN;
};

// The fields of the manual acquisition settings ("AcquireSettings") that the
// camera drivers read, taken from the project's settings.
struct MANUAL_ACQUIRE_FIELDS {
  std::string RootPath;
  std::string FilenameTemplate;
  int AcquisitionNumber = -1;
  int OverwritePrompt = 1;
};

// A version of three numbers.
struct ProjectVersion {
  int major = 0, minor = 0, patch = 0;
  bool operator<(const ProjectVersion& o) const;
};

class CCorvaneDoc {
 public:
  explicit CCorvaneDoc(CProjectHost& host);
  ~CCorvaneDoc();
  CCorvaneDoc(const CCorvaneDoc&) = delete;
  CCorvaneDoc& operator=(const CCorvaneDoc&) = delete;

  // The project of the main window; null while the application has none.
  static CCorvaneDoc* GetDoc();

  bool OnNewDocument();
  // False when the file does not load or its version does not parse; the
  // project then stays as it was.
  bool OnOpenDocument(const std::string& path);
  // Why the last open failed to read its file (empty after a success, and
  // when the failure was already reported to the person).
  const std::string& GetLoadError() const { return m_loadError; }
  // The last failed open has shown its own box (the version box).
  bool LoadErrorShown() const { return m_loadErrorShown; }
  // False when the file cannot be written; the old file is then unchanged.
  bool OnSaveDocument(const std::string& path);

  bool SerializeXML(XmlDocument& doc, bool save);
  bool CheckVersionAndUpgrade(XmlDocument& doc);
  void SerializeDataOutputSettings(XmlDocument& doc, bool save);
  void SerializeScheduleSettings(XmlDocument& doc, bool save);
  static void Upgrade_1_2_0_to_1_2_1(XmlDocument& doc, CLogFile* log);
  static void Upgrade_1_3_5_to_1_3_6(XmlDocument& doc, CLogFile* log);
  static void Upgrade_1_3_13_to_1_4_0(XmlDocument& doc, CLogFile* log);

  // Takes over the configurations; the given list is left empty.
  bool SetCalibrationStructs(std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>>& structs);

  // The file commands. Each asks to save a modified project first where it
  // replaces it; false when nothing was done.
  bool OnFileNew(IProjectFileDialogs* dialogs = nullptr);
  bool OnFileOpen(IProjectFileDialogs& dialogs);
  // The dialogs serve the save a modified untitled project asks for first.
  bool OpenRecentFile(int index, IProjectFileDialogs* dialogs = nullptr);
  bool OnFileSave(IProjectFileDialogs& dialogs);
  bool OnFileSaveAs(IProjectFileDialogs& dialogs);
  // Asks "Save changes to ...?"; false when the user cancels or the save fails.
  bool SaveModified(IProjectFileDialogs* dialogs);

  // A copy, safe from any thread.
  MANUAL_ACQUIRE_FIELDS GetAcquireFields() const;
  // Copies of the manual acquisition settings, safe from any thread; the
  // setters replace the project's.
  CManualSettings GetAcquireSettings() const;
  CManualSettings GetContinuousSettings() const;
  void SetAcquireSettings(const CManualSettings& settings);
  void SetContinuousSettings(const CManualSettings& settings);

  const std::string& GetPathName() const { return m_pathName; }
  void SetPathName(const std::string& path, bool addToRecentFiles);
  std::string GetTitle() const;
  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }

  CFilterList m_filterList;
  DATA_OUTPUT_SETTINGS m_dataOutputSettings;
  SCHEDULE_SETTINGS m_scheduleSettings;
  int m_bSiteParametersValid = 0;
  int m_bFiltersValid = 0;
  int m_bAcquisitionsValid = 0;
  int m_bScheduleSettingsValid = 0;
  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> m_calibrationStructs;
  CSiteParameters m_siteParameters;
  CAcquisitionList m_acquisitionList;
  CScheduleQueue m_schedule{kScheduleName}, m_preSchedule{kPreScheduleName},
      m_postSchedule{kPostScheduleName};

 private:
  bool DoSave(const std::string& path);
  bool AfterOpen(const std::string& path);
  void SerializeInstrument(XmlDocument& doc, bool save);
  void SerializeDevices(XmlDocument& doc, bool save);

  void RefreshAcquireFields();
  // The sections the scheduler's classes read and write (SchedulerSections.cpp).
  void SerializeSiteParameters(XmlDocument& doc, bool save);
  void SerializeSchedulerSections(XmlDocument& doc, bool save);
  void ResetSchedulerSections();

  CProjectHost& m_host;
  mutable std::mutex m_acquireLock;
  MANUAL_ACQUIRE_FIELDS m_acquireFields;
  // Under m_acquireLock.
  CManualSettings m_acquireSettings{0}, m_continuousSettings{1};
  std::string m_pathName;
  std::string m_loadError;
  bool m_loadErrorShown = false;
  bool m_modified = false;
};

inline constexpr const char kProjectFileFilter[] =
    "Corvane Project Files (*.crv)|*.crv|All Files (*.*)|*.*||";
inline constexpr const char kProjectFileExtension[] = ".crv";
