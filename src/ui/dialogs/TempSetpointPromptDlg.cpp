/*
 * Prompts for one temperature and closes with OK only once CheckSetpoint accepts the entry. The
 * edit supplies both the text and the locale's separator and minus sign, so typing and checking
 * follow the same conventions.
 */
#include "ui/dialogs/TempSetpointPromptDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls/Edits.h"
#include "ui/dialogs/DialogCommon.h"
#include "ui/dialogs/SettingsDialogRules.h"

CTempSetpointPromptDlg::CTempSetpointPromptDlg(int minSetpoint, int maxSetpoint, QWidget* parent,
                                               const QLocale& locale)
    : QDialog(parent), m_nMinSetpoint(minSetpoint), m_nMaxSetpoint(maxSetpoint) {
  setWindowTitle("Enter a new temperature setpoint");
  auto* label = new QLabel("New temperature setpoint [C]: ", this);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_edit = new CNumberEdit(this);
  m_edit->setObjectName("1085");
  // accept() asks the edit for its separator and sign, so the locale set here also decides how the
  // entry is read.
  m_edit->SetLocale(locale);
  auto* row = new QHBoxLayout;
  row->addWidget(label, 1);
  row->addWidget(m_edit);
  auto* buttons = settings_dialogs::OkCancelButtons(*this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

void CTempSetpointPromptDlg::SetSetpointText(const QString& text) {
  m_edit->setText(text);
}

void CTempSetpointPromptDlg::accept() {
  const auto check = settings_dialogs::CheckSetpoint(
      m_edit->text().toStdString(), m_nMinSetpoint, m_nMaxSetpoint,
      m_edit->DecimalSeparator().toStdString(), m_edit->MinusSign().toStdString());
  // Returning without QDialog::accept() keeps the dialog open, with the typed text still there to
  // correct.
  if (!check.Accepted) {
    settings_dialogs::ShowRefusal(check.Message);
    m_edit->setFocus();
    return;
  }
  // Both results are set before the dialog closes, so the caller finds them ready. After a refusal
  // or Cancel they keep their former values.
  m_nSetpoint = check.Hundredths;
  m_strSetpoint = m_edit->text();
  QDialog::accept();
}
