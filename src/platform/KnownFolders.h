#pragma once
#include <filesystem>
#include <string>

namespace platform {

// The common application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path CommonAppDataFolder();
// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path ConfigFolder();
// The user's home folder ($HOME, else the password database); empty when
// neither knows it (and so are the two folders above, unless their
// variable names one).
std::filesystem::path HomeFolder();
// Empty when the home folder is known; else the message with which
// `program` refuses to start: its settings, logs and reports would have no
// private place.
std::string HomeFolderProblem(const std::string& program);
// Writes that message to stderr and answers true when there is one.
bool RefuseToStartWithoutHome(const std::string& program);
// Creates a folder with its parents; true when it exists afterwards.
bool CreateFolderWithParents(const std::filesystem::path& folder);
// The same; when it fails, `reason` says why ("Not a directory", ...).
bool CreateFolderWithParents(const std::filesystem::path& folder, std::string& reason);
// Turns a path written on Windows ("C:\Data\x.crv", "..\a\b") into a native
// one: backslashes become separators and a drive letter is dropped.
std::filesystem::path FromWindowsPath(const std::string& text);

}  // namespace platform
