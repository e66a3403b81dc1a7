/*
 * Stateless arithmetic for a wheel of fading spokes and for a square image area inset by 8 pixels.
 * LayoutWheel yields the alpha step that NextSpokeAlpha and SpokeAlphas take, so the lowest alpha
 * must be the same in each. MapToImage does not test for the area itself: a point outside it still
 * gives a border pixel, and IsInsideImage tells the two cases apart.
 */
#include "ui/controls/KitMath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace kit {

WheelLayout LayoutWheel(int w, int h, int spokes, int lowestAlpha, bool clockwise) {
  WheelLayout l;
  if (spokes <= 0) return l;
  l.alphaStep = (255 - lowestAlpha) / spokes;
  l.degreesPerSpoke = 360.0 / spokes;
  l.centreX = static_cast<float>(w / 2);
  l.centreY = static_cast<float>(h / 3);
  const int m = std::min(w, h);
  l.penWidth = static_cast<float>(std::max(2, m / 20));
  l.innerRadius = static_cast<int>(std::max(4.0, 0.15 * m) + 0.5);
  l.outerRadius = static_cast<int>(std::max(8.0, 0.25 * m) + 0.5);
  for (int i = 0; i < spokes; ++i) {
    // Client y grows downwards, so rising angles run clockwise, starting from the spoke that
    // points right.
    const double a = (clockwise ? i : -i) * l.degreesPerSpoke * std::numbers::pi / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    l.spokes.push_back({l.centreX + l.innerRadius * c, l.centreY + l.innerRadius * s,
                        l.centreX + l.outerRadius * c, l.centreY + l.outerRadius * s});
  }
  return l;
}

int NextSpokeAlpha(int alpha, int step, int lowestAlpha) {
  int next = alpha - step;
  // With step 20 and lowest alpha 15 the values run from 235 down to 15; the next would be -5 and
  // wraps to 235, a cycle of 12.
  return next < lowestAlpha ? 255 - step : next;
}

std::vector<int> SpokeAlphas(int headAlpha, int spokes, int step, int lowestAlpha) {
  std::vector<int> alphas;
  int alpha = headAlpha;
  for (int i = 0; i < spokes; ++i) {
    alphas.push_back(alpha);
    alpha = NextSpokeAlpha(alpha, step, lowestAlpha);
  }
  return alphas;
}

int ClampBrightness(int value) {
  return std::clamp(value, -100, 100);
}

double ClampGamma(double value) {
  if (!(value > 0)) return 0.05;
  return std::min(value, 5.0);
}

bool IsInsideImage(int x, int y, int w) {
  return x >= 8 && x < w - 8 && y >= 8 && y < w - 8;
}

std::optional<ImagePoint> MapToImage(int x, int y, int w, int imageWidth, int imageHeight) {
  if (imageWidth <= 0 || imageHeight <= 0 || w <= 16) return std::nullopt;
  // The width alone sets the scale for both axes: w 216 and 100 image pixels give 2, so x 207 maps
  // to 99.5, rounds to 100 and is clamped to 99.
  const double s = static_cast<double>(w - 16) / imageWidth;
  // Rounding can land one past the last pixel at the right and bottom
  // edges, and a tall image ends above the square's bottom: clamp.
  const int px = static_cast<int>(std::lround((x - 8) / s));
  const int py = static_cast<int>(std::lround((y - 8) / s));
  return ImagePoint{std::clamp(px, 0, imageWidth - 1), std::clamp(py, 0, imageHeight - 1)};
}

std::optional<SaveFormat> SaveFormatFor(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  // std::tolower is undefined for negative values other than EOF, so bytes above 127 must arrive
  // as unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".png") return SaveFormat::Png;
  if (ext == ".tiff" || ext == ".tif") return SaveFormat::Tiff;
  return std::nullopt;
}

}  // namespace kit
