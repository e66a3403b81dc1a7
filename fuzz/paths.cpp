// Path templates and output names: number fields expanded with any
// numbers, names from the project cleaned, dated schedule templates, the
// image-root test and Windows paths from older files.
#include "FuzzSupport.h"
#include "appbase/util/PathUtil.h"
#include "cameras/base/OutputNames.h"
#include "platform/KnownFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const int a = fuzz::TakeInt(input);
  const int f = fuzz::TakeInt(input);
  std::vector<std::string> parts = fuzz::Fields(input);
  parts.resize(3);
  const std::string& text = parts[0];
  ExpandPathTemplate(text, {{'a', a}, {'f', f}, {'n', a ^ f}});
  const std::string path = ExpandOutputPath(text, a, f);
  const std::string site = SanitizeOutputNamePart(parts[1]);
  const std::string label = SanitizeOutputNamePart(parts[2]);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(a);
  t.wMonth = static_cast<WORD>(a >> 16);
  t.wDay = static_cast<WORD>(f);
  t.wHour = static_cast<WORD>(f >> 16);
  t.wMinute = static_cast<WORD>(a >> 8);
  t.wSecond = static_cast<WORD>(f >> 8);
  const std::string scheduled = BuildScheduleOutputTemplate(parts[1], t, parts[2], text, a);
  ExpandOutputPath(scheduled, f, a);
  IsPathUnderRoot(path, parts[1]);
  IsPathUnderRoot(scheduled, site);
  OutputFolderOf(path);
  CombinePath(parts[1], label);
  CombineFolderPath(parts[1], parts[2]);
  AddPathExtension(text, parts[2]);
  RenameExtension(text, parts[2]);
  GetPathExtension(text);
  GetPathFileName(text);
  GetPathTitle(text);
  GetPathFolder(text);
  GetDriveRoot(text);
  IsRelativePath(text);
  RemoveTrailingBackslash(AddTrailingBackslash(text));
  platform::FromWindowsPath(text);
  return 0;
}
