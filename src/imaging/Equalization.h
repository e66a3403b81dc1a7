#pragma once
// Histogram equalisation of grey frames (the thumbnail control's
// "Equalize"), and reading one pixel by its display position.
#include <FreeImage.h>

#include <cstdint>
#include <optional>

#include "imaging/ImageProcessing.h"

namespace imaging {

// The equalisation table of a histogram: each occupied bin maps to its
// cumulative share of the pixels times the top value (255 or 65535),
// rounded. `trimmed` first drops round(5 %) of the pixels from each end.
// Empty when there is nothing to equalise (no pixel, or every pixel trimmed).
LookupTable BuildEqualizationTable(const Histogram& histogram, bool trimmed);

}  // namespace imaging

// Equalises an 8- or 16-bit grey frame in place; other depths are left.
// Returns false when the frame was left unchanged.
bool EqualizeHistogram(FIBITMAP* bitmap, bool trimmed);

// The grey value at display position (x, y), row 0 at the top (FreeImage
// keeps the bottom row in scan line 0); none outside the frame or for a
// depth other than 8 or 16 bits.
std::optional<uint32_t> GetPixelValue(FIBITMAP* bitmap, int x, int y);
