#pragma once
// The geometry and decisions of the image display as plain functions: the
// source and destination rectangles, zoom targets and their animation, the
// mapping of the mouse into the image, the value box, the histogram
// overlay's corner, the visible range and the profile padding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imagedisplay {

// x, y, width, height; image pixels or client pixels as the name says.
struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const RectF&) const = default;
};

struct PointI {
  int x = 0, y = 0;
  bool operator==(const PointI&) const = default;
};

// Makes negative sizes positive, cuts the size to the bounds and moves the
// rectangle inside them.
RectF ClampRect(RectF r, float minX, float minY, float maxX, float maxY);
// Resizes to a x b about the centre (with the +1 of truncation toward zero)
// and clamps into (0, 0, boundsW, boundsH).
RectF ResizeRectAround(RectF r, float a, float b, float boundsW, float boundsH);
// A rectangle narrower than 31 pixels grows to 31 x 31 about its centre.
RectF ApplyMinimumSize(RectF r);
constexpr float kMinimumSide = 31;

// The committed rectangle moved so that the point is in its middle.
RectF CentreOn(RectF r, PointI point);

// Targets of the zoom commands; `point` is the selected point if any.
RectF CenterOnPointTarget(RectF committed, std::optional<PointI> point, int imageW, int imageH);
RectF ZoomOneToOneTarget(std::optional<PointI> point, int imageW, int imageH, int clientW,
                         int clientH);
RectF ZoomByTarget(RectF committed, std::optional<PointI> point, double factor, int imageW,
                   int imageH);
RectF ZoomToSelectionTarget(PointI corner1, PointI corner2, int clientW, int clientH, int imageW,
                            int imageH);
constexpr int kZoomByMs = 250;
constexpr int kZoomMs = 500;
constexpr int kAnimationStepMs = 25;

// The rectangle of the zoom animation at `elapsedMs` of `durationMs`.
RectF AnimationStep(RectF start, RectF target, int elapsedMs, int durationMs);

// One drag step of the zoom chord: `d` is the last mouse x minus the new one.
RectF ZoomDrag(RectF committed, std::optional<PointI> point, float d, int imageW, int imageH);
// One drag step of the pan: the committed rectangle moved by the mouse.
RectF PanDrag(RectF current, RectF committed, int clientW, float dx, float dy, int imageW,
              int imageH);

// Where the source lands in the client (the letterbox of a non-square
// source) and the scale of client pixels per image pixel.
RectF DestinationRect(RectF source, int clientW, int clientH);
double DisplayScale(RectF source, int clientW, int clientH);
// Nearest neighbour above this scale (and the pixel grid), smooth below.
constexpr double kPixelGridScale = 5;

// A client point in image pixels, through the committed source and the
// destination; clamped to the image so the last row and column are reached
// but never passed.
PointI MapToImage(double mx, double my, RectF committed, RectF destination, int imageW, int imageH);
// The point's crosshair in the client.
struct PointF {
  double x = 0, y = 0;
};
PointF CrosshairAt(PointI point, RectF source, RectF destination);
bool IsInside(double mx, double my, RectF destination);

// The selected point after a new image: kept for the same size, rescaled
// for another; the committed rectangle carried into the new image.
struct NewImageGeometry {
  RectF committed;
  RectF current;
  PointI point;
};
NewImageGeometry GeometryForNewImage(bool hadImage, int oldW, int oldH, int newW, int newH,
                                     RectF committed, RectF current, PointI point);

// The value box's text: "Value: %s\nPoint: (%d,%d)".
std::string ValueText(int bitsPerPixel, const uint8_t* pixel);
std::string ValueBoxText(const std::string& value, PointI point);
// The top left of a box of bw x bh beside the crosshair at (px, py).
PointF ValueBoxOrigin(double px, double py, double bw, double bh, int clientW);

// The histogram overlay: corner k (0 top left, clockwise) of a client.
struct RectI {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const RectI&) const = default;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};
RectI CornerRect(int corner, int clientW, int clientH, int margin, std::optional<int> stripTop);
// 0..3, or none on a centre line.
std::optional<int> Quadrant(int x, int y, int clientW, int clientH);
// The corner the overlay moves to when the cursor is at (x, y), if any.
std::optional<int> OverlayMove(RectI overlay, int x, int y, int clientW, int clientH, int margin,
                               std::optional<int> stripTop);
inline int MarginFor(int clientW) {
  return static_cast<int>(clientW * 2 / 100.0 + 0.5);
}

// The profile index ranges in view (the column range bottom-up).
struct VisibleRange {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool operator==(const VisibleRange&) const = default;
};
VisibleRange VisibleRangeOf(RectF source, int imageW, int imageH);

// Pads the shorter side's profiles with zeros at both ends.
void PadProfiles(int imageW, int imageH, std::vector<int32_t>& row, std::vector<int32_t>& column);

// The cursor shown over the display.
enum class Cursor { Default, Zoom, Pan, Select };
Cursor CursorFor(bool zoomEnabled, bool panEnabled, bool selectionEnabled, bool left, bool right);

// The rubber band in client pixels.
RectI RubberBand(PointI c1, PointI c2, RectF committed, RectF destination);

// The arrow keys: the point moved by one pixel inside the image.
PointI MovePoint(PointI point, int dx, int dy, int imageW, int imageH);

}  // namespace imagedisplay

namespace imagedisplay {

// The image frame's children: a square display of side cw - 8 - b at
// (b, 8), the row pane under it and the column pane left of it.
struct ParentLayout {
  RectI display, rowPane, columnPane;
};
ParentLayout LayoutImageParent(int clientW, int clientH, bool crossSectionVisible);

}  // namespace imagedisplay
