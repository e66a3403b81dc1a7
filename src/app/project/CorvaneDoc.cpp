/*
 * Keeps the open project's settings and moves them between memory and an XML file. The menu
 * entries first go through SaveModified, which can stop them, then through OnNewDocument or
 * OnOpenDocument, and AfterOpen or DoSave records the path once that has worked. Loading and
 * saving share SerializeXML, whose `save` flag sets the direction for each section. On loading,
 * the version check and its upgrades come first and the instrument is created next, because the
 * sections read afterwards build on both.
 */
#include "app/project/CorvaneDoc.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/AppWindows.h"
#include "app/project/RecentFileList.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/GlobalFunctions.h"
#include "appbase/xml/XmlDocument.h"
#include "devicemanager/device/DeviceManager.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/XmlValues.h"
#include "platform/KnownFolders.h"
#include "platform/Prompt.h"

using namespace xmlvalues;

// Compares the parts as numbers, the major one first: 1.3.13 comes after 1.3.6, though as text it
// would come before it.
bool ProjectVersion::operator<(const ProjectVersion& o) const {
  if (major != o.major) return major < o.major;
  if (minor != o.minor) return minor < o.minor;
  return patch < o.patch;
}

CCorvaneDoc::CCorvaneDoc(CProjectHost& host) : m_host(host) {}

CCorvaneDoc::~CCorvaneDoc() = default;

// Drops the current settings without asking; OnFileNew has SaveModified ask about unsaved changes
// first.
bool CCorvaneDoc::OnNewDocument() {
  auto log = m_host.GetLog();
  if (log) log->LogDebug("CCorvaneDoc::OnNewDocument() Creating a new project file.");
  // A new project writes PNG files and nothing else until the data output
  // settings are confirmed.
  m_dataOutputSettings = DATA_OUTPUT_SETTINGS{};
  m_dataOutputSettings.EnablePNG = 1;
  m_bSiteParametersValid = m_bFiltersValid = m_bAcquisitionsValid = m_bScheduleSettingsValid = 0;
  m_scheduleSettings = SCHEDULE_SETTINGS{};
  m_filterList.RemoveAllFilters();
  ResetSchedulerSections();
  m_host.CreateInstrument(TYPE_UNKNOWN, FW_NONE);
  if (auto* frame = m_host.GetMainFrame()) {
    frame->SetDisplayMode(DISPLAY_IMAGE);
    frame->SetFilterCount(0);
    frame->CreateDisplayControls();
  }
  // With an empty path GetTitle gives "Untitled" and OnFileSave asks for a file name.
  SetPathName("", false);
  m_modified = false;
  return true;
}

// Reads the file but leaves the path and the modified flag to AfterOpen. Both ways to fail come
// before any setting is taken from the file, so the settings held until then stay as they were.
bool CCorvaneDoc::OnOpenDocument(const std::string& path) {
  XmlDocument doc;
  m_loadError.clear();
  m_loadErrorShown = false;
  if (!doc.Load(path)) {
    m_loadError = doc.GetLoadError().empty() ? "The file cannot be read." : doc.GetLoadError();
    if (auto log = m_host.GetLog())
      log->LogError("CCorvaneDoc::OnOpenDocument() Error reading \"%s\": %s", path.c_str(),
                    m_loadError.c_str());
    return false;
  }
  bool ok = SerializeXML(doc, false);
  doc.Close();
  // The lines before say what was wrong in it.
  if (!ok) m_loadError = "Its settings could not be read (see the System Log).";
  return ok;
}

// Writes the file only. DoSave adds what follows a save, such as the new path and the recent files
// entry. The result of SerializeXML is not needed here, since its one failure is the version check
// on loading.
bool CCorvaneDoc::OnSaveDocument(const std::string& path) {
  XmlDocument doc;
  if (!doc.Create("Settings", "", "")) return false;
  SerializeXML(doc, true);
  bool ok = doc.SaveFormatted(path, "UTF-16");
  doc.Close();
  if (ok) m_modified = false;
  return ok;
}

// Without an instrument the section is neither read nor written. The display mode follows the
// model on saving as well as on loading.
void CCorvaneDoc::SerializeInstrument(XmlDocument& doc, bool save) {
  auto instrument = theInstrument.Get();
  if (!instrument) return;
  instrument->SerializeXML(doc, save);
  auto* frame = m_host.GetMainFrame();
  int model = instrument->GetModel();
  switch (model) {
    case MODEL_PELLOR_VF:
    case MODEL_PELLOR:
      if (frame) frame->SetDisplayMode(DISPLAY_DATA);
      break;
    case MODEL_HALDEN:
    case MODEL_KESTLE:
    case MODEL_ORRIN:
      if (frame) frame->SetDisplayMode(DISPLAY_IMAGE);
      break;
    case MODEL_UNKNOWN:
      break;
    default:
      if (auto log = m_host.GetLog())
        log->LogError("CCorvaneDoc::SerializeXML() No case for current instrument type.");
  }
}

// The device manager's section, read and written by the manager itself.
void CCorvaneDoc::SerializeDevices(XmlDocument& doc, bool save) {
  // A standard exception from the manager ends up in the log and goes no further, so the rest of
  // the project still loads or saves.
  try {
    theDeviceManager.SerializeXML(doc, save);
  } catch (const std::exception& e) {
    if (auto log = m_host.GetLog())
      log->LogError("CCorvaneDoc::SerializeXML() Error %s the device manager: %s",
                    save ? "saving" : "loading", e.what());
  }
}

bool CCorvaneDoc::SerializeXML(XmlDocument& doc, bool save) {
  auto log = m_host.GetLog();
  if (log)
    log->LogDebug("CCorvaneDoc::SerializeXML() %s XML file.",
                  save ? "Saving settings to" : "Loading settings from");
  auto* frame = m_host.GetMainFrame();
  auto root = doc.GetDocumentElement();

  if (save) {
    SetText(*root, "Version", CGlobalFunctions::GetFileVersion());
  } else {
    // Has to run before any section is read, as the upgrades work on the same document. A refusal
    // here leaves before the frame, the instrument and the settings are touched.
    if (!CheckVersionAndUpgrade(doc)) {
      // Shown without waiting: an unattended start must not stall on it.
      platform::GetPrompt().Notify("FATAL ERROR.\nSee System Log for details.", "Corvane",
                                   platform::MB_OK | platform::MB_ICONERROR);
      m_loadErrorShown = true;
      return false;
    }
    if (frame) frame->SetDocument(this);
    std::string typeText, versionText;
    auto section = root->GetChild("InstrumentSettings", false);
    if (!section->IsNull()) {
      section->GetChild("Type", false)->GetText(typeText);
      section->GetChild("Version", false)->GetText(versionText);
    }
    // These values stand when the file names no instrument. Any type other than single or multi is
    // created as TYPE_UNKNOWN.
    int type = TYPE_UNKNOWN, version = FW_NONE;
    InstrumentTypeKeyToIndex(typeText, type);
    FilterWheelVersionKeyToIndex(versionText, version);
    m_host.CreateInstrument(type == TYPE_SINGLE || type == TYPE_MULTI ? type : TYPE_UNKNOWN,
                            version);
  }

  // Works on theInstrument, so on loading it must come after CreateInstrument above.
  SerializeInstrument(doc, save);
  // The site, the schedule settings and the queues are kept in calibration
  // mode too: a project opened and saved there must not lose them.
  SerializeSiteParameters(doc, save);
  SerializeDataOutputSettings(doc, save);
  SerializeScheduleSettings(doc, save);
  m_filterList.SerializeXML(doc, save, &m_bFiltersValid);
  SerializeSchedulerSections(doc, save);
  SerializeDevices(doc, save);
  // Comes after the filters and the scheduler sections have been read; a save changes none of them
  // and needs no refresh.
  if (!save) RefreshAcquireFields();
  if (frame) frame->UpdateRibbonCategories();
  return true;
}

bool CCorvaneDoc::CheckVersionAndUpgrade(XmlDocument& doc) {
  auto root = doc.GetDocumentElement();
  std::string text = GetText(*root, "Version", "1.2.0");
  ProjectVersion v;
  if (std::sscanf(text.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.patch) < 3) {
    if (auto log = m_host.GetLog())
      log->LogError(
          "CCorvaneDoc::CheckVersionAndUpgrade() Error parsing version in project file "
          "(<Version>%s</Version>).",
          text.c_str());
    return false;
  }
  auto log = m_host.GetLog();
  // The steps build on each other and must stay in rising order. `v` keeps the file's own version
  // throughout: 1.2.0 takes all three steps, 1.3.5 the last two, 1.3.13 only the last, and 1.4.0
  // or later none.
  if (v < ProjectVersion{1, 2, 1}) Upgrade_1_2_0_to_1_2_1(doc, log.get());
  if (v < ProjectVersion{1, 3, 6}) Upgrade_1_3_5_to_1_3_6(doc, log.get());
  if (v < ProjectVersion{1, 4, 0}) Upgrade_1_3_13_to_1_4_0(doc, log.get());
  return true;
}

void CCorvaneDoc::SerializeDataOutputSettings(XmlDocument& doc, bool save) {
  auto root = doc.GetDocumentElement();
  auto& d = m_dataOutputSettings;
  if (save) {
    auto e = doc.CreateElement("DataOutputSettings", "", "");
    SetFlag(*e, "EnablePNG", d.EnablePNG);
    SetFlag(*e, "EnableTIFF", d.EnableTIFF);
    SetText(*e, "ImageRootPath", d.ImageRootPath);
    SetText(*e, "DataSavePeriod", d.DataSavePeriod);
    SetFlag(*e, "ValidSettings", d.ValidSettings);
    root->AppendChild(*e);
    return;
  }
  auto e = Child(*root, "DataOutputSettings");
  e->Detach();
  // Flags are kept as 0 or 1 so that they save back as they were read.
  d.EnablePNG = GetInt(*e, "EnablePNG", 1) != 0;
  d.EnableTIFF = GetInt(*e, "EnableTIFF", 0) != 0;
  d.ImageRootPath = GetText(*e, "ImageRootPath", "");
  d.DataSavePeriod = GetText(*e, "DataSavePeriod", "Hour");
  d.ValidSettings = GetInt(*e, "ValidSettings", 0) != 0;
}

void CCorvaneDoc::SerializeScheduleSettings(XmlDocument& doc, bool save) {
  auto root = doc.GetDocumentElement();
  struct Queue {
    const char* element;
    int* mode;
  };
  // Each row ties an element name to the mode it holds, so one loop serves both directions. The
  // names are part of the file format.
  const Queue queues[] = {{"ScheduleSettings", &m_scheduleSettings.ScheduleMode},
                          {"ScheduleSettingsPre", &m_scheduleSettings.PreScheduleMode},
                          {"ScheduleSettingsPost", &m_scheduleSettings.PostScheduleMode}};
  bool first = true;
  for (const auto& q : queues) {
    if (save) {
      auto e = doc.CreateElement(q.element, "", "");
      // Only SCHEDULE_SYNCHRONIZED is told apart: any other mode is written as FREERUN, and any
      // other text is read back as free run.
      SetText(*e, "ScheduleMode", *q.mode != SCHEDULE_SYNCHRONIZED ? "FREERUN" : "SYNCHRONIZED");
      // One valid flag covers all three queues and is kept in the first element alone.
      if (first) SetFlag(*e, "ValidSettings", m_bScheduleSettingsValid);
      root->AppendChild(*e);
    } else {
      auto e = Child(*root, q.element);
      e->Detach();
      *q.mode = GetText(*e, "ScheduleMode", "FREERUN") == "SYNCHRONIZED" ? SCHEDULE_SYNCHRONIZED
                                                                         : SCHEDULE_FREERUN;
      if (first) m_bScheduleSettingsValid = GetInt(*e, "ValidSettings", 0) != 0;
    }
    first = false;
  }
}

// Takes over the structs and frees those held before. The caller's vector is empty afterwards; the
// clear makes sure of that, since a move alone does not promise it.
bool CCorvaneDoc::SetCalibrationStructs(
    std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>>& structs) {
  m_calibrationStructs = std::move(structs);
  structs.clear();
  return true;
}

std::string CCorvaneDoc::GetTitle() const {
  if (m_pathName.empty()) return "Untitled";
  return std::filesystem::path(m_pathName).filename().string();
}

void CCorvaneDoc::SetPathName(const std::string& path, bool addToRecentFiles) {
  m_pathName = path;
  m_host.OnPathNameChanged(path);
  if (addToRecentFiles)
    if (auto* recent = m_host.GetRecentFiles()) recent->Add(path);
}

// True means the caller may go on and replace the project. Cancel, a dismissed file dialog or a
// failed save gives false, so unsaved work is not lost.
bool CCorvaneDoc::SaveModified(IProjectFileDialogs* dialogs) {
  if (!m_modified) return true;
  int answer = platform::GetPrompt().Ask("Save changes to " + GetTitle() + "?", "Corvane",
                                         platform::MB_YESNOCANCEL | platform::MB_ICONWARNING);
  if (answer == platform::IDCANCEL) return false;
  if (answer == platform::IDNO) return true;
  // Without dialogs nobody can be asked for a name: an untitled project fails in DoSave, and the
  // caller stops.
  if (!dialogs) return DoSave(m_pathName);
  return OnFileSave(*dialogs);
}

bool CCorvaneDoc::OnFileNew(IProjectFileDialogs* dialogs) {
  if (!SaveModified(dialogs)) return false;
  return OnNewDocument();
}

bool CCorvaneDoc::AfterOpen(const std::string& path) {
  if (auto* frame = m_host.GetMainFrame()) {
    frame->SetFilterCount(m_filterList.GetCount());
    frame->CreateDisplayControls();
  }
  m_host.SetLastProjectPath(path);
  SetPathName(path, true);
  m_modified = false;
  return true;
}

// Takes the first folder that exists: the current project's, the last project's, the program's
// own, then home. A bare file name has no parent folder and is passed over. The error code keeps
// an unreadable folder from throwing.
std::string ProjectOpenFolder(const std::string& currentPath, const std::string& lastProjectPath) {
  std::error_code ec;
  for (const std::string& path : {currentPath, lastProjectPath}) {
    if (path.empty()) continue;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (std::filesystem::is_directory(folder, ec)) return folder.string();
  }
  const std::filesystem::path own =
      platform::CommonAppDataFolder() / "Velmar Verizireda" / "Corvane";
  if (std::filesystem::is_directory(own, ec)) return own.string();
  return platform::HomeFolder().string();
}

// Clearing the error first lets the caller tell a cancel, which returns false with no error text,
// from a file that could not be read.
bool CCorvaneDoc::OnFileOpen(IProjectFileDialogs& dialogs) {
  m_loadError.clear();
  m_loadErrorShown = false;
  if (!SaveModified(&dialogs)) return false;
  auto path = dialogs.AskOpenPath(ProjectOpenFolder(GetPathName(), m_host.GetLastProjectPath()));
  if (!path || !OnOpenDocument(*path)) return false;
  return AfterOpen(*path);
}

bool CCorvaneDoc::OpenRecentFile(int index, IProjectFileDialogs* dialogs) {
  auto* recent = m_host.GetRecentFiles();
  if (!recent || index < 0 || index >= static_cast<int>(recent->Paths().size())) return false;
  // Taken before the save: a save puts its own file first and moves the rest.
  const std::string path = recent->Paths()[index];
  m_loadError.clear();
  m_loadErrorShown = false;
  if (!SaveModified(dialogs)) return false;
  if (!OnOpenDocument(path)) {
    if (auto log = m_host.GetLog())
      log->LogWarning("CCorvaneDoc::OpenRecentFile() Could not open \"%s\".", path.c_str());
    const auto& paths = recent->Paths();
    // The entry is looked up again because the save may have moved it: with A, B, C listed,
    // opening B after saving C finds B at index 2, not 1.
    for (int i = 0; i < static_cast<int>(paths.size()); ++i)
      if (paths[i] == path) {
        recent->Remove(i);
        break;
      }
    return false;
  }
  return AfterOpen(path);
}

// Nothing is recorded unless the file was written, so after a failure the old path and the
// modified flag remain. `path` may be a reference to m_pathName itself, so m_pathName must not be
// changed before the last use of `path`.
bool CCorvaneDoc::DoSave(const std::string& path) {
  if (path.empty() || !OnSaveDocument(path)) return false;
  m_host.SetLastProjectPath(path);
  SetPathName(path, true);
  m_modified = false;
  return true;
}

bool CCorvaneDoc::OnFileSave(IProjectFileDialogs& dialogs) {
  if (m_pathName.empty()) return OnFileSaveAs(dialogs);
  return DoSave(m_pathName);
}

// Dismissing the dialog returns false, which reaches SaveModified through OnFileSave and stops a
// pending new or open.
bool CCorvaneDoc::OnFileSaveAs(IProjectFileDialogs& dialogs) {
  auto path = dialogs.AskSavePath(m_pathName);
  if (!path) return false;
  return DoSave(*path);
}
