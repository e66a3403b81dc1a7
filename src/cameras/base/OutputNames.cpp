#include "cameras/base/OutputNames.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "appbase/util/PathUtil.h"

namespace fs = std::filesystem;

std::string ExpandOutputPath(const std::string& outputTemplate, int acquisitionNumber,
                             int frameNumber) {
  return ExpandPathTemplate(outputTemplate, {{'a', acquisitionNumber}, {'f', frameNumber}});
}

std::string SanitizeOutputNamePart(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool bad = c < 32 || c == 127 || c == '/' || c == '\\' || c == '%';
    out += bad ? '_' : static_cast<char>(c);
  }
  for (size_t pos; (pos = out.find("..")) != std::string::npos;) out.replace(pos, 2, "_");
  return out;
}

std::string BuildScheduleOutputTemplate(const std::string& imageRoot, SYSTEMTIME t,
                                        const std::string& siteId, const std::string& label,
                                        int exposureCount) {
  char year[8], month[4], day[4], hour[4], stamp[32];
  std::snprintf(year, sizeof year, "%04d", t.wYear % 10000);
  std::snprintf(month, sizeof month, "%02d", t.wMonth % 100);
  std::snprintf(day, sizeof day, "%02d", t.wDay % 100);
  std::snprintf(hour, sizeof hour, "%02d", t.wHour % 100);
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.wYear % 10000, t.wMonth % 100,
                t.wDay % 100, t.wHour % 100, t.wMinute % 100, t.wSecond % 100);
  std::string folder =
      CombinePath(CombinePath(CombinePath(CombinePath(imageRoot, year), month), day), hour);
  std::string name =
      SanitizeOutputNamePart(siteId) + "_" + stamp + "_" + SanitizeOutputNamePart(label);
  if (exposureCount > 1) name += "_%03f";
  return CombinePath(folder, name);
}

bool IsPathUnderRoot(const std::string& path, const std::string& root) {
  if (root.empty()) return true;
  fs::path p = fs::path(path).lexically_normal();
  fs::path r = fs::path(root).lexically_normal();
  if (p.is_absolute() != r.is_absolute()) {
    std::error_code ec;
    p = fs::absolute(p, ec).lexically_normal();
    r = fs::absolute(r, ec).lexically_normal();
  }
  fs::path rel = p.lexically_relative(r);
  if (rel.empty()) return false;
  auto first = rel.begin();
  return *first != ".." && *first != ".";
}

std::string OutputFolderOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}
