#include "appbase/util/PathUtil.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kSep = '/';

bool EndsWithSep(const std::string& s) {
  return !s.empty() && s.back() == kSep;
}

// Start of the last component, ignoring one trailing separator.
size_t LastComponentStart(const std::string& path) {
  if (path.empty()) return 0;
  size_t end = EndsWithSep(path) ? path.size() - 1 : path.size();
  if (end == 0) return 0;
  size_t sep = path.rfind(kSep, end - 1);
  return sep == std::string::npos ? 0 : sep + 1;
}

// Position of the extension's dot in the last component, or npos.
size_t ExtensionDot(const std::string& path) {
  size_t start = path.rfind(kSep);
  start = start == std::string::npos ? 0 : start + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return std::string::npos;
  // An extension holds no blank (as the shell's rule).
  if (path.find(' ', dot) != std::string::npos) return std::string::npos;
  return dot;
}

// Removes "." and ".." components as the shell's canonicalisation does,
// keeping a trailing separator.
std::string Canonicalize(const std::string& path) {
  if (path.empty()) return path;
  std::string out = fs::path(path).lexically_normal().string();
  if (out == "." && path != ".") return EndsWithSep(path) ? "./" : ".";
  return out;
}

}  // namespace

std::string CombinePath(const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == kSep) return Canonicalize(name);
  if (folder.empty()) return Canonicalize(name);
  std::string out = folder;
  if (!EndsWithSep(out)) out += kSep;
  out += name;
  return Canonicalize(out);
}

std::string CombineFolderPath(const std::string& folder, const std::string& subFolder) {
  return AddTrailingBackslash(CombinePath(folder, subFolder));
}

std::string AddTrailingBackslash(const std::string& path) {
  if (EndsWithSep(path)) return path;
  return path + kSep;
}

std::string RemoveTrailingBackslash(const std::string& path) {
  if (path.size() > 1 && EndsWithSep(path)) return path.substr(0, path.size() - 1);
  return path;
}

std::string AddPathExtension(const std::string& path, const std::string& extension) {
  if (ExtensionDot(path) != std::string::npos) return path;
  return path + extension;
}

std::string RenameExtension(const std::string& path, const std::string& extension) {
  size_t dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string GetPathExtension(const std::string& path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string GetPathFileName(const std::string& path) {
  if (path == "/") return path;
  return path.substr(LastComponentStart(path));
}

std::string GetPathTitle(const std::string& path) {
  std::string name = GetPathFileName(path);
  size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string GetPathFolder(const std::string& path) {
  size_t sep = path.rfind(kSep);
  if (sep == std::string::npos) return std::string();
  if (sep == 0) return "/";  // the root keeps its separator
  return path.substr(0, sep);
}

std::string GetDriveRoot(const std::string& path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    char root[8];
    std::snprintf(root, sizeof root, "%c:\\", std::toupper(static_cast<unsigned char>(path[0])));
    return root;
  }
  return std::string();
}

BOOL IsRelativePath(const std::string& path) {
  return path.empty() || path.front() != kSep ? TRUE : FALSE;
}

BOOL FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec) ? TRUE : FALSE;
}

std::string GetProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return AddTrailingBackslash(exe.parent_path().string());
}

std::string MakeProgramRelativePath(const std::string& path, BOOL asGiven) {
  std::string folder = GetPathFolder(path);
  if (!asGiven) folder = CombineFolderPath(GetProgramFolder(), folder);
  return CombinePath(folder, GetPathFileName(path));
}

std::string ExpandPathTemplate(const std::string& text, const std::map<char, int>& values) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    size_t digitsStart = i + 1;
    size_t j = digitsStart;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j >= text.size()) {  // "%" or "%" with digits at the very end
      out.append(text, i, std::string::npos);
      break;
    }
    char code = text[j];
    auto it = values.find(code);
    std::string digits = text.substr(digitsStart, j - digitsStart);
    size_t firstNonZero = digits.find_first_not_of('0');
    std::string widthDigits =
        firstNonZero == std::string::npos ? std::string() : digits.substr(firstNonZero);
    bool widthOk = widthDigits.size() <= 2 &&
                   (widthDigits.empty() || std::stoi(widthDigits) <= kMaxTemplateFieldWidth);
    if (it == values.end() || !widthOk) {
      // Not a field of ours (a second "%" included): copy it as it stands.
      out.append(text, i, j + 1 - i);
    } else {
      int width = widthDigits.empty() ? 0 : std::stoi(widthDigits);
      bool zeroPad = !digits.empty() && digits.front() == '0';
      char buf[kMaxTemplateFieldWidth + 16];
      std::snprintf(buf, sizeof buf, zeroPad ? "%0*d" : "%*d", width, it->second);
      out += buf;
    }
    i = j + 1;
  }
  return out;
}
