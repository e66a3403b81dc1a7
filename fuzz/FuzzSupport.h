#pragma once
// What the fuzz targets share: the input as text, a private folder for the
// files a target must write, and an input cut into fields.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A folder of this process under the temporary folder, made once and
// removed at exit.
inline const std::filesystem::path& PrivateFolder() {
  static const std::filesystem::path folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    std::filesystem::path made = tmpl;
    static std::filesystem::path removed = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    return made;
  }();
  return folder;
}

// Writes the input to a file of the private folder and answers its path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::filesystem::path path = PrivateFolder() / name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path.string();
}

// The input cut at every `separator`.
inline std::vector<std::string> Chunks(std::string_view text, char separator) {
  std::vector<std::string> chunks;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    chunks.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return chunks;
    start = end + 1;
  }
}

// The input cut at every newline.
inline std::vector<std::string> Fields(std::string_view text) {
  return Chunks(text, '\n');
}

// A number taken from the front of the input, which is shortened by it.
inline int TakeInt(std::string_view& text) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && !text.empty(); ++i) {
    value = value << 8 | static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
  }
  return static_cast<int>(value);
}

}  // namespace fuzz
