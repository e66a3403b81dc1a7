#pragma once
// Where the shadow painters put their eight tiles around a rectangle, in
// drawing order. Plain geometry, tested without a display.
#include <array>

struct ShadowTile {
  int id;          // picture number
  int x, y, w, h;  // the area painted
  bool edge;       // an edge tiled with a texture, else a corner drawn whole
};

// The drop shadow (13 x 13 tiles) reaches 7 pixels outside x, y, w, h and 6
// inside; the inner shadow (7 x 7) lies along the inside.
std::array<ShadowTile, 8> DropShadowTiles(int x, int y, int w, int h);
std::array<ShadowTile, 8> InnerShadowTiles(int x, int y, int w, int h);
