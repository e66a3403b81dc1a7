#include "photometry/calibration/CalibrationPaths.h"

#include <fstream>
#include <iterator>

#include "appbase/util/PathUtil.h"
#include "platform/KnownFolders.h"

namespace calibration_paths {

bool IsWindowsPath(const std::string& text) {
  return !GetDriveRoot(text).empty() || text.find('\\') != std::string::npos;
}

std::string NativePath(const std::string& text) {
  return IsWindowsPath(text) ? platform::FromWindowsPath(text).string() : text;
}

std::string ResolveRoot(const std::string& runFilePath, const std::string& root) {
  const std::string native = NativePath(root);
  if (!IsRelativePath(native)) return CombineFolderPath(native, "");
  std::string folder = GetPathFolder(NativePath(runFilePath));
  if (folder.empty()) folder = ".";
  return CombineFolderPath(folder, native);
}

std::string ResolveCalFile(const std::string& runFilePath, const std::string& root,
                           const std::string& entry) {
  return CombinePath(ResolveRoot(runFilePath, root), NativePath(entry));
}

std::string ResolveAbsOutSubdir(const std::string& runFilePath, const std::string& root,
                                const std::string& absOutSubdir) {
  return CombinePath(ResolveRoot(runFilePath, root), NativePath(absOutSubdir));
}

std::string DataFolder() {
  return AddTrailingBackslash(
      (platform::CommonAppDataFolder() / "Velmar Verizireda" / "Corvane").string());
}

std::string DefaultSphereCalibrationFile() {
  return DataFolder() + "SpecRadCal.cal";
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    data.clear();
    return false;
  }
  return true;
}

}  // namespace calibration_paths
