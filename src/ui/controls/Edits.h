#pragma once
// The two edits of the settings dialogs: a running progress log that only
// grows at its end, and the numeric edit that lets through, besides digits,
// the user's decimal separator and minus sign.
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <optional>

#include "appbase/util/Types.h"

class CAppendEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CAppendEdit(QWidget* parent = nullptr);
  // Appends at the end whatever the caret, with a new line when asked, and
  // keeps the end in view. No length limit.
  void AppendText(const QString& text, BOOL newLine);
};

class CNumberEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CNumberEdit(QWidget* parent = nullptr);
  // The locale whose separator and sign are typed (the user's by default).
  void SetLocale(const QLocale& locale);
  QString DecimalSeparator() const { return m_decimal; }
  QString MinusSign() const { return m_minus; }

  // The text as a number in the user's form; none when it is not one.
  std::optional<double> GetNumber() const;
  void SetNumber(double value, int decimals);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLocale m_locale;
  QString m_decimal;
  QString m_minus;
  QString m_group;
};
