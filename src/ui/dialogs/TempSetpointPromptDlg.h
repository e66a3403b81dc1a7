#pragma once
// "Enter a new temperature setpoint": asks for one set-point in degrees
// Celsius and refuses a value outside the bounds it was given (hundredths
// of a degree; both 0 unless the caller gives others). Nothing in the
// program opens it yet; a caller gives the bounds, runs it and after OK
// reads SetpointText() or Setpoint(). The check is CheckSetpoint.
#include <QDialog>
#include <QLocale>

class CNumberEdit;

class CTempSetpointPromptDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CTempSetpointPromptDlg(int minSetpoint = 0, int maxSetpoint = 0,
                                  QWidget* parent = nullptr, const QLocale& locale = QLocale());

  void SetSetpointText(const QString& text);
  // After OK: the text as typed, and the value in hundredths of a degree.
  QString SetpointText() const { return m_strSetpoint; }
  int Setpoint() const { return m_nSetpoint; }

  // OK: an entry outside the bounds shows "Value is out of range..." and the
  // dialog stays open.
  void accept() override;

  CNumberEdit* Edit() const { return m_edit; }

 private:
  int m_nMinSetpoint;
  int m_nMaxSetpoint;
  int m_nSetpoint = 0;
  QString m_strSetpoint;
  CNumberEdit* m_edit;  // 1085
};
