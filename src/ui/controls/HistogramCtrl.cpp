#include "ui/controls/HistogramCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "appbase/log/LogFile.h"

using namespace histogram;

CHistogramCtrl::CHistogramCtrl(QWidget* parent) : CCustomCtrl(parent) {
  setMouseTracking(true);
  m_placeholder.Load(400);
}

CHistogramCtrl::~CHistogramCtrl() = default;

void CHistogramCtrl::SetData(const std::vector<uint32_t>& bins,
                             const std::vector<uint32_t>& values) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bins = bins;
    m_values = values;
  }
  CalculateHistogram();
  repaint();
}

void CHistogramCtrl::OnNewData(std::vector<uint32_t> bins, std::vector<uint32_t> values) {
  if (values.size() < m_fRangeHigh) m_fRangeHigh = static_cast<float>(values.size()) - 1;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bins = std::move(bins);
    m_values = std::move(values);
  }
  CalculateHistogram();
  repaint();
}

void CHistogramCtrl::Clear() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bins.clear();
    m_values.clear();
    m_resampled.clear();
  }
  CalculateHistogram();
  repaint();
}

void CHistogramCtrl::SetRange(BOOL on, float low, float high) {
  const BOOL wasOn = m_bRangeOn;
  const float wasLow = m_fRangeLow, wasHigh = m_fRangeHigh;
  m_bRangeOn = on;
  m_fRangeLow = std::max(low, 0.0f);
  if (!m_bins.empty()) m_fRangeHigh = std::min(high, static_cast<float>(m_bins.size()) - 1);
  // Queued, and only for a change: the image display sends the range from
  // its paints, which must not paint the panes inside them.
  if (wasOn != m_bRangeOn || wasLow != m_fRangeLow || wasHigh != m_fRangeHigh) update();
}

void CHistogramCtrl::CalculateHistogram() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_bins.empty()) {
    m_points.clear();
    return;
  }
  const int cw = width(), ch = height();
  if (cw == 0 || ch == 0) return;
  auto log = CLogFile::GetMainLog();
  if (!IsBigEnough(cw, ch, m_nMargin)) {
    if (log)
      log->LogDebug(
          "CHistogramCtrl::CalculateHistogram() Histogram rect is not big enough (x,y,w,h) = "
          "(%d,%d,%d,%d)",
          0, 0, cw, ch);
    return;
  }
  if (!IsValidRotation(m_nRotation)) {
    if (log)
      log->LogDebug("CHistogramCtrl::CalculateHistogram() Invalid histogram rotation value (%d)",
                    m_nRotation);
    return;
  }
  const int length = PlotLength(cw, ch, m_nMargin, m_nRotation);
  if (m_bResample) {
    m_resampled = Resample(m_bins, length - 1);
    m_points = BuildPoints(m_resampled, m_nRotation);
  } else {
    std::vector<double> series(m_bins.begin(), m_bins.end());
    m_points = BuildPoints(series, m_nRotation);
  }
}

void CHistogramCtrl::resizeEvent(QResizeEvent* event) {
  CCustomCtrl::resizeEvent(event);
  CalculateHistogram();
}

void CHistogramCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit MouseMoved(at, event->buttons());
  m_bHovered = true;
  int index = histogram::HighlightedIndex(at.x(), at.y(), width(), height(), m_nMargin, m_nRotation,
                                          m_fRangeLow, m_fRangeHigh);
  if (index != m_nHighlighted) {
    m_nHighlighted = index;
    repaint();
  }
}

void CHistogramCtrl::leaveEvent(QEvent*) {
  m_bHovered = false;
  repaint();
}

QRectF CHistogramCtrl::PlotRect() const {
  return QRectF(m_nMargin, m_nMargin, width() - 2 * m_nMargin - 1, height() - 2 * m_nMargin - 1);
}

QString CHistogramCtrl::Text() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_bShowText || m_points.empty()) return QString();
  const bool along = RunsAlongWidth(m_nRotation);
  const double M = along ? PlotRect().width() : PlotRect().height();
  Window w =
      IndexWindow(m_bRangeOn, m_fRangeLow, m_fRangeHigh, static_cast<int>(m_points.size()), M);
  Maximum max = FindMaximum(m_points, w.first, w.count);
  // The values run in the order of the bins, the points backwards when the
  // plot stands or is upside down.
  const int entries = static_cast<int>(m_points.size()) - 2;
  auto value = [&](int point, int& out) {
    int i = DataIndex(point, entries, m_nRotation);
    if (i < 0 || i >= static_cast<int>(m_values.size())) return false;
    out = static_cast<int>(m_values[i]);
    return true;
  };
  QString text;
  int v = 0;
  if (value(max.index, v)) text = QString::asprintf("Max Value: %d", v);
  if (m_bHovered && value(m_nHighlighted, v))
    text += QString::asprintf("  --  Highlighted Value: %d", v);
  return text;
}

void CHistogramCtrl::paintEvent(QPaintEvent*) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::TextAntialiasing);
  const int cw = width(), ch = height();
  // The panel; the parent shows through around its corners.
  QPainterPath panel = CRoundedRectangle::CreatePath(QRect(0, 0, cw, ch), m_nMargin);
  p.fillPath(panel, QColor::fromRgba((uint32_t(m_nPanelAlpha) << 24) + 0x343434));
  const QRectF plot = PlotRect();
  p.fillRect(plot, HatchBrush(HatchStyle::LightUpwardDiagonal, QColor::fromRgba(0x7d2a2a2a),
                              QColor::fromRgba(0x7d323232)));
  const bool along = RunsAlongWidth(m_nRotation);
  if (m_bins.empty()) {
    const double side = (along ? plot.height() : plot.width()) / 2;
    if (!m_placeholder.IsEmpty()) {
      p.save();
      p.translate(cw / 2.0, ch / 2.0);
      p.rotate(-m_nRotation);
      m_placeholder.Draw(p, QRectF(-side / 2, -side / 2, side, side));
      p.restore();
    }
  } else if (!m_points.empty()) {
    const double M = along ? plot.width() : plot.height();
    const double V = along ? plot.height() : plot.width();
    Window w =
        IndexWindow(m_bRangeOn, m_fRangeLow, m_fRangeHigh, static_cast<int>(m_points.size()), M);
    Maximum max = FindMaximum(m_points, w.first, w.count);
    QPointF corner;
    switch (m_nRotation) {
      case 0:
        corner = plot.bottomLeft();
        break;
      case 90:
        corner = plot.bottomRight();
        break;
      case 180:
        corner = plot.topRight();
        break;
      default:
        corner = plot.topLeft();
        break;
    }
    QTransform axis =
        QTransform().rotate(-m_nRotation) * QTransform::fromTranslate(corner.x(), corner.y());
    QTransform curve = QTransform::fromTranslate(-m_fRangeLow, 0) *
                       QTransform::fromScale(w.xScale, ValueScale(V, max.value)) * axis;
    p.save();
    p.setClipRect(plot);
    p.setTransform(axis);
    QPen line(QColor::fromRgba(0xc8d2d2d2), 0);
    if (m_bShowMaxLine) {
      p.setPen(line);
      p.drawLine(QPointF(0, -0.8 * V), QPointF(M, -0.8 * V));
    }
    if (m_bShowGridLines) {
      QPen dashed = line;
      dashed.setDashPattern({5, 5});
      p.setPen(dashed);
      for (double f : {0.6, 0.4, 0.2}) p.drawLine(QPointF(0, -f * V), QPointF(M, -f * V));
    }
    QPolygonF polygon;
    for (const Point& pt : m_points) polygon << QPointF(pt.x, pt.y);
    QPolygonF mapped = curve.map(polygon);
    p.setTransform(QTransform());
    QPainterPath path;
    path.addPolygon(mapped);
    path.closeSubpath();
    p.fillPath(path, HatchBrush(HatchStyle::SmallConfetti, QColor::fromRgba(0xff323232),
                                QColor::fromRgba(0xff3c3c3c)));
    p.setPen(QPen(QColor::fromRgba(0xffc8c8c8), 1));
    p.drawPath(path);
    if (m_bShowText) {
      QFont font("sans-serif");
      font.setPixelSize(std::max(1, static_cast<int>(0.2 * V)));
      p.setTransform(axis);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QRectF(0, -V, M, V), Qt::AlignLeft | Qt::AlignTop, Text());
      p.setTransform(QTransform());
    }
    const int n = static_cast<int>(m_points.size()) - 2;
    if (w.xScale >= 5 || m_bHovered) {
      p.setPen(Qt::NoPen);
      for (int i = std::max(0, w.first); i < std::min(w.count, n); ++i) {
        QColor colour;
        if (m_bHovered && i == m_nHighlighted)
          colour = QColor::fromRgba(0xff90ee90);
        else if (w.xScale >= 5)
          colour = QColor::fromRgba(0xffffa500);
        else
          continue;
        p.setBrush(colour);
        p.drawEllipse(curve.map(QPointF(m_points[i].x, m_points[i].y)), 2.5, 2.5);
      }
    }
    p.restore();
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  CInnershadow::Draw(p, plot);
  p.setPen(QPen(QColor::fromRgba(m_borderColour), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
}
