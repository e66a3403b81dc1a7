#pragma once
// The decisions of the further controls of the kit as plain functions: the
// busy wheel's spokes and alphas, and the thumbnail control's settings,
// point mapping and file formats.
#include <optional>
#include <string>
#include <vector>

namespace kit {

// ---- Busy wheel -------------------------------------------------------------

struct Spoke {
  float x1, y1, x2, y2;
};

struct WheelLayout {
  int alphaStep = 0;
  double degreesPerSpoke = 0;
  float centreX = 0, centreY = 0;
  float penWidth = 2;
  int innerRadius = 4, outerRadius = 8;
  std::vector<Spoke> spokes;
};

// The wheel for a client of w x h (not empty).
WheelLayout LayoutWheel(int w, int h, int spokes, int lowestAlpha, bool clockwise);

// The alpha after `alpha` going round: one step less, or 255 - step when
// that falls below the lowest alpha.
int NextSpokeAlpha(int alpha, int step, int lowestAlpha);

// The spokes' alphas in drawing order, the first at `headAlpha`.
std::vector<int> SpokeAlphas(int headAlpha, int spokes, int step, int lowestAlpha);

// ---- Thumbnail control ------------------------------------------------------

int ClampBrightness(int value);   // also the contrast: -100 .. 100
double ClampGamma(double value);  // 0.05 .. 5

// The image area is the square (8, 8, w - 16, w - 16).
bool IsInsideImage(int x, int y, int w);

struct ImagePoint {
  int x, y;
  bool operator==(const ImagePoint&) const = default;
};
// The image pixel under client (x, y), within 0 .. width - 1 and
// 0 .. height - 1; none without an image.
std::optional<ImagePoint> MapToImage(int x, int y, int w, int imageWidth, int imageHeight);

enum class SaveFormat { Png, Tiff };
// By the file's extension, any case: ".png", ".tiff" and ".tif"; none for
// anything else.
std::optional<SaveFormat> SaveFormatFor(const std::string& fileName);

}  // namespace kit
