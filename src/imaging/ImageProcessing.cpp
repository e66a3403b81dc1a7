/*
 * Changes grey frames in two steps: count the pixels into a histogram, then derive a table from
 * the counts and send each pixel through it. Clip, stretch and both combined differ only in the
 * table, so the pixels are written in ApplyLookupTable alone. Counting and mapping are split into
 * ranges of pixel numbers that share no pixel, which lets the pool's threads work without locks.
 * An empty table stands for "leave the frame as it is" and has to be caught before it is used as
 * an index.
 */
#include "imaging/ImageProcessing.h"

#include <algorithm>
#include <cmath>

#include "imaging/WorkerPool.h"

namespace imaging {

namespace {

// Below this many pixels per partition the partial histograms (256 KiB each
// for 16 bits) cost more than counting on one thread.
constexpr size_t kMinHistogramPartition = size_t{1} << 18;

// Widened before the multiplication, so the product is not cut to 32 bits.
size_t PixelCount(FIBITMAP* bitmap) {
  return static_cast<size_t>(FreeImage_GetWidth(bitmap)) * FreeImage_GetHeight(bitmap);
}

template <typename Pixel>
void CountRange(FIBITMAP* bitmap, size_t first, size_t end, uint32_t* bins) {
  ForEachPixelIn<Pixel>(bitmap, first, end, [bins](const Pixel* p, size_t n) {
    for (size_t i = 0; i < n; ++i) ++bins[p[i]];
  });
}

// Reads the table without a bounds check: the caller ensures that it has an entry for every value
// a Pixel can hold.
template <typename Pixel>
void MapRange(FIBITMAP* bitmap, size_t first, size_t end, const uint32_t* table) {
  ForEachPixelIn<Pixel>(bitmap, first, end, [table](Pixel* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<Pixel>(table[p[i]]);
  });
}

long FirstOccupied(const Histogram& h) {
  for (size_t i = 0; i < h.size(); ++i)
    if (h[i] != 0) return static_cast<long>(i);
  return -1;
}

long LastOccupied(const Histogram& h) {
  for (size_t i = h.size(); i-- > 0;)
    if (h[i] != 0) return static_cast<long>(i);
  return -1;
}

}  // namespace

bool IsProcessed(FIBITMAP* bitmap) {
  if (!bitmap) return false;
  unsigned bpp = FreeImage_GetBPP(bitmap);
  return bpp == 8 || bpp == 16;
}

// Ten pixels for 4 workers give a chunk of 3 and the ranges 0-3, 3-6, 6-9 and 9-10; four pixels
// for 3 workers give 0-2, 2-4 and the empty 4-4. The number of ranges equals the number of
// workers, so callers can index them by task.
std::vector<std::pair<size_t, size_t>> SplitPixelRanges(size_t count, unsigned workers) {
  std::vector<std::pair<size_t, size_t>> ranges;
  if (workers == 0) workers = 1;
  size_t chunk = (count + workers - 1) / workers;
  for (unsigned i = 0; i < workers; ++i) {
    size_t first = std::min(count, i * chunk);
    size_t end = std::min(count, (i + 1) * chunk);
    ranges.emplace_back(first, end);
  }
  return ranges;
}

LookupTable BuildStretchTable(const Histogram& histogram) {
  long first = FirstOccupied(histogram);
  if (first < 0) return {};
  long last = LastOccupied(histogram);
  LookupTable table(histogram.size(), 0);
  // A single occupied value has no range to stretch. It maps to itself, which also keeps the zero
  // span out of the division below.
  if (last <= first) {
    table[first] = static_cast<uint32_t>(first);
    return table;
  }
  const uint32_t top = static_cast<uint32_t>(histogram.size() - 1);
  const uint32_t span = static_cast<uint32_t>(last - first);
  // With values 50 to 150 in 8 bits, 100 becomes 50 * 255 / 100 = 127, rounded down. The largest
  // product, 65535 * 65535, still fits in 32 bits. Entries outside the occupied range stay 0, as
  // no pixel counted in the histogram has such a value.
  for (uint32_t k = 0; k <= span; ++k) table[first + k] = (k * top) / span;
  return table;
}

// Each bound ends one bin past the bin that fills its quota. With 1000 pixels and a low percent of
// 5 the quota is 50: bins 10 and 11 holding 30 and 25 pixels are both passed and lo becomes 12. A
// quota of 0 leaves the bound on the outermost occupied bin. The two walks do not look at each
// other, so the bounds can meet or cross, and lo can even reach the bin count; callers must test
// lo < hi before indexing with them.
std::pair<long, long> FindClipBounds(const Histogram& h, size_t pixelCount, double lowPercent,
                                     double highPercent) {
  long lo = FirstOccupied(h);
  long hi = LastOccupied(h);
  if (lo < 0) return {0, 0};
  const long nb = static_cast<long>(h.size());
  const double n = static_cast<double>(pixelCount);
  const auto lowCount = static_cast<int64_t>(lowPercent / 100.0 * n + 0.5);
  if (lowCount > 0) {
    int64_t sum = 0;
    do {
      sum += h[lo];
      ++lo;
    } while (sum < lowCount && lo < nb);
  }
  const auto highCount = static_cast<int64_t>((100.0 - highPercent) / 100.0 * n + 0.5);
  if (highCount > 0) {
    int64_t sum = 0;
    // The bins sum to the pixel count, so the walk ends before bin 0; the
    // bound only guards a histogram that does not match its frame.
    do {
      sum += h[hi];
      --hi;
    } while (sum < highCount && hi >= 0);
  }
  return {lo, hi};
}

}  // namespace imaging

using namespace imaging;

void ComputeHistogram(FIBITMAP* bitmap, Histogram& histogram) {
  if (!bitmap) return;
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  if (bpp > 16) return;
  const size_t bins = size_t{1} << bpp;
  histogram.assign(bins, 0);
  // Depths below 8 bits leave with their bins sized and all zero.
  if (bpp != 8 && bpp != 16) return;
  const size_t count = PixelCount(bitmap);
  // Partial histograms counted in parallel, then merged: the sum is the
  // same as counting on one thread.
  unsigned parts = static_cast<unsigned>(
      std::clamp<size_t>(count / kMinHistogramPartition, 1, ProcessorCount()));
  auto ranges = SplitPixelRanges(count, parts);
  if (parts == 1) {
    if (bpp == 8)
      CountRange<uint8_t>(bitmap, 0, count, histogram.data());
    else
      CountRange<uint16_t>(bitmap, 0, count, histogram.data());
    return;
  }
  std::vector<Histogram> partial(parts);
  WorkerPool::Shared().Run(parts, [&](size_t i) {
    partial[i].assign(bins, 0);
    if (bpp == 8)
      CountRange<uint8_t>(bitmap, ranges[i].first, ranges[i].second, partial[i].data());
    else
      CountRange<uint16_t>(bitmap, ranges[i].first, ranges[i].second, partial[i].data());
  });
  // The merge is split by bins, each worker adding one band of every part.
  auto bands = SplitPixelRanges(bins, parts);
  // The bands do not overlap, so no two tasks add to the same bin. The first Run has returned by
  // now, so every partial histogram is complete.
  WorkerPool::Shared().Run(parts, [&](size_t i) {
    for (const auto& p : partial)
      for (size_t b = bands[i].first; b < bands[i].second; ++b) histogram[b] += p[b];
  });
}

void ApplyLookupTable(FIBITMAP* bitmap, const LookupTable& table) {
  ApplyLookupTable(bitmap, table, ProcessorCount());
}

void ApplyLookupTable(FIBITMAP* bitmap, const LookupTable& table, unsigned workers) {
  if (!IsProcessed(bitmap)) return;
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  // This check is what allows the mapping loop to index with any pixel value.
  if (table.size() < (size_t{1} << bpp)) return;
  auto ranges = SplitPixelRanges(PixelCount(bitmap), workers);
  WorkerPool::Shared().Run(ranges.size(), [&](size_t i) {
    auto [first, end] = ranges[i];
    if (first >= end) return;
    if (bpp == 8)
      MapRange<uint8_t>(bitmap, first, end, table.data());
    else
      MapRange<uint16_t>(bitmap, first, end, table.data());
  });
}

namespace {

// Clamps the pixels to lo..hi through one table pass and returns the table
// (identity inside); the clamped histogram follows from the old one without
// another pass over the pixels.
LookupTable ClampTable(size_t bins, long lo, long hi) {
  LookupTable table(bins);
  for (size_t v = 0; v < bins; ++v)
    table[v] = static_cast<uint32_t>(std::clamp<long>(static_cast<long>(v), lo, hi));
  return table;
}

// Moves the counts as the clamp moves the pixels, so the total stays the same. Both bounds must be
// valid bins with lo <= hi.
void ClampHistogram(Histogram& h, long lo, long hi) {
  uint64_t below = 0, above = 0;
  for (long v = 0; v < lo; ++v) below += std::exchange(h[v], 0);
  for (long v = static_cast<long>(h.size()) - 1; v > hi; --v) above += std::exchange(h[v], 0);
  h[lo] += static_cast<uint32_t>(below);
  h[hi] += static_cast<uint32_t>(above);
}

// Finds the bounds and tells whether they can be used. A histogram of another depth is refused,
// because its bins would not stand for this frame's values.
bool Clip(FIBITMAP* bitmap, const Histogram& histogram, double low, double high, long& lo,
          long& hi) {
  if (!IsProcessed(bitmap)) return false;
  if (histogram.size() != (size_t{1} << FreeImage_GetBPP(bitmap))) return false;
  std::tie(lo, hi) = FindClipBounds(histogram, PixelCount(bitmap), low, high);
  return lo < hi;
}

}  // namespace

void ClipPercentiles(FIBITMAP* bitmap, Histogram& histogram, double lowPercent,
                     double highPercent) {
  long lo = 0, hi = 0;
  if (!Clip(bitmap, histogram, lowPercent, highPercent, lo, hi)) return;
  ApplyLookupTable(bitmap, ClampTable(histogram.size(), lo, hi));
  ClampHistogram(histogram, lo, hi);
}

void ApplyLinearStretch(FIBITMAP* bitmap, const Histogram& histogram) {
  if (!IsProcessed(bitmap)) return;
  LookupTable table = BuildStretchTable(histogram);
  if (table.empty()) return;
  ApplyLookupTable(bitmap, table);
}

LookupTable ClipAndStretchTable(const Histogram& histogram, size_t pixelCount, double lowPercent,
                                double highPercent) {
  lowPercent = std::clamp(lowPercent, 0.0, 100.0);
  highPercent = std::clamp(highPercent, 0.0, 100.0);
  if (lowPercent >= highPercent) return {};
  auto [lo, hi] = FindClipBounds(histogram, pixelCount, lowPercent, highPercent);
  // The bounds meet or cross when few values hold most of the pixels. With one value v in the
  // whole frame and 5/95, lo is v + 1 and hi is v - 1; the plain stretch then maps v to itself.
  if (lo >= hi) return StretchTable(histogram);
  // Clamp and stretch in one pass: the stretch table of the clamped
  // histogram read through the clamp gives the same pixels as two passes.
  Histogram clamped = histogram;
  ClampHistogram(clamped, lo, hi);
  LookupTable stretch = BuildStretchTable(clamped);
  LookupTable table = ClampTable(histogram.size(), lo, hi);
  // With bounds 50 and 150 in 8 bits, 30 is clamped to 50 and becomes 0, while 200 is clamped to
  // 150 and becomes 255. Bin lo is occupied after the clamp, so the stretch starts exactly there.
  for (auto& v : table) v = stretch[v];
  return table;
}

LookupTable StretchTable(const Histogram& histogram) {
  return BuildStretchTable(histogram);
}

Histogram MapHistogram(const Histogram& histogram, const LookupTable& table) {
  if (table.size() < histogram.size()) return histogram;
  Histogram mapped(histogram.size(), 0);
  // Values that map to the same result add their counts. The remainder matches the cut to the
  // pixel's width: with 256 bins, an entry of 256 counts as 0.
  for (size_t v = 0; v < histogram.size(); ++v) mapped[table[v] % histogram.size()] += histogram[v];
  return mapped;
}

void ClipAndStretchHistogram(FIBITMAP* bitmap, double lowPercent, double highPercent) {
  if (!IsProcessed(bitmap)) return;
  Histogram histogram;
  ComputeHistogram(bitmap, histogram);
  // Clamp and stretch are already joined in this table, so the frame is read once for the counts
  // and rewritten once.
  LookupTable table = ClipAndStretchTable(histogram, PixelCount(bitmap), lowPercent, highPercent);
  if (!table.empty()) ApplyLookupTable(bitmap, table);
}

void StretchHistogram(FIBITMAP* bitmap) {
  if (!IsProcessed(bitmap)) return;
  Histogram histogram;
  ComputeHistogram(bitmap, histogram);
  ApplyLinearStretch(bitmap, histogram);
}

void GetCrossSection(FIBITMAP* bitmap, int x, int y, Profile& row, Profile& column) {
  row.clear();
  column.clear();
  if (!bitmap) return;
  const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
  const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
  // Sized before the depth is checked, so an unprocessed depth yields zeros of the right length; a
  // null bitmap yields empty profiles.
  row.assign(width, 0);
  column.assign(height, 0);
  if (!IsProcessed(bitmap)) return;
  const bool wide = FreeImage_GetBPP(bitmap) == 16;
  auto pixel = [&](int line, int col) -> int32_t {
    const BYTE* bits = FreeImage_GetScanLine(bitmap, line);
    return wide ? reinterpret_cast<const uint16_t*>(bits)[col] : bits[col];
  };
  if (y >= 0 && y < height)
    for (int c = 0; c < width; ++c) row[c] = pixel(height - y - 1, c);
  if (x >= 0 && x < width)
    for (int i = 0; i < height; ++i) column[height - i - 1] = pixel(i, x);
}
