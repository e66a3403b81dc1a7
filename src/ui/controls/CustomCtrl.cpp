#include "ui/controls/CustomCtrl.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include "ui/controls/DrawingHelpers.h"

CCustomCtrl::CCustomCtrl(QWidget* parent) : QWidget(parent) {}

bool CCustomCtrl::Create(QWidget* parent, const QRect& rect, int id, bool visible) {
  setParent(parent);
  setGeometry(rect);
  m_id = id;
  EnsureInitialized();
  setVisible(visible);
  return true;
}

void CCustomCtrl::EnsureInitialized() {
  if (!m_bInitialize) return;
  m_bInitialize = false;
  InitializeControl();
}

bool CCustomCtrl::event(QEvent* event) {
  // A control placed without Create is initialised before it first shows.
  if (event->type() == QEvent::Polish) EnsureInitialized();
  return QWidget::event(event);
}

CProgressBar::CProgressBar(QWidget* parent) : CCustomCtrl(parent) {}

void CProgressBar::SetPos(int percent) {
  // The camera reports its progress every poll; only a new value repaints.
  if (percent == m_nPercent) return;
  m_nPercent = percent;
  update();
}

void CProgressBar::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  QPainter p(this);
  // The rounded strip: outside its outline the parent shows through.
  QPainterPath outer = CRoundedRectangle::CreatePath(QRect(0, 0, w, h), 3);
  outer.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipPath(outer);
  p.fillRect(QRect(0, 0, w - 1, h - 1), QColor(0xffe0e4ed));
  QLinearGradient top(0, 1, 0, h / 2);
  top.setColorAt(0, QColor(0xffc3c9d7));
  top.setColorAt(1, QColor(0xffe0e4ed));
  p.fillRect(QRect(0, 0, w, h / 2), top);
  const int g = static_cast<int>(static_cast<long long>(w) * m_nPercent / 100);
  if (g > 0) {
    p.fillRect(QRect(0, 0, g, h), QColor(0xff668f25));
    QLinearGradient bar(0, 1, 0, h / 2);
    bar.setColorAt(0, QColor(0xffc8e59c));
    bar.setColorAt(1, QColor(0xff84c421));
    p.fillRect(QRect(0, 0, g, h / 2), bar);
    // A sheen at the leading edge.
    QLinearGradient sheen(g - 30, 0, g, 0);
    sheen.setColorAt(0, QColor::fromRgba(0x00ffffff));
    sheen.setColorAt(1, QColor::fromRgba(0x7fffffff));
    p.fillRect(QRect(g - 30, 0, 30, h), sheen);
    p.setPen(QPen(QColor::fromRgba(0x7fe3f2cc), 1));
    p.drawLine(QPointF(g + 0.5, 0), QPointF(g + 0.5, h));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xff373739), 1));
  p.drawPath(outer.translated(0.5, 0.5));
  QPainterPath inner = CRoundedRectangle::CreatePath(QRect(1, 1, w - 2, h - 2), 2);
  inner.closeSubpath();
  p.setPen(QPen(QColor(0xffa6a6a6), 1));
  p.drawPath(inner.translated(0.5, 0.5));
}
