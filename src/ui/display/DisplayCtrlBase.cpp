/*
 * Runs what the displays have in common: a message overlay that a timer fades, a progress strip
 * that can follow the clock, the border, and the click that selects a thumbnail. Requests and
 * timer ticks change state and ask for a repaint; PaintBorder and PaintMessage read that state
 * when a subclass paints. The frame class forwards its calls to the one display it holds, doing
 * nothing while there is none, and paints the shadow and caption around it.
 */
#include "ui/display/DisplayCtrlBase.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/controls/DrawingHelpers.h"
#include "ui/display/DisplayMath.h"

CDisplayCtrlBase::CDisplayCtrlBase(int index, QWidget* parent)
    : CCustomCtrl(parent), m_progress(this), m_nIndex(index) {
  m_fadeTimer.setInterval(display::kFadeIntervalMs);
  m_timedTimer.setInterval(display::kTimedProgressIntervalMs);
  connect(&m_fadeTimer, &QTimer::timeout, this, &CDisplayCtrlBase::OnFadeTimer);
  connect(&m_timedTimer, &QTimer::timeout, this, &CDisplayCtrlBase::OnTimedProgressTimer);
  m_progress.hide();
}

CDisplayCtrlBase::~CDisplayCtrlBase() = default;

void CDisplayCtrlBase::InitializeControl() {
  m_progress.Create(this, QRect(), 1, false);
}

void CDisplayCtrlBase::SetSelected(BOOL selected) {
  m_bSelected = selected;
  update();
}

void CDisplayCtrlBase::SetSaving(BOOL saving) {
  m_bSaving = saving;
  // repaint() paints before it returns, where update() would wait for the event loop, so the mark
  // shows even if the caller keeps the UI thread busy next.
  repaint();
}

void CDisplayCtrlBase::ShowMessage(int type, const QString& text) {
  display::MessageRequest r = display::MessageRequestFor(type);
  if (r.hideStrip) m_progress.hide();
  if (r.showStrip) m_progress.show();
  if (r.startFade) StartFade();
  if (r.showMessage) {
    // A fade still running from an earlier message would go on lowering the alpha of the new one.
    m_fadeTimer.stop();
    m_nMessageAlpha = display::kMessageAlpha;
    m_bMessageVisible = TRUE;
    m_strMessage = text;
    repaint();
  }
}

void CDisplayCtrlBase::StartFade() {
  // Starting a running QTimer again restarts its interval, so repeated clicks would hold the fade
  // back.
  if (!m_fadeTimer.isActive()) m_fadeTimer.start();
}

void CDisplayCtrlBase::SetProgress(int percent, BOOL show, BOOL stopTimed) {
  // A timed run left going overwrites the percent given here at its next tick.
  if (stopTimed) m_timedTimer.stop();
  ShowProgress(percent, show);
}

void CDisplayCtrlBase::ShowProgress(int percent, BOOL show) {
  m_bProgressVisible = show;
  m_nProgress = percent;
  m_progress.SetPos(percent);
  // Shown or hidden only when that changes: each change lays out the strip
  // and repaints the display under it.
  if (m_progress.isHidden() == bool(show)) {
    // Reached when isHidden() equals `show`, that is when the strip is in the opposite state. The
    // strip changes first because a layout may depend on whether it is shown.
    m_progress.setVisible(show);
    RepositionControls();
  }
}

void CDisplayCtrlBase::StartTimedProgress(const SYSTEMTIME& end) {
  m_timedTimer.stop();
  // The percent counts from this call, not from any earlier start, and first shows at the first
  // tick.
  m_timedStart = GetUtcSystemTime();
  m_timedEnd = end;
  m_timedTimer.start();
}

void CDisplayCtrlBase::OnFadeTimer() {
  // From 225 in steps of 20 the alpha reaches 5 after eleven ticks and 0 at the twelfth, about 240
  // ms in all.
  m_nMessageAlpha = display::NextFadeAlpha(m_nMessageAlpha);
  if (m_nMessageAlpha == 0) {
    m_bMessageVisible = FALSE;
    m_fadeTimer.stop();
  }
  update();
}

void CDisplayCtrlBase::OnTimedProgressTimer() {
  display::TimedProgressStep step =
      display::TimedProgressAt(m_timedStart, m_timedEnd, GetUtcSystemTime());
  // The strip stays shown at 100 after the last tick until something else hides it.
  if (step.finished) m_timedTimer.stop();
  ShowProgress(step.percent, TRUE);
}

void CDisplayCtrlBase::PaintBorder(QPainter& painter) const {
  uint32_t colour = m_frameColour;
  switch (display::BorderFor(m_bSelected, m_bHovered, m_bThumbnail)) {
    case display::Border::Selected:
      colour = m_selectedColour;
      break;
    case display::Border::Hover:
      colour = m_hoverColour;
      break;
    case display::Border::Frame:
      break;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor::fromRgba(colour), 1));
  painter.setBrush(Qt::NoBrush);
  // A one pixel pen draws the right and bottom lines at x + width and y + height, so the full size
  // would put them outside the widget.
  painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
  painter.restore();
}

void CDisplayCtrlBase::PaintMessage(QPainter& painter) const {
  if (!m_bMessageVisible) return;
  painter.save();
  QFont font("sans-serif");
  font.setBold(true);
  // Smaller for a long word, so that its panel stays inside the display
  // ("CHARACTERIZATION" was cut at both sides).
  font = FitFont(font, m_strMessage, std::max(width() - 60, 1), 48);
  painter.setFont(font);
  // Just the size of this rectangle is used; its position means nothing.
  QRectF text = QFontMetricsF(font).boundingRect(QRectF(), Qt::AlignCenter, m_strMessage);
  display::Box box = display::MessageBox(text.width(), text.height(), width(), height());
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel = CRoundedRectangle::CreatePath(QRectF(box.x, box.y, box.w, box.h), qreal(15));
  painter.fillPath(panel, QColor::fromRgba(display::MessageFill(m_nMessageAlpha)));
  painter.setPen(QColor::fromRgba(display::MessageInk(m_nMessageAlpha)));
  // This matches the panel, whose top is (height - text height - 30) / 2 with 15 pixels of room
  // above the text.
  const double top = (height() - text.height()) / 2;
  painter.drawText(QRectF(0, top, width(), text.height()), Qt::AlignHCenter | Qt::AlignTop,
                   m_strMessage);
  painter.restore();
}

void CDisplayCtrlBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return CCustomCtrl::mouseReleaseEvent(event);
  // A click dismisses a shown message with its strip; a running progress
  // without one stays.
  if (m_bMessageVisible) {
    StartFade();
    m_progress.hide();
  }
  // The main display and an empty thumbnail ignore the click. The view gets a copy of the content,
  // so a later change of this display does not alter what was clicked.
  if (HasData() && m_bThumbnail && AcceptsClickSelection()) {
    m_bSelected = TRUE;
    update();
    if (m_pView)
      m_pView->Post(platform::WM_DISPLAY_CLICKED, static_cast<uintptr_t>(m_nIndex), 0,
                    CopyContent());
  }
}

void CDisplayCtrlBase::enterEvent(QEnterEvent*) {
  m_bHovered = true;
  update();
}

void CDisplayCtrlBase::leaveEvent(QEvent*) {
  m_bHovered = false;
  update();
}

CDisplayParentCtrlBase::CDisplayParentCtrlBase(QWidget* parent) : CCustomCtrl(parent) {}

void CDisplayParentCtrlBase::SetThumbnail(BOOL thumbnail) {
  if (m_pDisplay) m_pDisplay->SetThumbnail(thumbnail);
}
void CDisplayParentCtrlBase::SetHideProgressOnData(BOOL hide) {
  if (m_pDisplay) m_pDisplay->SetHideProgressOnData(hide);
}
void CDisplayParentCtrlBase::SetSelected(BOOL selected) {
  if (m_pDisplay) m_pDisplay->SetSelected(selected);
}
void CDisplayParentCtrlBase::SetSaving(BOOL saving) {
  if (m_pDisplay) m_pDisplay->SetSaving(saving);
}
void CDisplayParentCtrlBase::ShowMessage(int type, const QString& text) {
  if (m_pDisplay) m_pDisplay->ShowMessage(type, text);
}
void CDisplayParentCtrlBase::StartTimedProgress(const SYSTEMTIME& end) {
  if (m_pDisplay) m_pDisplay->StartTimedProgress(end);
}
void CDisplayParentCtrlBase::SetProgress(int percent, BOOL show) {
  // An explicit percent ends a timed run, which would otherwise replace it within 20 ms.
  if (m_pDisplay) m_pDisplay->SetProgress(percent, show, TRUE);
}

void CDisplayParentCtrlBase::SetFilterIndex(int index) {
  m_nCaptionIndex = index;
  repaint();
}

namespace {
// CaptionText measures with this font and PaintFrame draws with it; the two must agree or the line
// break is chosen for the wrong width.
QFont CaptionFont() {
  QFont font("sans-serif");
  font.setPixelSize(10);
  return font;
}
}  // namespace

QString CDisplayParentCtrlBase::CaptionText() const {
  if (m_nCaptionIndex < 0) return QString();
  const std::string label = m_labels ? m_labels(m_nCaptionIndex) : std::string();
  const QString one = QString::fromStdString(display::FilterCaption(m_nCaptionIndex, label, false));
  // The caption is fitted to the display rather than the frame: on a display 200 pixels wide a
  // line over 180 pixels is split in two.
  const int childWidth = m_pDisplay ? m_pDisplay->width() : width();
  if (!display::NeedsTwoLineCaption(QFontMetricsF(CaptionFont()).horizontalAdvance(one),
                                    childWidth))
    return one;
  return QString::fromStdString(display::FilterCaption(m_nCaptionIndex, label, true));
}

void CDisplayParentCtrlBase::PaintFrame(QPainter& painter, const QRect* captionBelow) const {
  if (!m_pDisplay) return;
  if (!m_pDisplay->isHidden()) CDropshadow::Draw(painter, m_pDisplay->geometry());
  const QRect child = captionBelow ? *captionBelow : m_pDisplay->geometry();
  const QString caption = CaptionText();
  if (caption.isEmpty()) return;
  painter.setFont(CaptionFont());
  painter.setPen(Qt::white);
  const int centre = child.left() + child.width() / 2;
  // The rectangle is twice the frame's width around the display's centre, so a caption wider than
  // the display stays centred. QRect's bottom() is the last row inside, so + 2 leaves one row
  // free.
  painter.drawText(QRect(centre - width(), child.bottom() + 2, 2 * width(), height()),
                   Qt::AlignHCenter | Qt::AlignTop, caption);
}

void CDisplayParentCtrlBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFrame(painter);
}
