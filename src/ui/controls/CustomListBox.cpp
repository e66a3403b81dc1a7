#include "ui/controls/CustomListBox.h"

#include <QScrollBar>
#include <algorithm>

CCustomListBox::CCustomListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setUniformItemSizes(true);
  QFont font("Arial");
  font.setPixelSize(14);
  setFont(font);
  SetBackgroundColor(m_background);
}

int CCustomListBox::VisibleRows() const {
  const int row = sizeHintForRow(0) > 0 ? sizeHintForRow(0) : fontMetrics().height();
  return std::max(1, viewport()->height() / row);
}

int CCustomListBox::TopIndex() const {
  return verticalScrollBar()->value();
}

void CCustomListBox::SetTopIndex(int index) {
  updateGeometries();
  verticalScrollBar()->setValue(index);
}

void CCustomListBox::AddLine(const QString& text, BOOL newLine, const SYSTEMTIME& written) {
  CStatusLines::Change change =
      m_lines.AddLine(text.toStdString(), newLine != FALSE, written, TopIndex(), VisibleRows());
  const QString last = QString::fromStdString(m_lines.Lines().back());
  // A line longer than the list is read whole in its tooltip.
  if (change.replacedLast && count() > 0) {
    item(count() - 1)->setText(last);
    item(count() - 1)->setToolTip(last);
  }
  if (change.appended) {
    addItem(last);
    item(count() - 1)->setToolTip(last);
  }
  for (size_t i = 0; i < change.removedFront && count() > 0; ++i) delete takeItem(0);
  if (change.followEnd) {
    updateGeometries();
    scrollToBottom();
  } else {
    SetTopIndex(change.topIndex);
  }
}

void CCustomListBox::SetBackgroundColor(DWORD colorref) {
  m_background = colorref;
  QPalette pal = palette();
  pal.setColor(QPalette::Base,
               QColor(colorref & 0xff, (colorref >> 8) & 0xff, (colorref >> 16) & 0xff));
  setPalette(pal);
}
