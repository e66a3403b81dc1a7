// Writing one 2048 x 2048 16-bit frame: our writer with the text tags (PNG,
// TIFF, both) beside FreeImage's own save of the same bitmap without tags.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "cameras/base/CameraTypes.h"
#include "cameras/base/ImageFiles.h"

namespace fs = std::filesystem;

namespace {

// Measures how long one square 16-bit frame takes to save through SaveImageFile and through
// FreeImage directly. A synthetic frame is built once and kept; each timed pass clones it, hands
// the clone to the writer chosen by the benchmark's captured argument, and frees it. Files go to a
// scratch folder that lives as long as one benchmark call and are overwritten on each pass. A last
// benchmark times the tag writing by itself on a tiny bitmap.
constexpr int kSide = 2048;

// Sky-like frame: a smooth background with shot noise, so the compressor
// sees what a camera gives rather than a constant.
BitmapPtr MakeSkyFrame() {
  // FIT_UINT16 gives one 16-bit sample per pixel, which is why each scan line can be addressed as
  // uint16_t below.
  BitmapPtr bitmap(FreeImage_AllocateT(FIT_UINT16, kSide, kSide, 16));
  // The fixed seed repeats the same noise in each run, so the compressor gets the same data and
  // timings can be compared.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 12.0);
  for (int r = 0; r < kSide; ++r) {
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(bitmap.get(), r));
    // The background climbs from 800 at r = c = 0 to 800 + 4094 / 16 = 1055 in the opposite
    // corner. With a deviation of 12 the sum stays far from both ends of the 16-bit range.
    for (int c = 0; c < kSide; ++c)
      line[c] = static_cast<uint16_t>(800 + (r + c) / 16 + noise(rng));
  }
  return bitmap;
}

// Fixed values for the tags, so the tagged writers have the same amount of text to store on each
// pass.
IMAGE_INFO MakeInfo() {
  IMAGE_INFO info;
  info.SiteID = "KPNO";
  info.Latitude = 31.96;
  info.Longitude = -111.6;
  info.FilterPosition = 3;
  info.Wavelength = 557.7;
  info.FilterLabel = "OI";
  info.FilterDescription = "Green line";
  info.ExposureMs = 30000;
  info.Binning = "1x1";
  info.CCDGain = "1x";
  info.EMGain = 100;
  info.ShutterOpen = TRUE;
  info.ReadoutSpeed = "1 MHz";
  info.ReadoutPort = "Conventional";
  info.BitDepth = 16;
  info.CCDTemperature = -60.0;
  info.FilterWheelTemperature = 21.0;
  info.SunElevation = -18.0;
  info.MoonElevation = -5.0;
  info.MoonPhase = 40.0;
  return info;
}

// Owns a folder named after the process id, so two benchmark processes running at once don't write
// over each other's files. The destructor removes it with its contents.
struct Scratch {
  Scratch() {
    folder = fs::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  ~Scratch() {
    // The error_code overload reports a failed removal here instead of throwing, since an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string File(const char* name) const { return (folder / name).string(); }
  fs::path folder;
};

// The static is built on the first call and shared by the later benchmarks. Callers get a
// reference and must not change the bitmap; BM_Save works on clones.
const BitmapPtr& Frame() {
  static BitmapPtr frame = MakeSkyFrame();
  return frame;
}

enum class Writer { TaggedPng, TaggedTiff, TaggedPngAndTiff, FreeImagePng, FreeImageTiff };

void BM_Save(benchmark::State& state, Writer writer) {
  Scratch scratch;
  const IMAGE_INFO info = MakeInfo();
  const std::string png = scratch.File("f.png"), tif = scratch.File("f.tif");
  int files = writer == Writer::TaggedPngAndTiff ? 2 : 1;
  Frame();  // made once, outside the timing
  // Cloning and freeing the bitmap are timed too, but equally for all five writers, so they don't
  // favour one over another.
  for (auto _ : state) {
    // A fresh bitmap each time: the tags go onto it, as onto a save
    // thread's own bitmap.
    BitmapPtr bitmap(FreeImage_Clone(Frame().get()));
    FIBITMAP* b = bitmap.get();
    switch (writer) {
      case Writer::TaggedPng:
        benchmark::DoNotOptimize(
            SaveImageFile(png, IMAGE_FORMAT_PNG, b, info, "1.4.23.1", nullptr));
        break;
      case Writer::TaggedTiff:
        benchmark::DoNotOptimize(
            SaveImageFile(tif, IMAGE_FORMAT_TIFF, b, info, "1.4.23.1", nullptr));
        break;
      case Writer::TaggedPngAndTiff:
        benchmark::DoNotOptimize(
            SaveImageFile(png, IMAGE_FORMAT_PNG, b, info, "1.4.23.1", nullptr));
        // The second save gets the same clone, which already carries the tags from the PNG save.
        benchmark::DoNotOptimize(
            SaveImageFile(tif, IMAGE_FORMAT_TIFF, b, info, "1.4.23.1", nullptr));
        break;
      case Writer::FreeImagePng:
        benchmark::DoNotOptimize(FreeImage_Save(FIF_PNG, b, png.c_str(), PNG_DEFAULT));
        break;
      case Writer::FreeImageTiff:
        benchmark::DoNotOptimize(FreeImage_Save(FIF_TIFF, b, tif.c_str(), TIFF_CMYK));
        break;
    }
  }
  // Counts raw pixel bytes, not the size of the compressed file: 2048 * 2048 * 2 = 8388608 per
  // file, and twice that when both formats are written. The 64-bit iteration count comes first, so
  // the product is computed in 64 bits.
  state.SetBytesProcessed(state.iterations() * files * kSide * kSide * 2);
}

// The tags alone, without writing a file.
void BM_AttachTagsOnly(benchmark::State& state) {
  IMAGE_INFO info = MakeInfo();
  // One pixel is enough because no image data is written. The bitmap is reused, so from the second
  // pass on the tags are set on a bitmap that has them already.
  BitmapPtr bitmap(FreeImage_Allocate(1, 1, 8));
  for (auto _ : state) benchmark::DoNotOptimize(WritePngMetadata(info, bitmap.get(), "1.4.23.1"));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Save, png_with_tags, Writer::TaggedPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, png_freeimage_only, Writer::FreeImagePng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, tiff_with_tags, Writer::TaggedTiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, tiff_freeimage_only, Writer::FreeImageTiff)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, png_and_tiff_with_tags, Writer::TaggedPngAndTiff)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachTagsOnly)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
