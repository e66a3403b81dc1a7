/*
 * Paints a series of counts as a curve and lets the mouse pick points on it. Changes to the series
 * or its options store the new value and request a repaint; the paint then derives the window,
 * both scales and the screen points and keeps them. The mouse code works from those kept values,
 * so hovering refers to what was last painted. A negative index marks the main display, which gets
 * axes, hover marker and tooltip; other indexes draw the bare curve. The frame class sizes the
 * display and passes calls on to it.
 */
#include "ui/display/DataDisplayCtrl.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace datadisplay;

namespace {

constexpr int kNoDataPicture = 408;
// Colours are written as 0xAARRGGBB: ff is opaque, and the d2 used for the tooltip lets the curve
// show through.
constexpr uint32_t kTextColour = 0xffc8c8c8;
constexpr uint32_t kGridColour = 0xff646464;

QFont PlotFont(double points) {
  // The font list is searched once, on the first call, and the answer is kept for later paints.
  static const bool hasSegoe = QFontDatabase::families().contains("SegoeUI");
  QFont font(hasSegoe ? "SegoeUI" : "sans-serif");
  font.setPointSizeF(points);
  return font;
}

QBrush Hatch() {
  return HatchBrush(HatchStyle::LightUpwardDiagonal, QColor::fromRgba(0xff2a2a2a),
                    QColor::fromRgba(0xff323232));
}

}  // namespace

CDataDisplayCtrl::CDataDisplayCtrl(int index, QWidget* parent) : CDisplayCtrlBase(index, parent) {
  // Without tracking, move events arrive only while a button is held, and hovering would not work.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

CDataDisplayCtrl::~CDataDisplayCtrl() = default;

void CDataDisplayCtrl::AddData(std::vector<DATA_POINT> points) {
  if (points.empty()) return;
  Append(m_points, points);
  update();
}

void CDataDisplayCtrl::SetData(std::vector<DATA_POINT> points) {
  if (HideProgressOnData()) m_progress.hide();
  if (m_bPerPacket) {
    // In this mode a whole packet becomes a single point, its mean at the time of its first
    // sample, added to the series. An empty packet adds nothing; front() needs at least one point.
    if (!points.empty()) Append(m_points, {DATA_POINT{points.front().Time, RunningMean(points)}});
  } else {
    Replace(m_points, points);
  }
  update();
}

void CDataDisplayCtrl::ClearData() {
  m_points.clear();
  // The screen points of the last paint remain until the next one, so mouseMoveEvent tests
  // m_points before it looks for a hovered point.
  update();
}

std::vector<DATA_POINT> CDataDisplayCtrl::GetData() const {
  return std::vector<DATA_POINT>(m_points.begin(), m_points.end());
}

void CDataDisplayCtrl::SetAutoScale(BOOL on) {
  m_bAutoScale = on;
  update();
}

void CDataDisplayCtrl::SetSampleLimit(BOOL on, int limit) {
  m_bSampleLimit = on;
  // Switching the limit off keeps the last limit stored.
  if (on) m_nSampleLimit = limit;
  update();
}

std::unique_ptr<platform::MessagePayload> CDataDisplayCtrl::CopyContent() const {
  // GetData returns a copy, so the payload stays valid when the series changes later.
  return platform::MakePayload<std::vector<DATA_POINT>>(GetData());
}

void CDataDisplayCtrl::RepositionControls() {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  // The margin is 2% of the width, rounded, and the strip takes about 5% of the height. For 400 by
  // 400 the margin is 8, y is 372 and the strip is 384 wide and 20 high.
  const int m = static_cast<int>(2.0 * w / 100 + 0.5);
  const int y = static_cast<int>(0.95 * h - m);
  m_progress.setGeometry(m, y, w - 2 * m, (h - m) - y);
}

void CDataDisplayCtrl::resizeEvent(QResizeEvent*) {
  RepositionControls();
  update();
}

void CDataDisplayCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int W = width(), H = height();
  const size_t n = m_points.size();
  m_plot = PlotRectFor(W, H, m_bShowTimeAxis, m_bShowCountAxis);
  // Leaves before the scales are computed, since n - 1 below would wrap around for an empty
  // series. Clearing the screen points keeps the old curve from being hovered.
  if (n == 0) {
    if (!m_noData) m_noData = std::make_unique<CGdiPlusBitmapResource>(kNoDataPicture);
    painter.fillRect(rect(), Hatch());
    m_noData->Draw(painter, QRectF(0, 0, W, H));
    m_screen.clear();
    PaintBorder(painter);
    PaintMessage(painter);
    return;
  }
  // The picture is released once there is data and loaded again when the series is next painted
  // empty.
  m_noData.reset();
  painter.fillRect(QRect(0, 0, W - 1, H - 1), Hatch());
  QLinearGradient plotFill(0, 0, 0, H - 1);
  plotFill.setColorAt(0, QColor::fromRgba(0xff3c3c3c));
  plotFill.setColorAt(1, QColor::fromRgba(0xff464646));
  const QRect plot(m_plot.x, m_plot.y, m_plot.w, m_plot.h);
  painter.fillRect(plot, plotFill);

  m_window = WindowOf(n, m_bSampleLimit, m_nSampleLimit);
  // With a limit set, points before the window are left out of the minimum and maximum, so an old
  // peak does not flatten the visible curve.
  const size_t from = m_bSampleLimit ? static_cast<size_t>(m_window.start) : 0;
  double lo = DBL_MAX, hi = 0;
  for (size_t i = from; i < n; ++i) {
    lo = std::min(lo, double(m_points[i].Count));
    hi = std::max(hi, double(m_points[i].Count));
  }
  m_countScale = ScaleCounts(lo, hi, m_bAutoScale, m_plot.h);
  const double start = m_bSampleLimit ? m_window.start : 0;
  const double end = m_bSampleLimit ? m_window.end : double(n - 1);
  m_timeScale = ScaleTime(start, end, n - 1, m_plot.w);
  if (m_nIndex < 0) PaintAxes(painter, n);

  const QPen gridPen(QColor::fromRgba(kGridColour), 1);
  painter.setPen(gridPen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  // Turned on after the axes and the plot frame, whose straight one-pixel lines would otherwise
  // blur.
  painter.setRenderHint(QPainter::Antialiasing);

  m_screen.clear();
  // Screen point i is series point m_nFirstDrawn + i. With 40 as the first drawn point, hovered
  // index 3 means point 43; the tooltip relies on this.
  m_nFirstDrawn = static_cast<int>(m_timeScale.left);
  for (size_t i = static_cast<size_t>(m_timeScale.left); i < n; ++i)
    m_screen.emplace_back(m_timeScale.X(m_plot, double(i)),
                          m_countScale.Y(m_plot, m_points[i].Count));
  if (!m_screen.empty()) {
    QPainterPath path(m_screen.front());
    for (size_t i = 1; i < m_screen.size(); ++i) path.lineTo(m_screen[i]);
    painter.setPen(QPen(QColor::fromRgba(kTextColour), 1));
    painter.drawPath(path);
  }
  // Dots are 5 pixels wide, so they are drawn once neighbours lie at least 5 pixels apart and do
  // not run into each other.
  const bool markers = m_timeScale.perPoint >= 5;
  if (markers || m_bMouseOver) {
    painter.setPen(Qt::NoPen);
    for (size_t i = 0; i < m_screen.size(); ++i) {
      // The hovered point gets its larger marker even when the curve is too dense for dots.
      if (m_nIndex < 0 && static_cast<int>(i) == m_nHovered) {
        painter.setBrush(QColor::fromRgba(0xff90ee90));
        painter.drawEllipse(m_screen[i], 5.0, 5.0);
      } else if (markers) {
        painter.setBrush(QColor::fromRgba(0xffffa500));
        painter.drawEllipse(m_screen[i], 2.5, 2.5);
      }
    }
  }
  // The hovered index was found on an earlier paint's points and may lie beyond the list just
  // rebuilt, so it is checked before use.
  if (m_nIndex < 0 && m_bMouseOver && m_nHovered >= 0 &&
      m_nHovered < static_cast<int>(m_screen.size())) {
    const QPointF at = m_screen[m_nHovered];
    const QFont font = PlotFont(9);
    const QString text = QString::fromStdString(
        TooltipText(m_points[static_cast<size_t>(m_nFirstDrawn + m_nHovered)]));
    // The text is measured first because the box is placed from its size; drawing uses the same
    // font, so the two agree.
    const QRectF b = QFontMetricsF(font).boundingRect(QRectF(), Qt::AlignLeft, text);
    Tooltip t = PlaceTooltip(at.x(), at.y(), b.x(), b.y(), b.width(), b.height());
    const QRectF box(t.boxX, t.boxY, t.boxW, t.boxH);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, QColor::fromRgba(0xd2fafafa));
    fill.setColorAt(1, QColor::fromRgba(0xd2ebebeb));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor::fromRgba(0xd2646464), 1));
    painter.drawRect(box);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(0xd2000000));
    painter.drawText(QRectF(t.textX, t.textY, b.width() + 1, b.height() + 1),
                     Qt::AlignLeft | Qt::AlignTop, text);
  }
  // Border and message come last so that they lie over the curve.
  PaintBorder(painter);
  PaintMessage(painter);
}

void CDataDisplayCtrl::PaintAxes(QPainter& painter, size_t n) {
  const QPen gridPen(QColor::fromRgba(kGridColour), 1);
  const QColor ink = QColor::fromRgba(kTextColour);
  const QFont label = PlotFont(9);
  const QFont title = PlotFont(14);
  const CountScale& c = m_countScale;
  painter.setFont(label);
  for (int i = 0; i <= c.intervals; ++i) {
    // The bottom edge stands for `low`, and the first line lies first - low counts above it. With
    // the bottom at 210, low 95, first 100, step 20 and 2 pixels per count, the lines fall at 200,
    // 160 and so on, labelled 100, 120.
    const double y = m_plot.y + m_plot.h - (c.first - c.low) * c.perCount - i * c.step * c.perCount;
    painter.setPen(gridPen);
    painter.drawLine(QPointF(m_plot.x - 3, y), QPointF(m_plot.x + m_plot.w - 1, y));
    painter.setPen(ink);
    painter.drawText(QRectF(0, y - 8, m_plot.x - 4, 20), Qt::AlignRight | Qt::AlignTop,
                     QString::number(static_cast<long long>(c.first) + i * c.step));
  }
  painter.setFont(title);
  painter.save();
  // The origin moves to the middle of the plot's height before turning, so a rectangle centred on
  // 0 centres the upright title. The saved state undoes both moves.
  painter.translate(14, m_plot.y + m_plot.h / 2.0);
  painter.rotate(-90);
  painter.drawText(QRectF(-m_plot.h / 2.0, 0, m_plot.h, 30), Qt::AlignHCenter | Qt::AlignTop,
                   "Counts");
  painter.restore();

  const TimeScale& t = m_timeScale;
  const int bottom = m_plot.y + m_plot.h;
  painter.setFont(label);
  for (int k = 0; k < t.ticks; ++k) {
    const size_t index = static_cast<size_t>(t.left) + static_cast<size_t>(k) * t.step;
    // The tick count comes from the scale and may reach past the last sample; stopping here keeps
    // the label lookup inside the series.
    if (index >= n) break;
    // left - L0 shifts the first tick by the part of a point between the axis start and the first
    // drawn point. With a shift of 0.5, 4 pixels per point and step 10, tick 2 lies 2 + 80 pixels
    // into the plot.
    const double x = m_plot.x + (t.left - t.L0) * t.perPoint + k * t.step * t.perPoint;
    painter.setPen(gridPen);
    painter.drawLine(QPointF(x, bottom), QPointF(x, bottom + 3));
    painter.save();
    painter.translate(x - 2, bottom + 5);
    painter.rotate(-30);
    painter.setPen(ink);
    // The rectangle ends at the origin and the text is right-aligned, so each slanted label ends
    // at its tick and extends down to the left.
    painter.drawText(QRectF(-200, 0, 200, 20), Qt::AlignRight | Qt::AlignTop,
                     QString::fromStdString(TimeLabel(m_points[index].Time)));
    painter.restore();
  }
  painter.setFont(title);
  painter.setPen(ink);
  painter.drawText(QRectF(m_plot.x, height() - 35, m_plot.w, 30), Qt::AlignHCenter | Qt::AlignTop,
                   "Timestamp");
}

void CDataDisplayCtrl::mouseMoveEvent(QMouseEvent* event) {
  m_bMouseOver = true;
  const QPoint at = event->position().toPoint();
  std::vector<float> xs(m_screen.size());
  for (size_t i = 0; i < m_screen.size(); ++i) xs[i] = static_cast<float>(m_screen[i].x());
  // The previous index is passed along with the position, so the search can take it into account.
  const int hovered =
      m_points.empty() ? -1 : datadisplay::HoveredIndex(xs, at.x(), at.y(), m_plot, m_nHovered);
  // Repaints when the hovered point changes, not on each move, which would redraw the whole curve
  // every time.
  if (hovered != m_nHovered) {
    m_nHovered = hovered;
    repaint();
  }
}

void CDataDisplayCtrl::leaveEvent(QEvent* event) {
  CDisplayCtrlBase::leaveEvent(event);
  m_nHovered = -1;
  m_bMouseOver = m_bLeftDown = m_bRightDown = false;
  update();
}

void CDataDisplayCtrl::mousePressEvent(QMouseEvent* event) {
  if (m_points.empty()) return;
  if (event->button() == Qt::LeftButton) {
    m_bLeftDown = true;
    // A chord starts when the second button goes down while the first is held, in either order.
    // While it lasts, AcceptsClickSelection refuses the click.
    if (m_bRightDown) m_bChord = true;
  } else if (event->button() == Qt::RightButton) {
    m_bRightDown = true;
    if (m_bLeftDown) m_bChord = true;
  }
}

void CDataDisplayCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (m_points.empty()) return;
    m_bRightDown = false;
    // With the left button still down the chord must outlast this release, so that the left
    // release to come does not count as a click.
    if (!m_bLeftDown) m_bChord = false;
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (!m_points.empty()) {
    setFocus();
    m_bLeftDown = false;
  }
  // Fades the message, hides the strip and reports a thumbnail click
  // unless the release ends a chord.
  CDisplayCtrlBase::mouseReleaseEvent(event);
  // Cleared after the base handler, which needs the flag to tell a chord from a click. If the
  // right button is still down, its own release clears it.
  if (!m_bRightDown) m_bChord = false;
}

void CDataDisplayCtrl::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      repaint();
      break;
    default:
      break;
  }
  // Arrow keys are passed on as well, after the immediate repaint.
  CDisplayCtrlBase::keyPressEvent(event);
}

CDataDisplayParentCtrl::CDataDisplayParentCtrl(int index, QWidget* parent)
    : CDisplayParentCtrlBase(parent), m_display(new CDataDisplayCtrl(index, this)) {
  // The base class and this class point to the same display, the base through its general type.
  m_pDisplay = m_display;
  m_nCaptionIndex = index;
}

CDataDisplayParentCtrl::~CDataDisplayParentCtrl() = default;

void CDataDisplayParentCtrl::InitializeControl() {
  // The display is created with an empty rectangle; Layout gives it its real size right after.
  m_display->Create(this, QRect(), 1, true);
  Layout();
}

void CDataDisplayParentCtrl::Layout() {
  if (width() <= 0 || height() <= 0) return;
  // isHidden() reads the display's own state, so a display that has been shown still counts as
  // shown while a window above it is not visible.
  Square s = LayoutDataParent(width(), height(), !m_display->isHidden());
  m_display->setGeometry(s.x, s.y, s.w, s.h);
  m_display->update();
}

void CDataDisplayParentCtrl::resizeEvent(QResizeEvent*) {
  Layout();
}
