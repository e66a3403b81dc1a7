#pragma once
// Path building and splitting. Paths are UTF-8 texts with the native
// separator "/"; a path written on Windows goes through
// platform::FromWindowsPath before it reaches these functions.
#include <map>
#include <string>

#include "appbase/util/Types.h"

std::string CombinePath(const std::string& folder, const std::string& name);
std::string CombineFolderPath(const std::string& folder, const std::string& subFolder);
std::string AddTrailingBackslash(const std::string& path);
std::string RemoveTrailingBackslash(const std::string& path);
std::string AddPathExtension(const std::string& path, const std::string& extension);
std::string RenameExtension(const std::string& path, const std::string& extension);
std::string GetPathExtension(const std::string& path);
std::string GetPathFileName(const std::string& path);
std::string GetPathTitle(const std::string& path);
std::string GetPathFolder(const std::string& path);
// "C:\" for a path that starts with a drive letter (paths from Windows);
// empty for any other path, native ones included.
std::string GetDriveRoot(const std::string& path);
BOOL IsRelativePath(const std::string& path);
BOOL FileExists(const std::string& path);
// The folder of the running program file, ending in "/".
std::string GetProgramFolder();
std::string MakeProgramRelativePath(const std::string& path, BOOL asGiven);

// Widest number field a template may ask for; a wider field is copied as
// it stands, so a template cannot make a huge text.
inline constexpr int kMaxTemplateFieldWidth = 32;

// Expands "%<digits><letter>" fields whose letter is a key of `values` into
// the value formatted as "%<digits>d"; every other character is copied.
std::string ExpandPathTemplate(const std::string& text, const std::map<char, int>& values);
