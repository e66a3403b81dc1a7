#include "ui/controls/Edits.h"

#include <QKeyEvent>
#include <QScrollBar>

#include "appbase/util/NumberText.h"
#include "ui/controls/NumberEditFilter.h"

CAppendEdit::CAppendEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

void CAppendEdit::AppendText(const QString& text, BOOL newLine) {
  moveCursor(QTextCursor::End);
  insertPlainText(newLine ? text + "\n" : text);
  moveCursor(QTextCursor::End);
  ensureCursorVisible();
}

CNumberEdit::CNumberEdit(QWidget* parent) : QLineEdit(parent) {
  SetLocale(QLocale::system());
}

void CNumberEdit::SetLocale(const QLocale& locale) {
  m_locale = locale;
  m_decimal = locale.decimalPoint();
  m_minus = locale.negativeSign();
  m_group = locale.groupSeparator();
}

std::optional<double> CNumberEdit::GetNumber() const {
  return number_text::ParseUserNumber(text().toStdString(), m_decimal.toStdString(),
                                      m_group.toStdString(), m_minus.toStdString());
}

void CNumberEdit::SetNumber(double value, int decimals) {
  setText(QString::fromStdString(number_text::FormatUserNumber(
      value, decimals, m_decimal.toStdString(), m_minus.toStdString())));
}

void CNumberEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Shortcuts and keys that type nothing (arrows, copy, paste) are the
  // edit's own.
  if (typed.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return QLineEdit::keyPressEvent(event);
  const std::u32string chars = typed.toStdU32String();
  if (chars.size() != 1) return event->ignore();
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
  number_edit::Decision d = number_edit::DecideChar(
      chars[0], text().toStdU32String(), static_cast<size_t>(start), static_cast<size_t>(end),
      m_decimal.toStdU32String(), m_minus.toStdU32String());
  switch (d.action) {
    case number_edit::Action::PassThrough:
      return QLineEdit::keyPressEvent(event);
    case number_edit::Action::Insert:
      insert(QString::fromStdU32String(d.text));
      return event->accept();
    case number_edit::Action::Refuse:
      return event->accept();
  }
}
