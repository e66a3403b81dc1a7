#include "rigwell/dialogs/SmartMotorUtilitiesDlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/RigwellMessages.h"
#include "rigwell/dialogs/RigwellWidgets.h"

CSmartMotorUtilitiesDlg::CSmartMotorUtilitiesDlg(QWidget* parent)
    : CSmartMotorUtilitiesDlg(ProbeOpenablePorts(), parent) {}

CSmartMotorUtilitiesDlg::CSmartMotorUtilitiesDlg(const std::vector<int>& ports, QWidget* parent)
    : QDialog(parent), m_progress(this) {
  setWindowTitle("SmartMotor Firmware Updater");
  m_port = Named(new QComboBox(this), "port");
  // The library names its ports "Com3".
  FillList(m_port, PortListEntries(ports, "Com"));
  m_file = Named(new QLineEdit(this), "programFile");
  auto* browse = new QPushButton("...", this);
  connect(browse, &QPushButton::clicked, this, &CSmartMotorUtilitiesDlg::Browse);
  m_download = NamedButton("Download to SmartMotor", "download", this);
  m_restore = NamedButton("Restore from Backup", "restore", this);
  m_restore->setEnabled(false);  // it has no behaviour
  m_progress.SetVisible(false);
  auto* close = NamedButton("Close", "close", this);
  auto* form = new QFormLayout;
  form->addRow("Com Port:", m_port);
  form->addRow("Program File:", Row({m_file, browse}));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_progress.status);
  layout->addLayout(m_progress.BarRow());
  layout->addLayout(Row({m_download, m_restore, nullptr, close}));

  connect(m_download, &QPushButton::clicked, this, &CSmartMotorUtilitiesDlg::DownloadFirmware);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void CSmartMotorUtilitiesDlg::DownloadFirmware() {
  CWaitCursor wait;
  const std::shared_ptr<smi::IHostFactory> factory = smi::GetHostFactory();
  ::DownloadFirmware(m_port->currentIndex() > 0, m_port->currentText().toStdString(),
                     m_file->text().toStdString(), factory.get(), *this);
}

void CSmartMotorUtilitiesDlg::Message(const std::string& text, bool libraryError) {
  if (libraryError)
    RigwellBox(text, "IntegMotorInterface Error!", platform::MB_OK | platform::MB_ICONWARNING);
  else
    RigwellBox(text, kRigwellTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CSmartMotorUtilitiesDlg::OnMotorNotify(int code, long value) {
  if (ApplyMotorNotify(code, value, m_view)) Apply(m_view);
}

void CSmartMotorUtilitiesDlg::Apply(const MOTOR_PROGRESS_VIEW& view) {
  m_progress.SetVisible(view.visible);
  m_progress.status->setText(QString::fromStdString(view.status));
  m_progress.percent->setText(QString::fromStdString(view.percentText));
  m_progress.bar->setValue(view.percent);
  // The library holds this thread while it works: paint now.
  repaint();
}

void CSmartMotorUtilitiesDlg::Browse() {
  QFileDialog dialog(this, QString(), m_file->text(),
                     "SMI compiled programs (*.smx);;All Files (*.*)");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix("smx");
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    m_file->setText(dialog.selectedFiles().first());
}
