#include "ui/controls/DrawingHelpers.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <map>
#include <mutex>

#include "ui/controls/ShadowGeometry.h"

void CGdiPlusBitmap::Draw(QPainter& painter, const QRectF& target) const {
  if (m_pBitmap) painter.drawImage(target, *m_pBitmap);
}

QString CGdiPlusBitmapResource::ResourcePath(int id) {
  return QString(":/png/%1.png").arg(id);
}

// The pictures are compiled into a static library; naming its
// initialiser keeps the linker from dropping them.
static void InitDisplayResources() {
  Q_INIT_RESOURCE(display);
}

bool CGdiPlusBitmapResource::Load(int id) {
  return Load(ResourcePath(id));
}

bool CGdiPlusBitmapResource::Load(const QString& resourcePath) {
  static std::once_flag once;
  std::call_once(once, InitDisplayResources);
  m_pBitmap.reset();
  if (!resourcePath.startsWith(":/") || !QFile::exists(resourcePath)) return false;
  auto image = std::make_unique<QImage>(resourcePath, "PNG");
  if (image->isNull()) return false;
  m_pBitmap = std::move(image);
  return true;
}

namespace {

// Straight lines and quarter arcs; Qt counts angles counter-clockwise, so
// a clockwise sweep from `start` is the negative angle.
template <typename Rect, typename Number>
QPainterPath Rounded(const Rect& rect, Number r) {
  const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  if (r <= 0) {
    path.moveTo(x, y);
    path.lineTo(x + w - 1, y);
    path.lineTo(x + w - 1, y + h - 1);
    path.lineTo(x, y + h - 1);
    return path;
  }
  const qreal d = 2 * static_cast<qreal>(r);
  path.moveTo(x + r, y);
  path.lineTo(x + w - r - 1, y);
  path.arcTo(QRectF(x + w - d - 1, y, d, d), 90, -90);
  path.lineTo(x + w - 1, y + h - r - 1);
  path.arcTo(QRectF(x + w - d - 1, y + h - d - 1, d, d), 0, -90);
  path.lineTo(x + r, y + h - 1);
  path.arcTo(QRectF(x, y + h - d - 1, d, d), 270, -90);
  path.lineTo(x, y + r);
  path.arcTo(QRectF(x, y, d, d), 180, -90);
  return path;
}

// The shadow tiles are small and drawn on every paint of a frame: decoded
// once and kept.
const QImage& Tile(int id) {
  static std::mutex lock;
  static std::map<int, QImage> tiles;
  std::lock_guard<std::mutex> guard(lock);
  auto it = tiles.find(id);
  if (it == tiles.end()) {
    CGdiPlusBitmapResource picture(id);
    it = tiles.emplace(id, picture.IsEmpty() ? QImage() : *picture.Get()).first;
  }
  return it->second;
}

template <typename Tiles>
void Paint(QPainter& painter, const Tiles& tiles) {
  for (const ShadowTile& t : tiles) {
    const QImage& image = Tile(t.id);
    if (image.isNull() || t.w <= 0 || t.h <= 0) continue;
    if (t.edge) {
      QBrush brush(image);
      brush.setTransform(QTransform::fromTranslate(t.x, t.y));
      painter.fillRect(QRect(t.x, t.y, t.w, t.h), brush);
    } else {
      painter.drawImage(QRect(t.x, t.y, t.w, t.h), image);
    }
  }
}

}  // namespace

QPainterPath CRoundedRectangle::CreatePath(const QRect& rect, int radius) {
  return Rounded(rect, radius);
}

QPainterPath CRoundedRectangle::CreatePath(const QRectF& rect, qreal radius) {
  return Rounded(rect, radius);
}

void CDropshadow::Draw(QPainter& painter, const QRect& r) {
  Paint(painter, DropShadowTiles(r.x(), r.y(), r.width(), r.height()));
}

void CInnershadow::Draw(QPainter& painter, const QRect& r) {
  Paint(painter, InnerShadowTiles(r.x(), r.y(), r.width(), r.height()));
}

void CInnershadow::Draw(QPainter& painter, const QRectF& r) {
  // Tiles sit on whole pixels: the float rectangle is rounded to them.
  Draw(painter, r.toRect());
}

QBrush HatchBrush(HatchStyle style, QColor foreground, QColor background) {
  // One byte per row, the high bit on the left.
  static constexpr unsigned char kDiagonal[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
  static constexpr unsigned char kConfetti[8] = {0x80, 0x08, 0x40, 0x02, 0x10, 0x01, 0x20, 0x04};
  const unsigned char* rows = style == HatchStyle::LightUpwardDiagonal ? kDiagonal : kConfetti;
  QImage tile(8, 8, QImage::Format_ARGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      tile.setPixelColor(x, y, (rows[y] >> (7 - x)) & 1 ? foreground : background);
  return QBrush(tile);
}

QFont FitFont(QFont font, const QString& text, int width, int largest) {
  for (int size = largest; size >= 8; --size) {
    font.setPixelSize(size);
    const QFontMetrics metrics(font);
    bool fits = true;
    for (const QString& line : text.split('\n'))
      fits = fits && metrics.horizontalAdvance(line) <= width;
    if (fits) return font;
  }
  return font;
}
