/*
 * Names the photometer data files and puts acquisition names in a fixed order. A name joins the
 * cleaned site ID, a time stamp and the cleaned label, and goes into a folder dated by the set's
 * stamp; the free-path function then looks on disk for a name not yet taken. For the order, UTF-8
 * is decoded to code points, turned into UTF-16 and compared unit by unit. No state is kept
 * between calls.
 */
#include "scheduler/threads/PhotometerModeSupport.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "cameras/base/OutputNames.h"
#include "platform/Event.h"

namespace {

// The next code point of UTF-8 text; a byte that starts no valid sequence
// stands for itself, so every text has an order.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the number of bytes that follow: 0xC3 gives 1, 0xE2 gives 2. 0xC0, 0xC1
  // and 0xF5 upwards begin no valid sequence and get 0, like ASCII.
  const size_t extra = c >= 0xF0 && c < 0xF5   ? 3
                       : c >= 0xE0 && c < 0xF0 ? 2
                       : c >= 0xC2 && c < 0xE0 ? 1
                                               : 0;
  // i + extra is the index of the last byte of the sequence, so text cut off in the middle is
  // caught here before the loop could read past its end.
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return c;
  }
  // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes. 0xC3
  // 0xA9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += extra + 1;
  return cp;
}

std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const char32_t cp = NextCodePoint(s, i);
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xD83D 0xDE00. Such pairs sort before U+E000 to U+FFFF, which a plain
      // comparison of the UTF-8 bytes would not do.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) || ec;  // unknown: taken
}

}  // namespace

SchedulerEventPtr NewPhotometerEvent() {
  return std::make_shared<platform::Event>(platform::Event::Reset::Auto);
}

bool Utf16OrdinalLess(const std::string& a, const std::string& b) {
  return ToUtf16(a) < ToUtf16(b);
}

std::string PhotometerFileStamp(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return text;
}

// The site ID and label cleaned as for images: no folders of their own.
static std::string DataFileBase(const std::string& siteId, const SYSTEMTIME& stamp,
                                const std::string& label) {
  return SanitizeOutputNamePart(siteId) + "_" + PhotometerFileStamp(stamp) + "_" +
         SanitizeOutputNamePart(label);
}

std::string PhotometerDataFileName(const std::string& siteId, const SYSTEMTIME& stamp,
                                   const std::string& label) {
  return DataFileBase(siteId, stamp, label) + ".crvdat";
}

std::string PhotometerDataFolder(const std::string& root, const SYSTEMTIME& t) {
  char sub[32];
  std::snprintf(sub, sizeof sub, "%04d/%02d/%02d", t.wYear, t.wMonth, t.wDay);
  return CombineFolderPath(root, sub);
}

std::string FreePhotometerDataFilePath(const std::string& root, const std::string& siteId,
                                       const SYSTEMTIME& stamp, const SYSTEMTIME& exact,
                                       const std::string& label, CLogFile* log) {
  // The folder follows the set's stamp even when the name falls back to the exact start, so a
  // renamed file stays beside the rest of its set.
  const std::string folder = PhotometerDataFolder(root, stamp);
  const std::string wanted = CombinePath(folder, PhotometerDataFileName(siteId, stamp, label));
  if (!Exists(wanted)) return wanted;
  std::string path = CombinePath(folder, PhotometerDataFileName(siteId, exact, label));
  const std::string base = DataFileBase(siteId, exact, label);
  for (int n = 2; Exists(path) && n < 10000; ++n)
    path = CombinePath(folder, base + "_" + std::to_string(n) + ".crvdat");
  if (log)
    log->LogWarning("Data file \"%s\" already exists; the data go to \"%s\" instead.",
                    wanted.c_str(), path.c_str());
  return path;
}
