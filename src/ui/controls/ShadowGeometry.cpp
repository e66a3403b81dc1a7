/*
 * Computes the four corners and four edges of a shadow frame, clockwise from the top right corner;
 * both shadows share one layout and differ in tile size, outward reach and picture numbers.
 */
#include "ui/controls/ShadowGeometry.h"

namespace {

// Tiles of `side` pixels placed `out` pixels over the rectangle's edge.
std::array<ShadowTile, 8> Tiles(int x, int y, int w, int h, int side, int out,
                                const std::array<int, 8>& ids) {
  // Tiles reach 6 pixels inwards, so side must equal out + 6 (13 = 7 + 6, 7 = 1 + 6) or corners
  // and edges would not meet.
  const int r = x + w - 6, b = y + h - 6;
  return {{{ids[0], r, y - out, side, side, false},
           {ids[1], r, y + 6, side, h - 12, true},
           {ids[2], r, b, side, side, false},
           {ids[3], x + 6, b, w - 12, side, true},
           {ids[4], x - out, b, side, side, false},
           {ids[5], x - out, y + 6, side, h - 12, true},
           {ids[6], x - out, y - out, side, side, false},
           {ids[7], x + 6, y - out, w - 12, side, true}}};
}

}  // namespace

std::array<ShadowTile, 8> DropShadowTiles(int x, int y, int w, int h) {
  return Tiles(x, y, w, h, 13, 7, {334, 327, 330, 328, 329, 331, 333, 332});
}

std::array<ShadowTile, 8> InnerShadowTiles(int x, int y, int w, int h) {
  return Tiles(x, y, w, h, 7, 1, {343, 340, 338, 336, 337, 339, 342, 341});
}
