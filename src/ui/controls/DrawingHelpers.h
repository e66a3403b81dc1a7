#pragma once
// The drawing helpers of the owner-drawn controls: pictures from the
// program's resources, rounded-rectangle paths and soft shadows made of
// small picture tiles.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QString>
#include <memory>

class QPainter;

// `font` at the largest pixel size, from `largest` down to 8, at which
// every line of `text` is at most `width` pixels wide.
QFont FitFont(QFont font, const QString& text, int width, int largest);

// A picture; empty (m_pBitmap null) when nothing is loaded. Painting an
// empty one draws nothing.
class CGdiPlusBitmap {
 public:
  virtual ~CGdiPlusBitmap() = default;
  bool IsEmpty() const { return !m_pBitmap; }
  const QImage* Get() const { return m_pBitmap.get(); }
  // Draws the picture scaled into `target`; nothing when empty.
  void Draw(QPainter& painter, const QRectF& target) const;

 protected:
  std::unique_ptr<QImage> m_pBitmap;
};

// A PNG picture of the program's resources, by its number (":/png/N.png")
// or by a resource path.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
 public:
  CGdiPlusBitmapResource() = default;
  explicit CGdiPlusBitmapResource(int id) { Load(id); }
  // Replaces the picture; false (and empty) when the resource is missing or
  // is no picture.
  bool Load(int id);
  bool Load(const QString& resourcePath);

  static QString ResourcePath(int id);
};

class CRoundedRectangle {
 public:
  // Four lines and four quarter arcs clockwise from the top edge, the
  // right and bottom lines on the last pixel inside (x + w - 1, y + h - 1).
  // The figure is left open; filling closes it. A radius of 0 or less
  // gives square corners.
  static QPainterPath CreatePath(const QRect& rect, int radius);
  static QPainterPath CreatePath(const QRectF& rect, qreal radius);
};

// The two hatch patterns of the plots, as 8 x 8 texture brushes.
enum class HatchStyle { LightUpwardDiagonal, SmallConfetti };
QBrush HatchBrush(HatchStyle style, QColor foreground, QColor background);

class CDropshadow {
 public:
  virtual ~CDropshadow() = default;
  static void Draw(QPainter& painter, const QRect& rect);
};

class CInnershadow {
 public:
  virtual ~CInnershadow() = default;
  static void Draw(QPainter& painter, const QRect& rect);
  static void Draw(QPainter& painter, const QRectF& rect);
};
