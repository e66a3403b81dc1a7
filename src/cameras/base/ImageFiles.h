#pragma once
// Image files: PNG with the image's metadata as text tags, and TIFF.
// These functions touch only their arguments, so several save threads may
// run them at once.
#include <FreeImage.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/base/CameraTypes.h"

class CLogFile;

enum ImageFileFormat : int { IMAGE_FORMAT_PNG = 0, IMAGE_FORMAT_TIFF = 1 };

// Longest output path (without extension) that is saved, in characters.
inline constexpr size_t kMaxImagePathChars = 260;

// The degree sign as the tags carry it (UTF-8).
inline constexpr const char* kDegreeSign = "\xC2\xB0";

// The text tags of an image, key and value, in the order they are written.
std::vector<std::pair<std::string, std::string>> PngTextTags(const IMAGE_INFO& info,
                                                             const std::string& version);

// Attaches one text tag (UTF-8, terminating zero counted in its length) to
// the bitmap's comments; FALSE when FreeImage cannot create or attach it.
BOOL AddPngTextTag(const std::string& key, const std::string& value, FIBITMAP* bitmap);
// Attaches every tag of PngTextTags; a tag that fails is left out. TRUE.
BOOL WritePngMetadata(const IMAGE_INFO& info, FIBITMAP* bitmap, const std::string& version);

// Writes the bitmap to `path` as it stands (the caller adds the
// extension): format 0 PNG with the tags, 1 TIFF without; any other
// format, or no bitmap, FALSE with nothing written. The file is written
// under a temporary name in the same folder and renamed to `path` when it
// is complete and on disk, so `path` never holds a partial image; a failed
// save removes the temporary file and leaves `path` as it was, and says
// why in `reason` when one is given ("No space left on device", ...).
BOOL SaveImageFile(const std::string& path, int format, FIBITMAP* bitmap, const IMAGE_INFO& info,
                   const std::string& version, CLogFile* log, std::string* reason = nullptr);

// Number of characters (not bytes) of a UTF-8 text.
size_t Utf8Length(const std::string& text);
