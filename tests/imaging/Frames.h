/*
 * Creates, fills, reads and copies FreeImage bitmaps for tests that compare pixels. The filling
 * overload of MakeFrame writes through SetPixel, and Pixels reads through Pixel; both apply the
 * same row flip, so callers work in display rows throughout. Depths other than 16 bits are handled
 * as one byte per pixel, and coordinates are not checked against the frame.
 */
#pragma once
// Grey frames for the processing tests, addressed by display row (row 0 at
// the top, which FreeImage keeps in the last scan line).
#include <FreeImage.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

struct FrameDeleter {
  void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Frame = std::unique_ptr<FIBITMAP, FrameDeleter>;

inline Frame MakeFrame(int bpp, int width, int height) {
  // FreeImage_Allocate at 16 bits would give a packed colour bitmap; a grey 16-bit frame needs the
  // FIT_UINT16 type.
  if (bpp == 16) return Frame(FreeImage_AllocateT(FIT_UINT16, width, height, 16));
  return Frame(FreeImage_Allocate(width, height, bpp));
}

inline uint32_t Pixel(FIBITMAP* b, int x, int y) {
  BYTE* line = FreeImage_GetScanLine(b, FreeImage_GetHeight(b) - y - 1);
  if (FreeImage_GetBPP(b) == 16) return reinterpret_cast<uint16_t*>(line)[x];
  return line[x];
}

inline void SetPixel(FIBITMAP* b, int x, int y, uint32_t v) {
  BYTE* line = FreeImage_GetScanLine(b, FreeImage_GetHeight(b) - y - 1);
  if (FreeImage_GetBPP(b) == 16)
    reinterpret_cast<uint16_t*>(line)[x] = static_cast<uint16_t>(v);
  else
    line[x] = static_cast<BYTE>(v);
}

inline Frame MakeFrame(int bpp, int width, int height,
                       const std::function<uint32_t(int, int)>& value) {
  Frame f = MakeFrame(bpp, width, height);
  // Values are requested row by row from the left, a fixed order that lets RandomFrame repeat a
  // frame from its seed.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(f.get(), x, y, value(x, y));
  return f;
}

// Both lo and hi can occur. SetPixel cuts values to the pixel size, so hi should fit the depth.
inline Frame RandomFrame(int bpp, int width, int height, uint32_t lo, uint32_t hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> dist(lo, hi);
  return MakeFrame(bpp, width, height, [&](int, int) { return dist(rng); });
}

// Every pixel in display order.
inline std::vector<uint32_t> Pixels(FIBITMAP* b) {
  std::vector<uint32_t> out;
  const int w = FreeImage_GetWidth(b), h = FreeImage_GetHeight(b);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(Pixel(b, x, y));
  return out;
}

inline Frame Clone(FIBITMAP* b) {
  return Frame(FreeImage_Clone(b));
}
