#pragma once
// In-place processing of camera frames held as FreeImage bitmaps: the
// histogram, the linear stretch behind "Equalize", the percentile clip and
// stretch behind "5/95 Crop" and the row and column profiles. Only grey
// frames of 8 and 16 bits per pixel are processed; any other depth passes
// through unchanged and has an empty histogram.
//
// Pixels are visited through FreeImage's scan lines (scan line 0 is the
// bottom row), width pixels per line, never the alignment bytes. Work is
// divided by pixel number n: column n % width of scan line n / width.
//
// Every call blocks its caller until the work is done and takes no lock:
// the caller owns the bitmap for the duration of the call.
#include <FreeImage.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using Histogram = std::vector<uint32_t>;
using LookupTable = std::vector<uint32_t>;
using Profile = std::vector<int32_t>;

// Fills `histogram` with 2^bpp bins; for more than 16 bits per pixel returns
// at once and leaves the vector as it was.
void ComputeHistogram(FIBITMAP* bitmap, Histogram& histogram);

// Replaces every pixel v by table[v], cut to the pixel's width, on one worker
// per processor. A table shorter than 2^bpp entries changes nothing.
void ApplyLookupTable(FIBITMAP* bitmap, const LookupTable& table);
// The same over `workers` ranges of pixel numbers.
void ApplyLookupTable(FIBITMAP* bitmap, const LookupTable& table, unsigned workers);

// Clamps at least `lowPercent` of the pixels from the dark end and
// 100 - `highPercent` from the bright end, and updates the histogram.
void ClipPercentiles(FIBITMAP* bitmap, Histogram& histogram, double lowPercent, double highPercent);

// Maps the occupied grey range onto the full range of the depth.
void ApplyLinearStretch(FIBITMAP* bitmap, const Histogram& histogram);

// "5/95 Crop": percents clamped to 0..100; nothing when low >= high.
void ClipAndStretchHistogram(FIBITMAP* bitmap, double lowPercent, double highPercent);

// "Equalize".
void StretchHistogram(FIBITMAP* bitmap);

// The tables the two above apply to a frame of `histogram` (2^bpp bins,
// `pixelCount` pixels); empty when they leave the frame as it is. A display
// that keeps the frame as it arrived reads its pixels through them.
LookupTable ClipAndStretchTable(const Histogram& histogram, size_t pixelCount, double lowPercent,
                                double highPercent);
LookupTable StretchTable(const Histogram& histogram);

// The histogram of a frame after `table` (as ApplyLookupTable applies it)
// from the histogram before; an empty table changes nothing.
Histogram MapHistogram(const Histogram& histogram, const LookupTable& table);

// Display row y (width values) and column x top-down (height values). A
// coordinate outside the frame leaves its profile at zero.
void GetCrossSection(FIBITMAP* bitmap, int x, int y, Profile& row, Profile& column);

namespace imaging {

// The ranges [first, end) of pixel numbers that `workers` workers get: each
// ceil(count / workers) long, the last ones cut at `count` (possibly empty).
std::vector<std::pair<size_t, size_t>> SplitPixelRanges(size_t count, unsigned workers);

// The stretch table of a histogram, in integer arithmetic only; empty when
// the histogram has no occupied bin.
LookupTable BuildStretchTable(const Histogram& histogram);

// The bounds (lo, hi) of the percentile clip; lo >= hi when nothing is
// clipped.
std::pair<long, long> FindClipBounds(const Histogram& histogram, size_t pixelCount,
                                     double lowPercent, double highPercent);

// Whether ComputeHistogram and friends process this bitmap (8 or 16 bpp).
bool IsProcessed(FIBITMAP* bitmap);

// Runs fn(first, end) over the pixel ranges of `workers` workers; fn gets
// pixel numbers and walks the scan lines itself.
template <typename Pixel, typename Fn>
void ForEachPixelIn(FIBITMAP* bitmap, size_t first, size_t end, Fn&& fn) {
  const size_t width = FreeImage_GetWidth(bitmap);
  size_t n = first;
  while (n < end) {
    size_t line = n / width;
    size_t column = n % width;
    size_t stop = std::min(end - n, width - column);
    auto* pixels = reinterpret_cast<Pixel*>(FreeImage_GetScanLine(bitmap, static_cast<int>(line)));
    fn(pixels + column, stop);
    n += stop;
  }
}

}  // namespace imaging
