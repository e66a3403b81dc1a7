#pragma once
// Paths and files of the calibration bench. Run files and older settings hold Windows
// paths (backslashes, drive letters); they are turned into native paths
// where they are used.
//
// A run file's "root" is resolved one way everywhere: an absolute root as
// written, any other root (also an empty one, or one that begins with
// ".\") against the folder of the run file.
#include <string>

namespace calibration_paths {

// A text with a drive letter or a backslash.
bool IsWindowsPath(const std::string& text);
// The native form of a path (backslashes become separators, a drive letter
// is dropped); a native path is returned as it is.
std::string NativePath(const std::string& text);

// The run file's root folder, ending in a separator.
std::string ResolveRoot(const std::string& runFilePath, const std::string& root);
// The full path of a configuration file the run file lists.
std::string ResolveCalFile(const std::string& runFilePath, const std::string& root,
                           const std::string& entry);
// The folder of the absolute-calibration results ("absout_subdir").
std::string ResolveAbsOutSubdir(const std::string& runFilePath, const std::string& root,
                                const std::string& absOutSubdir);

// The program's data folder: "Velmar Verizireda/Corvane" under the common
// application-data folder, ending in a separator.
std::string DataFolder();
// Where the sphere's calibration file is looked for until one is chosen.
std::string DefaultSphereCalibrationFile();

// The bytes of a file; false (and `data` empty) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data);

}  // namespace calibration_paths
