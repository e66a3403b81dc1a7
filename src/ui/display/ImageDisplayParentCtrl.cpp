#include "ui/display/ImageDisplayParentCtrl.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

std::vector<uint32_t> Counts(const std::vector<int32_t>& profile) {
  std::vector<uint32_t> out(profile.size());
  for (size_t i = 0; i < profile.size(); ++i)
    out[i] = profile[i] > 0 ? static_cast<uint32_t>(profile[i]) : 0;
  return out;
}

void SetUpPane(CHistogramCtrl& pane, int rotation) {
  pane.SetMargin(0);
  pane.SetShowText(TRUE);
  pane.SetShowMaxLine(TRUE);
  pane.SetShowGridLines(TRUE);
  pane.SetBorderColour(0xff141414);
  pane.SetRotation(rotation);
  pane.hide();
}

QRect ToQRect(const imagedisplay::RectI& r) {
  return QRect(r.x, r.y, r.w, r.h);
}

}  // namespace

CImageDisplayParentCtrl::CImageDisplayParentCtrl(int index, QWidget* parent)
    : CDisplayParentCtrlBase(parent),
      m_display(new CImageDisplayCtrl(index, this)),
      m_rowPane(this),
      m_columnPane(this) {
  m_pDisplay = m_display;
  m_nCaptionIndex = index;
  SetUpPane(m_rowPane, 0);
  SetUpPane(m_columnPane, 90);
  connect(m_display, &CImageDisplayCtrl::CrossSectionReady, this,
          &CImageDisplayParentCtrl::OnCrossSection);
  connect(m_display, &CImageDisplayCtrl::VisibleRangeChanged, this,
          &CImageDisplayParentCtrl::OnVisibleRange);
  connect(m_display, &CImageDisplayCtrl::CrossSectionCleared, this, [this] {
    m_rowPane.Clear();
    m_columnPane.Clear();
  });
}

CImageDisplayParentCtrl::~CImageDisplayParentCtrl() = default;

void CImageDisplayParentCtrl::InitializeControl() {
  m_display->Create(this, QRect(), 1, true);
  m_rowPane.Create(this, QRect(), 2, false);
  m_columnPane.Create(this, QRect(), 3, false);
  Layout();
}

void CImageDisplayParentCtrl::ShowCrossSection(BOOL show) {
  m_rowPane.setVisible(show);
  m_columnPane.setVisible(show);
  Layout();
  repaint();
}

void CImageDisplayParentCtrl::SetImageInfo(int exposureMs, const std::string& binning) {
  m_nExposure = exposureMs;
  m_strBinning = binning;
  update();
}

void CImageDisplayParentCtrl::Layout() {
  const bool panes = m_rowPane.isVisibleTo(this);
  imagedisplay::ParentLayout l = imagedisplay::LayoutImageParent(width(), height(), panes);
  if (width() <= 0 || height() <= 0) return;
  m_display->setGeometry(ToQRect(l.display));
  m_rowPane.setGeometry(ToQRect(l.rowPane));
  m_columnPane.setGeometry(ToQRect(l.columnPane));
}

void CImageDisplayParentCtrl::resizeEvent(QResizeEvent*) {
  Layout();
}

void CImageDisplayParentCtrl::OnCrossSection(std::shared_ptr<CROSS_SECTION_DATA> data) {
  m_rowPane.SetData(Counts(data->ProcessedRow), Counts(data->RawRow));
  m_columnPane.SetData(Counts(data->ProcessedColumn), Counts(data->RawColumn));
}

void CImageDisplayParentCtrl::OnVisibleRange(VISIBLE_RANGE range) {
  m_rowPane.SetRange(TRUE, range.x0, range.x1);
  m_columnPane.SetRange(TRUE, range.y0, range.y1);
}

void CImageDisplayParentCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool panes = m_rowPane.isVisibleTo(this);
  if (panes) {
    CDropshadow::Draw(painter, m_rowPane.geometry());
    CDropshadow::Draw(painter, m_columnPane.geometry());
  }
  // The caption goes under the row pane when it shows, else under the display.
  QRect under = panes ? m_rowPane.geometry() : m_display->geometry();
  under.setLeft(m_display->geometry().left());
  under.setWidth(m_display->width());
  PaintFrame(painter, &under);
}
