#include "cameras/base/ImageFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "platform/FileUtil.h"

namespace {

using text_format::Format;

struct TagDeleter {
  void operator()(FITAG* tag) const { FreeImage_DeleteTag(tag); }
};

// FreeImage's file access on the descriptor of a temporary file. FreeImage
// does not check what its writes return, so a failed write is remembered
// here and fails the save.
struct FileSink {
  int fd;
  bool failed = false;
  int error = 0;  // errno of the failed write
};

unsigned DLL_CALLCONV SinkRead(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto* sink = static_cast<FileSink*>(handle);
  if (size == 0) return 0;
  size_t done = 0;
  const size_t want = static_cast<size_t>(size) * count;
  while (done < want) {
    ssize_t n = read(sink->fd, static_cast<char*>(buffer) + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<unsigned>(done / size);
}

unsigned DLL_CALLCONV SinkWrite(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto* sink = static_cast<FileSink*>(handle);
  if (sink->failed) return 0;
  const size_t want = static_cast<size_t>(size) * count;
  size_t done = 0;
  while (done < want) {
    ssize_t n = write(sink->fd, static_cast<const char*>(buffer) + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->failed = true;
      sink->error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return size == 0 ? 0 : static_cast<unsigned>(done / size);
}

int DLL_CALLCONV SinkSeek(fi_handle handle, long offset, int origin) {
  return lseek(static_cast<FileSink*>(handle)->fd, offset, origin) < 0 ? -1 : 0;
}

long DLL_CALLCONV SinkTell(fi_handle handle) {
  return static_cast<long>(lseek(static_cast<FileSink*>(handle)->fd, 0, SEEK_CUR));
}

// Writes the bitmap under a temporary name beside `path` and renames it
// into place once FreeImage has finished and the file is on disk; a save
// that fails leaves neither a file under `path` nor the temporary one.
BOOL SaveThroughTemporaryFile(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap, const std::string& path,
                              int flags, std::string* reason) {
  auto fail = [reason](int error, const char* otherwise) {
    if (reason) *reason = error ? std::generic_category().message(error) : otherwise;
    return FALSE;
  };
  platform::TemporaryFile file(path);
  if (!file.IsOpen()) return fail(file.Error(), "the file could not be created");
  FreeImageIO io{SinkRead, SinkWrite, SinkSeek, SinkTell};
  FileSink sink{file.Fd()};
  const bool encoded = FreeImage_SaveToHandle(fif, bitmap, &io, &sink, flags);
  if (sink.failed) return fail(sink.error, "write failed");
  if (!encoded) return fail(0, "the image could not be encoded");
  if (!file.Commit()) return fail(file.Error(), "the file could not be completed");
  return TRUE;
}

}  // namespace

size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<std::pair<std::string, std::string>> PngTextTags(const IMAGE_INFO& info,
                                                             const std::string& version) {
  std::vector<std::pair<std::string, std::string>> tags;
  tags.reserve(23);
  tags.emplace_back("Version", version);
  tags.emplace_back("Site ID", info.SiteID);
  tags.emplace_back("Start Time", SystemTimeToIsoString(info.StartTime));
  tags.emplace_back("Latitude", Format("%.2f", info.Latitude));
  tags.emplace_back("Longitude", Format("%.2f", info.Longitude));
  tags.emplace_back("Filter Position", Format("%d", info.FilterPosition));
  tags.emplace_back("Filter Label", info.FilterLabel);
  tags.emplace_back("Filter Description", info.FilterDescription);
  tags.emplace_back("Filter Wavelength", Format("%.1f nm", info.Wavelength));
  tags.emplace_back("Exposure", Format("%d ms", info.ExposureMs));
  tags.emplace_back("Binning", info.Binning);
  tags.emplace_back("CCD Gain", info.CCDGain);
  if (info.EMGain != 0) tags.emplace_back("EM Gain", Format("%d", info.EMGain));
  tags.emplace_back("Readout Speed", info.ReadoutSpeed);
  tags.emplace_back("Readout Port", info.ReadoutPort);
  tags.emplace_back("Bit Depth", Format("%d", info.BitDepth));
  tags.emplace_back("Shutter", info.ShutterOpen ? "OPEN" : "CLOSED");
  tags.emplace_back("CCD Temperature", Format("%.1f C", info.CCDTemperature));
  tags.emplace_back("Sun Elevation", Format("%.2f%s", info.SunElevation, kDegreeSign));
  tags.emplace_back("Moon Elevation", Format("%.2f%s", info.MoonElevation, kDegreeSign));
  tags.emplace_back("Moon Phase", Format("%.1f%%", info.MoonPhase));
  if (info.FilterWheelTemperature > kNoFilterWheelTemperature)
    tags.emplace_back("Filter Wheel Temperature", Format("%.1f C", info.FilterWheelTemperature));
  tags.emplace_back("Light Sensor", info.LightSensor == 1 ? "DARK" : "LIGHT");
  return tags;
}

BOOL AddPngTextTag(const std::string& key, const std::string& value, FIBITMAP* bitmap) {
  if (!bitmap) return FALSE;
  std::unique_ptr<FITAG, TagDeleter> tag(FreeImage_CreateTag());
  if (!tag) return FALSE;
  // The value is stored with its terminating zero, as the text chunk's
  // length and count both say.
  DWORD length = static_cast<DWORD>(value.size() + 1);
  if (!FreeImage_SetTagKey(tag.get(), key.c_str()) ||
      !FreeImage_SetTagType(tag.get(), FIDT_ASCII) || !FreeImage_SetTagLength(tag.get(), length) ||
      !FreeImage_SetTagCount(tag.get(), length) || !FreeImage_SetTagValue(tag.get(), value.c_str()))
    return FALSE;
  // SetMetadata stores a copy; ours goes with the unique pointer.
  return FreeImage_SetMetadata(FIMD_COMMENTS, bitmap, FreeImage_GetTagKey(tag.get()), tag.get());
}

BOOL WritePngMetadata(const IMAGE_INFO& info, FIBITMAP* bitmap, const std::string& version) {
  for (const auto& [key, value] : PngTextTags(info, version)) AddPngTextTag(key, value, bitmap);
  return TRUE;
}

BOOL SaveImageFile(const std::string& path, int format, FIBITMAP* bitmap, const IMAGE_INFO& info,
                   const std::string& version, CLogFile* log, std::string* reason) {
  if (log) log->LogDebug("CCameraBase::SaveImage() Saving image to \"%s\".", path.c_str());
  // FreeImage leaves an empty file behind when asked to save no bitmap.
  if (!bitmap) {
    if (reason) *reason = "no image";
    return FALSE;
  }
  switch (format) {
    case IMAGE_FORMAT_PNG:
      WritePngMetadata(info, bitmap, version);
      return SaveThroughTemporaryFile(FIF_PNG, bitmap, path, PNG_DEFAULT, reason);
    case IMAGE_FORMAT_TIFF:
      return SaveThroughTemporaryFile(FIF_TIFF, bitmap, path, TIFF_CMYK, reason);
    default:
      if (reason) *reason = "unknown image format";
      return FALSE;
  }
}
