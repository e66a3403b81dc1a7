// Draws the PNG pictures of the display kit into the folder given as the
// only argument: shadow tiles, the thermometer's layers, the no-data symbol
// and the value box. Run through scripts/draw-pictures; the pictures are
// committed, so the build does not need this program.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

QString g_folder;

void Save(const QImage& image, int id) {
  QString path = g_folder + QString("/%1.png").arg(id);
  if (!image.save(path, "PNG")) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// A shadow as a function of the pixel centre, cut into tiles at the places
// the painters put them around a 100 x 100 rectangle at (0, 0).
QImage ShadowField(int margin, const std::function<int(double, double)>& alpha) {
  QImage field = Blank(100 + 2 * margin, 100 + 2 * margin);
  for (int y = 0; y < field.height(); ++y)
    for (int x = 0; x < field.width(); ++x)
      field.setPixelColor(x, y, QColor(0, 0, 0, alpha(x - margin + 0.5, y - margin + 0.5)));
  return field;
}

void CutTiles(const QImage& field, int margin, int tile, int outside, const int ids[8]) {
  const int R = 100 - 6, B = 100 - 6;
  // Order: top-right, right, bottom-right, bottom, bottom-left, left,
  // top-left, top (as the painters draw them).
  const QPoint places[8] = {
      {R, -outside},        {R, 6},       {R, B}, {6, B}, {-outside, B}, {-outside, 6},
      {-outside, -outside}, {6, -outside}};
  for (int i = 0; i < 8; ++i)
    Save(field.copy(places[i].x() + margin, places[i].y() + margin, tile, tile), ids[i]);
}

// Distance of a point outside the rectangle (0, 0, 100, 100); 0 inside.
double Outside(double x, double y) {
  double dx = std::max({0.0, -x, x - 100});
  double dy = std::max({0.0, -y, y - 100});
  return std::hypot(dx, dy);
}

// Distance of a point inside the rectangle to its nearest edge.
double Inside(double x, double y) {
  return std::min({x, y, 100 - x, 100 - y});
}

void DrawShadows() {
  // Drop shadow: 13 x 13 tiles reaching 7 pixels out and 6 in.
  QImage drop = ShadowField(8, [](double x, double y) {
    double d = Outside(x, y);
    if (d >= 7) return 0;
    double t = 1.0 - d / 7.0;
    return static_cast<int>(std::lround(150 * t * t));
  });
  const int dropIds[8] = {334, 327, 330, 328, 329, 331, 333, 332};
  CutTiles(drop, 8, 13, 7, dropIds);

  // Inner shadow: 7 x 7 tiles along the inside, one pixel over the edge.
  QImage inner = ShadowField(8, [](double x, double y) {
    if (x < 0 || y < 0 || x > 100 || y > 100) return 0;
    double d = Inside(x, y);
    if (d >= 6) return 0;
    double t = 1.0 - d / 6.0;
    return static_cast<int>(std::lround(170 * t * t));
  });
  const int innerIds[8] = {343, 340, 338, 336, 337, 339, 342, 341};
  CutTiles(inner, 8, 7, 1, innerIds);
}

// The thermometer, 90 x 140: a tube over x 31..51 whose liquid rises to
// y = (45 - T) x 65 / 150 + 37 and a bulb at the bottom.
constexpr double kTubeLeft = 29.5, kTubeRight = 52.5, kTubeTop = 18.5, kTubeBottom = 104;
const QPointF kBulb(41, 116);
constexpr double kBulbRadius = 19;

QPainterPath BodyOutline() {
  QPainterPath tube;
  tube.addRoundedRect(QRectF(kTubeLeft, kTubeTop, kTubeRight - kTubeLeft, kTubeBottom - kTubeTop),
                      11, 11);
  QPainterPath bulb;
  bulb.addEllipse(kBulb, kBulbRadius, kBulbRadius);
  return tube.united(bulb);
}

double LevelY(double t) {
  return (50 - t) * 65.0 / 150.0 + 32;
}

void DrawScale() {
  QImage image = Blank(90, 140);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font("sans-serif");
  font.setPixelSize(9);
  p.setFont(font);
  for (int t = -100; t <= 50; t += 10) {
    double y = std::round(LevelY(t)) + 0.5;
    bool major = t % 50 == 0;
    p.setPen(QPen(QColor(210, 210, 210), 1));
    p.drawLine(QPointF(major ? 20 : 24, y), QPointF(28, y));
    if (major) {
      p.setPen(QColor(235, 235, 235));
      p.drawText(QRectF(0, y - 6, 19, 12), Qt::AlignRight | Qt::AlignVCenter, QString::number(t));
    }
  }
  p.setPen(QColor(235, 235, 235));
  p.drawText(QRectF(54, 6, 34, 12), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("\u00b0C"));
  Save(image, 349);
}

void DrawBody(int id, QColor liquid) {
  QImage image = Blank(90, 140);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The empty tube: dark glass.
  QPainterPath outline = BodyOutline();
  p.fillPath(outline, QColor(30, 30, 34, 220));
  // The bulb full of liquid, lit from the upper left.
  QRadialGradient shade(kBulb + QPointF(-6, -6), kBulbRadius * 1.4);
  shade.setColorAt(0, liquid.lighter(150));
  shade.setColorAt(1, liquid.darker(160));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawEllipse(kBulb, kBulbRadius - 2, kBulbRadius - 2);
  // The neck from the bulb into the tube, under the lowest level (y 97).
  QLinearGradient neck(31, 0, 51, 0);
  neck.setColorAt(0, liquid.darker(130));
  neck.setColorAt(0.4, liquid.lighter(130));
  neck.setColorAt(1, liquid.darker(150));
  p.fillRect(QRectF(31, 96, 20, 6), neck);
  Save(image, id);
}

void DrawGrey() {
  QImage image = Blank(90, 140);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor grey(110, 110, 110);
  p.fillPath(BodyOutline(), QColor(70, 70, 74));
  QLinearGradient tube(31, 0, 51, 0);
  tube.setColorAt(0, grey.darker(120));
  tube.setColorAt(0.4, grey.lighter(125));
  tube.setColorAt(1, grey.darker(140));
  p.fillRect(QRectF(31, 22, 20, 82), tube);
  QRadialGradient shade(kBulb + QPointF(-6, -6), kBulbRadius * 1.4);
  shade.setColorAt(0, grey.lighter(150));
  shade.setColorAt(1, grey.darker(160));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawEllipse(kBulb, kBulbRadius - 2, kBulbRadius - 2);
  Save(image, 362);
}

void DrawGlass() {
  QImage image = Blank(90, 140);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(200, 205, 215, 230), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(BodyOutline());
  // Reflections on the left of the tube and on the bulb.
  p.setPen(Qt::NoPen);
  QLinearGradient strip(33, 0, 38, 0);
  strip.setColorAt(0, QColor(255, 255, 255, 0));
  strip.setColorAt(0.5, QColor(255, 255, 255, 90));
  strip.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRectF(33, 24, 5, 74), strip);
  QRadialGradient spot(kBulb + QPointF(-8, -8), 8);
  spot.setColorAt(0, QColor(255, 255, 255, 120));
  spot.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(spot);
  p.drawEllipse(kBulb + QPointF(-8, -8), 8, 8);
  Save(image, 352);
}

void DrawMarker() {
  QImage image = Blank(9, 6);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  arrow.moveTo(0.5, 3);
  arrow.lineTo(8.5, 0.2);
  arrow.lineTo(8.5, 5.8);
  arrow.closeSubpath();
  p.fillPath(arrow, QColor(0, 139, 237));
  Save(image, 353);
}

void DrawColumn(int textureId, int capId, QColor liquid) {
  QLinearGradient across(0, 0, 20, 0);
  across.setColorAt(0, liquid.darker(130));
  across.setColorAt(0.4, liquid.lighter(130));
  across.setColorAt(1, liquid.darker(150));
  QImage texture = Blank(20, 1);
  {
    QPainter p(&texture);
    p.fillRect(texture.rect(), across);
  }
  Save(texture, textureId);
  // The rounded top of the liquid.
  QImage cap = Blank(20, 6);
  {
    QPainter p(&cap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath top;
    top.moveTo(0, 6);
    top.lineTo(0, 4);
    top.cubicTo(2, 0.5, 18, 0.5, 20, 4);
    top.lineTo(20, 6);
    top.closeSubpath();
    p.fillPath(top, across);
  }
  Save(cap, capId);
}

void DrawNoData() {
  QImage image = Blank(50, 50);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor line(170, 170, 170);
  // Three bars crossed out.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 120, 120));
  p.drawRect(QRectF(12, 28, 6, 12));
  p.drawRect(QRectF(22, 20, 6, 20));
  p.drawRect(QRectF(32, 24, 6, 16));
  p.setPen(QPen(line, 3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(25, 25), 21, 21);
  p.drawLine(QPointF(10, 40), QPointF(40, 10));
  Save(image, 400);
}

void DrawValueBox() {
  QImage image = Blank(200, 40);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, 40);
  fill.setColorAt(0, QColor(60, 60, 64, 230));
  fill.setColorAt(1, QColor(28, 28, 30, 230));
  p.setPen(QPen(QColor(165, 172, 181), 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, 199, 39), 6, 6);
  Save(image, 390);
}

// Grey block letters on a transparent ground, for a display with nothing
// to show.
void DrawLettering(int id, int size, const QStringList& lines) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font("sans-serif");
  font.setBold(true);
  font.setPixelSize(size / 9);
  p.setFont(font);
  p.setPen(QColor(110, 110, 110, 220));
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, lines.join('\n'));
  Save(image, id);
}

// A disk symbol shown while an image is written.
void DrawSaving() {
  QImage image = Blank(33, 21);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(230, 230, 230), 1));
  p.setBrush(QColor(40, 110, 200));
  p.drawRoundedRect(QRectF(6.5, 0.5, 20, 20), 2, 2);
  p.setBrush(QColor(235, 235, 235));
  p.drawRect(QRectF(10.5, 0.5, 12, 7));
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(QRectF(10.5, 11.5, 12, 9));
  Save(image, 404);
}

// The cursors of the image display, 32 x 32 with the hot spot at (15, 15):
// 363 pan (a four-way arrow), 397 selection (a cross), 398 zoom (a lens).
void DrawCursors() {
  auto outlined = [](QPainter& p, const QPainterPath& path) {
    p.setPen(QPen(Qt::black, 3));
    p.drawPath(path);
    p.setPen(QPen(Qt::white, 1));
    p.drawPath(path);
  };
  {
    QImage image = Blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(15.5, 3);
    path.lineTo(15.5, 28);
    path.moveTo(3, 15.5);
    path.lineTo(28, 15.5);
    for (auto [x, y, dx, dy] : {std::array<double, 4>{15.5, 3, 1, 1},
                                {15.5, 28, 1, -1},
                                {3, 15.5, 1, 1},
                                {28, 15.5, -1, 1}}) {
      const bool vertical = x == 15.5;
      path.moveTo(x, y);
      path.lineTo(vertical ? x - 4 : x + 4 * dx, vertical ? y + 4 * dy : y - 4);
      path.moveTo(x, y);
      path.lineTo(vertical ? x + 4 : x + 4 * dx, vertical ? y + 4 * dy : y + 4);
    }
    outlined(p, path);
    Save(image, 363);
  }
  {
    QImage image = Blank(32, 32);
    QPainter p(&image);
    QPainterPath path;
    path.moveTo(15.5, 2);
    path.lineTo(15.5, 12);
    path.moveTo(15.5, 19);
    path.lineTo(15.5, 29);
    path.moveTo(2, 15.5);
    path.lineTo(12, 15.5);
    path.moveTo(19, 15.5);
    path.lineTo(29, 15.5);
    outlined(p, path);
    Save(image, 397);
  }
  {
    QImage image = Blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QPointF(13, 13), 8, 8);
    path.moveTo(19, 19);
    path.lineTo(28, 28);
    path.moveTo(9, 13);
    path.lineTo(17, 13);
    path.moveTo(13, 9);
    path.lineTo(13, 17);
    outlined(p, path);
    Save(image, 398);
  }
}

// The program's name in the logo panel, 250 x 125.
void DrawLogo() {
  QImage image = Blank(250, 125);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient glow(QPointF(60, 62), 48);
  glow.setColorAt(0, QColor(0, 139, 237, 230));
  glow.setColorAt(1, QColor(0, 60, 120, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(QPointF(60, 62), 48, 48);
  p.setPen(QPen(QColor(235, 137, 9), 3));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(24, 26, 72, 72), 30 * 16, 300 * 16);
  QFont font("sans-serif");
  font.setBold(true);
  font.setPixelSize(30);
  p.setFont(font);
  p.setPen(QColor(230, 230, 230));
  p.drawText(QRect(100, 35, 150, 40), Qt::AlignLeft | Qt::AlignVCenter, "Corvane");
  font.setBold(false);
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(QColor(170, 170, 170));
  p.drawText(QRect(102, 72, 150, 20), Qt::AlignLeft | Qt::AlignVCenter, "Velmar Verizireda");
  Save(image, 335);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];
  QDir().mkpath(g_folder);
  const QColor green(102, 180, 37), red(210, 45, 35);
  DrawShadows();
  DrawScale();
  DrawBody(350, green);
  DrawBody(351, red);
  DrawGlass();
  DrawMarker();
  DrawColumn(354, 356, green);
  DrawColumn(355, 357, red);
  DrawGrey();
  DrawNoData();
  DrawValueBox();
  DrawLettering(395, 512, {"NO IMAGE", "AVAILABLE"});
  DrawSaving();
  DrawLettering(408, 1024, {"NO DATA", "AVAILABLE"});
  DrawCursors();
  DrawLogo();
  return 0;
}
