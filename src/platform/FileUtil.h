#pragma once
#include <filesystem>
#include <string_view>

namespace platform {

// Replaces `path` with `data`: writes a temporary file in the same folder,
// checks every write, fsyncs and renames it over the original. On any
// failure the old file is left as it was and false is returned.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace platform
