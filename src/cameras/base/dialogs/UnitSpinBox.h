#pragma once
// A spin box that counts in units of several pixels and shows pixels: its
// value is the number of units, its text the value times the unit, and a
// typed number of pixels becomes the whole units it holds.
#include <QSpinBox>

class CUnitSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit CUnitSpinBox(int unit, QWidget* parent = nullptr) : QSpinBox(parent), m_unit(unit) {}
  int Unit() const { return m_unit; }

 protected:
  QString textFromValue(int value) const override { return QString::number(value * m_unit); }
  int valueFromText(const QString& text) const override { return text.toInt() / m_unit; }
  QValidator::State validate(QString& text, int&) const override {
    bool ok = false;
    text.toInt(&ok);
    if (text == "-" && minimum() < 0) return QValidator::Intermediate;  // a negative number begun
    return ok || text.isEmpty() ? QValidator::Acceptable : QValidator::Invalid;
  }

 private:
  int m_unit;
};
