#pragma once
// Pixel values of the simulated cameras' frames. Each value encodes the
// frame number and the sensor row and column of the pixel, so that a test
// can tell frame order, sub-frame, binning, rotation and flips from the
// pixels alone.
#include <cstdint>

namespace simulated {

// 16 bits: frame (4 bits), row (6 bits), column (6 bits).
constexpr uint16_t Pixel16(int frame, int row, int col) {
  return static_cast<uint16_t>(((frame & 0xF) << 12) | ((row & 0x3F) << 6) | (col & 0x3F));
}

// 8 bits: frame (2 bits), row (3 bits), column (3 bits).
constexpr uint8_t Pixel8(int frame, int row, int col) {
  return static_cast<uint8_t>(((frame & 0x3) << 6) | ((row & 0x7) << 3) | (col & 0x7));
}

}  // namespace simulated
