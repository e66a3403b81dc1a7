#pragma once
// The "Operating Status" list: time-stamped lines without selection, its
// background showing the system state. UI thread only.
#include <QListWidget>
#include <QString>

#include "appbase/util/Types.h"
#include "ui/controls/StatusLines.h"

class CCustomListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CCustomListBox(QWidget* parent = nullptr);

  // Adds `text` as a new line or completes the last one.
  // A new line is stamped `written` (UTC): when its text was written.
  void AddLine(const QString& text, BOOL newLine, const SYSTEMTIME& written);
  void AddLine(const QString& text, BOOL newLine) { AddLine(text, newLine, GetUtcSystemTime()); }
  // A Windows colour value, 0x00BBGGRR; the caller repaints.
  void SetBackgroundColor(DWORD colorref);
  DWORD GetBackgroundColor() const { return m_background; }
  // The first visible line.
  int TopIndex() const;
  void SetTopIndex(int index);
  // Whole lines the list shows at its height.
  int VisibleRows() const;

 private:
  CStatusLines m_lines;
  DWORD m_background = 0xFFFFFF;
};
