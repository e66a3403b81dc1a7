#include "cameras/base/ImageFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "CameraTestKit.h"
#include "platform/FileUtil.h"
#include "support/ProcessIds.h"

namespace fs = std::filesystem;
using namespace camera_test;

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

const Tags kAllTags = {
    {"Version", "1.4.23.1"},
    {"Site ID", "KPNO"},
    {"Start Time", "2024-03-05T07:08:09.010Z"},
    {"Latitude", "31.96"},
    {"Longitude", "-111.60"},
    {"Filter Position", "3"},
    {"Filter Label", "OI"},
    {"Filter Description", "Green line"},
    {"Filter Wavelength", "557.7 nm"},
    {"Exposure", "1500 ms"},
    {"Binning", "2x2"},
    {"CCD Gain", "4x"},
    {"EM Gain", "300"},
    {"Readout Speed", "1 MHz"},
    {"Readout Port", "Conventional"},
    {"Bit Depth", "16"},
    {"Shutter", "OPEN"},
    {"CCD Temperature", "-60.0 C"},
    {"Sun Elevation", "-12.50\xC2\xB0"},
    {"Moon Elevation", "3.46\xC2\xB0"},
    {"Moon Phase", "45.2%"},
    {"Filter Wheel Temperature", "-999.5 C"},
    {"Light Sensor", "LIGHT"},
};

Tags Without(Tags tags, std::initializer_list<std::string> keys) {
  for (const auto& key : keys) std::erase_if(tags, [&](const auto& kv) { return kv.first == key; });
  return tags;
}

// Tags as FreeImage's own reader finds them in the file.
std::map<std::string, std::string> LoadComments(const fs::path& file) {
  std::map<std::string, std::string> out;
  BitmapPtr loaded(FreeImage_Load(FIF_PNG, file.c_str(), PNG_DEFAULT));
  if (!loaded) return out;
  FITAG* tag = nullptr;
  FIMETADATA* md = FreeImage_FindFirstMetadata(FIMD_COMMENTS, loaded.get(), &tag);
  if (md) {
    do {
      out[FreeImage_GetTagKey(tag)] = static_cast<const char*>(FreeImage_GetTagValue(tag));
    } while (FreeImage_FindNextMetadata(md, &tag));
    FreeImage_FindCloseMetadata(md);
  }
  return out;
}

class ImageFilesTest : public CameraFixture {};

}  // namespace

TEST_F(ImageFilesTest, PngCarriesEveryTagInOrderAsUtf8Text) {
  // Conditional tags: EM gain 0 and a filter temperature of -1000 (none)
  // leave two out; the dark sensor and the closed shutter change texts.
  IMAGE_INFO reduced = SampleInfo();
  reduced.EMGain = 0;
  reduced.FilterWheelTemperature = -1000.0;
  reduced.LightSensor = 1;
  reduced.ShutterOpen = FALSE;
  Tags reducedTags = Without(kAllTags, {"EM Gain", "Filter Wheel Temperature"});
  for (auto& [key, value] : reducedTags) {
    if (key == "Light Sensor") value = "DARK";
    if (key == "Shutter") value = "CLOSED";
  }

  struct Case {
    const char* name;
    IMAGE_INFO info;
    Tags expected;
  } cases[] = {{"all", SampleInfo(), kAllTags}, {"reduced", reduced, reducedTags}};

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / (std::string(c.name) + ".png");
    auto frame = MakeFrame(16, 8);
    ASSERT_TRUE(
        SaveImageFile(file.string(), IMAGE_FORMAT_PNG, frame.get(), c.info, "1.4.23.1", log.get()));
    // The tags are attached in table order; FreeImage keeps a bitmap's
    // tags by key and writes them in key order.
    EXPECT_EQ(PngTextTags(c.info, "1.4.23.1"), c.expected);
    Tags sorted = c.expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ReadPngTexts(file), sorted);
    // International text chunks: their text is UTF-8 by definition, so the
    // degree sign is stored as UTF-8 and readers take it as such.
    for (const auto& chunk : ReadPngChunks(file))
      EXPECT_NE(chunk.type, "tEXt") << "Latin-1 text chunk";
    // FreeImage reads the same texts back.
    auto comments = LoadComments(file);
    EXPECT_EQ(comments.size(), c.expected.size());
    for (const auto& [key, value] : c.expected) EXPECT_EQ(comments[key], value) << key;
  }
  EXPECT_NE(LogText().find("CCameraBase::SaveImage() Saving image to \"" +
                           (dir / "all.png").string() + "\"."),
            std::string::npos);
}

TEST_F(ImageFilesTest, PngAndTiffKeepSixteenBitPixels) {
  auto frame = MakeFrame(33, 17);
  fs::path png = dir / "f.png", tif = dir / "f.tif";
  ASSERT_TRUE(
      SaveImageFile(png.string(), IMAGE_FORMAT_PNG, frame.get(), SampleInfo(), "1", nullptr));
  ASSERT_TRUE(
      SaveImageFile(tif.string(), IMAGE_FORMAT_TIFF, frame.get(), SampleInfo(), "1", nullptr));
  EXPECT_EQ(FreeImage_GetFileType(tif.c_str(), 0), FIF_TIFF);
  for (const auto& [file, fif] : {std::pair{png, FIF_PNG}, std::pair{tif, FIF_TIFF}}) {
    SCOPED_TRACE(file.string());
    BitmapPtr loaded(FreeImage_Load(fif, file.c_str(), 0));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(FreeImage_GetImageType(loaded.get()), FIT_UINT16);
    ASSERT_EQ(FreeImage_GetWidth(loaded.get()), 33u);
    ASSERT_EQ(FreeImage_GetHeight(loaded.get()), 17u);
    for (int r = 0; r < 17; ++r) {
      auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(loaded.get(), r));
      for (int c = 0; c < 33; ++c) ASSERT_EQ(line[c], r * 100 + c) << r << "," << c;
    }
  }
  // The TIFF carries no text tags.
  BitmapPtr loadedTif(FreeImage_Load(FIF_TIFF, tif.c_str(), 0));
  EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, loadedTif.get()), 0u);
}

struct FormatCase {
  int format;
  FREE_IMAGE_FORMAT fif;
  int flags;
  const char* extension;
};
constexpr FormatCase kFormats[] = {{IMAGE_FORMAT_PNG, FIF_PNG, PNG_DEFAULT, ".png"},
                                   {IMAGE_FORMAT_TIFF, FIF_TIFF, TIFF_CMYK, ".tif"}};

size_t FilesIn(const fs::path& folder) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file();
  return n;
}

// Written through a temporary file, an image has the bytes FreeImage gives
// it when it writes the file itself, and nothing else is left in the folder.
TEST_F(ImageFilesTest, ImagesHaveTheBytesFreeImageWrites) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.extension);
    auto frame = MakeFrame(40, 30);
    const fs::path folder = dir / (std::string("bytes") + f.extension);
    fs::create_directories(folder);
    const fs::path ours = folder / (std::string("ours") + f.extension);
    ASSERT_TRUE(SaveImageFile(ours.string(), f.format, frame.get(), SampleInfo(), "1", nullptr));
    // The bitmap carries the tags now, as it did when FreeImage saved it.
    const fs::path reference = dir / (std::string("reference") + f.extension);
    ASSERT_TRUE(FreeImage_Save(f.fif, frame.get(), reference.c_str(), f.flags));
    EXPECT_TRUE(testing_support::ReadFile(ours) == testing_support::ReadFile(reference))
        << "the bytes differ from FreeImage's own file";
    EXPECT_EQ(FilesIn(folder), 1u);
  }
}

// A save that fails half-way (here at the file-size limit, as a full disk
// or a crash would) leaves no file under the name it was writing and no
// temporary file, and an image saved under that name before stays whole.
TEST_F(ImageFilesTest, ASaveThatFailsHalfWayLeavesNoPartialImage) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.extension);
    auto frame = NoiseFrame(64, 48);
    const fs::path folder = dir / (std::string("half") + f.extension);
    fs::create_directories(folder);
    const fs::path fresh = folder / (std::string("new") + f.extension);
    const fs::path kept = folder / (std::string("kept") + f.extension);
    ASSERT_TRUE(SaveImageFile(kept.string(), f.format, frame.get(), SampleInfo(), "1", nullptr));
    const std::string before = testing_support::ReadFile(kept);
    ASSERT_GT(before.size(), 4096u);
    {
      testing_support::ScopedFileSizeLimit limit(2048);
      EXPECT_FALSE(
          SaveImageFile(fresh.string(), f.format, frame.get(), SampleInfo(), "1", nullptr));
      EXPECT_FALSE(SaveImageFile(kept.string(), f.format, frame.get(), SampleInfo(), "1", nullptr));
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(testing_support::ReadFile(kept) == before) << "the earlier image changed";
    EXPECT_EQ(FilesIn(folder), 1u) << "a temporary file was left behind";
  }
}

// An output path of the longest length allowed may end in a file name of
// the longest the file system takes (255 bytes, extension included): the
// temporary name must not make it longer.
TEST_F(ImageFilesTest, ImageWithTheLongestFileNameIsSaved) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.extension);
    auto frame = MakeFrame(8, 4);
    const fs::path folder = dir / (std::string("long") + f.extension);
    fs::create_directories(folder);
    const std::string ext = f.extension;
    const fs::path file = folder / (std::string(255 - ext.size(), 'x') + ext);
    ASSERT_EQ(file.filename().string().size(), 255u);
    EXPECT_TRUE(SaveImageFile(file.string(), f.format, frame.get(), SampleInfo(), "1", nullptr));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(FilesIn(folder), 1u);
  }
}

// A partial image a process left when it died goes at the next save into
// that folder; one that a running process is writing stays.
TEST_F(ImageFilesTest, PartialImageOfAnEndedProcessGoesAtTheNextSaveThere) {
  const fs::path hour = dir / "images" / "2026" / "12" / "27" / "03";
  fs::create_directories(hour);
  const pid_t ended = testing_support::EndedProcessId();
  const fs::path stale = hour / platform::TemporaryFileName(ended, 4);
  const fs::path staleOld = hour / (".img_0007.png." + std::to_string(ended) + "-0");
  const fs::path live = hour / platform::TemporaryFileName(getpid(), 1u << 30);
  for (const auto& p : {stale, staleOld, live}) testing_support::WriteFile(p, "partial");
  auto frame = MakeFrame(8, 4);
  ASSERT_TRUE(SaveImageFile((hour / "img_0008.png").string(), IMAGE_FORMAT_PNG, frame.get(),
                            SampleInfo(), "1", nullptr));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleOld));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(hour / "img_0008.png"));
}

TEST_F(ImageFilesTest, UnknownFormatOrMissingBitmapWritesNothing) {
  auto frame = MakeFrame(4, 4);
  fs::path file = dir / "x";
  EXPECT_FALSE(SaveImageFile(file.string(), 2, frame.get(), SampleInfo(), "1", nullptr));
  EXPECT_FALSE(SaveImageFile(file.string(), -1, frame.get(), SampleInfo(), "1", nullptr));
  // FreeImage itself would leave an empty file here.
  EXPECT_FALSE(SaveImageFile(file.string(), IMAGE_FORMAT_PNG, nullptr, SampleInfo(), "1", nullptr));
  EXPECT_FALSE(
      SaveImageFile(file.string(), IMAGE_FORMAT_TIFF, nullptr, SampleInfo(), "1", nullptr));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ImageFilesTest, TagLengthCountsTheTerminatingZero) {
  auto frame = MakeFrame(2, 2);
  ASSERT_TRUE(AddPngTextTag("Site ID", "Caf\xC3\xA9", frame.get()));
  FITAG* tag = nullptr;
  ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, frame.get(), "Site ID", &tag));
  EXPECT_EQ(FreeImage_GetTagType(tag), FIDT_ASCII);
  EXPECT_EQ(FreeImage_GetTagLength(tag), 6u);
  EXPECT_EQ(FreeImage_GetTagCount(tag), 6u);
  EXPECT_STREQ(static_cast<const char*>(FreeImage_GetTagValue(tag)), "Caf\xC3\xA9");
  EXPECT_FALSE(AddPngTextTag("Site ID", "x", nullptr));
}

TEST(Utf8Length, CountsCharactersNotBytes) {
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("abc"), 3u);
  EXPECT_EQ(Utf8Length("\xC2\xB0"
                       "C"),
            2u);
  EXPECT_EQ(Utf8Length("\xE2\x82\xAC\xF0\x9F\x98\x80"), 2u);
}
