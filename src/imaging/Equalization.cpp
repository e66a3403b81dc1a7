/*
 * Spreads the grey values of a frame by the running sum of its histogram. EqualizeHistogram counts
 * the pixels, has the table built from the counts and sends the frame through it in place; an
 * empty table ends the work with the frame untouched. GetPixelValue stands apart and only reads.
 */
#include "imaging/Equalization.h"

#include <cmath>

namespace imaging {

LookupTable BuildEqualizationTable(const Histogram& source, bool trimmed) {
  Histogram h = source;
  long first = -1, last = -1;
  for (size_t i = 0; i < h.size(); ++i)
    if (h[i] != 0) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  if (first < 0) return {};
  uint64_t total = 0;
  for (uint32_t v : h) total += v;
  if (trimmed) {
    // Whole bins are dropped until at least `cut` pixels are gone, so more can go than asked: of
    // 1000 pixels the cut is 50, and end bins of 40 and 30 both go, 70 in all. Under 10 pixels the
    // cut rounds to 0.
    const auto cut = static_cast<uint64_t>(std::llround(0.05 * static_cast<double>(total)));
    uint64_t sum = 0;
    long lo = first;
    while (sum < cut && lo <= last) {
      sum += h[lo];
      total -= h[lo];
      h[lo++] = 0;
    }
    sum = 0;
    long hi = last;
    while (sum < cut && hi >= lo) {
      sum += h[hi];
      total -= h[hi];
      h[hi--] = 0;
    }
    first = lo;
    last = hi;
  }
  // Trimming took every pixel (a frame of one or two values): nothing to
  // share out, and a division by the empty total would follow.
  if (total == 0 || first > last) return {};
  const double top = static_cast<double>(h.size() - 1);
  LookupTable table(h.size(), 0);
  uint64_t running = 0;
  for (long v = 0; v < static_cast<long>(h.size()); ++v) {
    double share;
    if (v < first) {
      share = 0.0;
    } else if (v > last) {
      share = 1.0;
    } else {
      running += h[v];
      share = static_cast<double>(running) / static_cast<double>(total);
    }
    // The running sum includes the bin itself: with 1 pixel at value 10 and 3 at value 20 in 8
    // bits, 10 maps to round(0.25 * 255) = 64 and 20 to 255.
    table[v] = static_cast<uint32_t>(std::lround(share * top));
  }
  return table;
}

}  // namespace imaging

bool EqualizeHistogram(FIBITMAP* bitmap, bool trimmed) {
  if (!imaging::IsProcessed(bitmap)) return false;
  Histogram histogram;
  ComputeHistogram(bitmap, histogram);
  LookupTable table = imaging::BuildEqualizationTable(histogram, trimmed);
  if (table.empty()) return false;
  ApplyLookupTable(bitmap, table);
  return true;
}

std::optional<uint32_t> GetPixelValue(FIBITMAP* bitmap, int x, int y) {
  if (!imaging::IsProcessed(bitmap)) return std::nullopt;
  const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
  const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const BYTE* line = FreeImage_GetScanLine(bitmap, height - y - 1);
  if (FreeImage_GetBPP(bitmap) == 16) return reinterpret_cast<const uint16_t*>(line)[x];
  return line[x];
}
