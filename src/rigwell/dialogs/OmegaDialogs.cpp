#include "rigwell/dialogs/OmegaDialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "hardware/serial/ComPortDiscovery.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/OmegaSettingsReset.h"
#include "rigwell/OmegaSettingsSave.h"
#include "rigwell/dialogs/RigwellWidgets.h"

CWorkerDialog::CWorkerDialog(QWidget* parent) : QDialog(parent), m_progress(this) {
  m_progress.status->hide();
  m_progress.percent->hide();
}

void CWorkerDialog::SetProgress(double percent, const std::string& text) {
  RunOnWindowThread(this, [this, percent, text] { m_progress.Show(percent, text, true); });
}

void CWorkerDialog::SetIdle(bool idle) {
  RunOnWindowThread(this, [this, idle] {
    if (!idle) m_progress.SetVisible(true);
    EnableControls(idle);
  });
}

void CWorkerDialog::Lay(QLayout* form, std::initializer_list<QWidget*> buttons) {
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_progress.status);
  layout->addLayout(m_progress.BarRow());
  layout->addLayout(Row(buttons));
}

// While the worker runs the window stays: the worker still reports to it.
void CWorkerDialog::reject() {
  if (!WorkerRunning()) QDialog::reject();
}

void CWorkerDialog::closeEvent(QCloseEvent* event) {
  if (WorkerRunning())
    event->ignore();
  else
    QDialog::closeEvent(event);
}

namespace {

std::vector<std::string> EnumeratedPortEntries() {
  std::vector<int> ports;
  EnumerateComPorts(ports);
  return PortListEntries(ports);
}

}  // namespace

COmegaSettingsSaveDlg::COmegaSettingsSaveDlg(QWidget* parent) : CWorkerDialog(parent) {
  setWindowTitle("Omega Temperature Controller Configuration");
  m_port = Named(new QComboBox(this), "port");
  FillList(m_port, EnumeratedPortEntries());
  m_file = Named(new QLineEdit(this), "outputFile");
  auto* browse = new QPushButton("...", this);
  connect(browse, &QPushButton::clicked, this, &COmegaSettingsSaveDlg::Browse);
  m_save = NamedButton("Save Settings", "save", this);
  m_cancel = NamedButton("Cancel", "cancel", this);
  m_done = NamedButton("Done", "done", this);
  m_saver = std::make_unique<COmegaSettingsSaver>(*this);
  auto* form = new QFormLayout;
  form->addRow("Com Port:", m_port);
  form->addRow("Output File:", Row({m_file, browse}));
  Lay(form, {m_save, m_cancel, nullptr, m_done});

  connect(m_save, &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    m_saver->Start(m_port->currentText().toStdString(), m_file->text().toStdString());
  });
  connect(m_cancel, &QPushButton::clicked, this, [this] { m_saver->Cancel(); });
  connect(m_done, &QPushButton::clicked, this, &COmegaSettingsSaveDlg::accept);
  EnableControls(true);
}

COmegaSettingsSaveDlg::~COmegaSettingsSaveDlg() {
  m_saver->Stop();
}

bool COmegaSettingsSaveDlg::IsSaving() const {
  return m_saver && m_saver->IsRunning();
}

void COmegaSettingsSaveDlg::EnableControls(bool idle) {
  m_save->setEnabled(idle);
  m_cancel->setEnabled(!idle);
  m_done->setEnabled(idle);
}

void COmegaSettingsSaveDlg::Browse() {
  QFileDialog dialog(this, QString(), m_file->text(), "Output File (*.txt);;All Files (*.*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("txt");
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    m_file->setText(dialog.selectedFiles().first());
}

COmegaSettingsResetDlg::COmegaSettingsResetDlg(QWidget* parent) : CWorkerDialog(parent) {
  setWindowTitle("Omega Temperature Controller Configuration");
  m_port = Named(new QComboBox(this), "port");
  FillList(m_port, PortListEntries(ProbeOpenablePorts()));
  m_factory = Named(new QCheckBox("Use Factory Default COM Settings", this), "factory");
  m_config = Named(new QComboBox(this), "configuration");
  FillList(m_config, OmegaConfigurationNames());
  m_file = Named(new QLineEdit(this), "customFile");
  m_browse = new QPushButton("...", this);
  connect(m_browse, &QPushButton::clicked, this, &COmegaSettingsResetDlg::Browse);
  m_reset = NamedButton("Reset Settings", "reset", this);
  m_cancel = NamedButton("Cancel", "cancel", this);
  m_done = NamedButton("Done", "done", this);
  m_resetter = std::make_unique<COmegaSettingsResetter>(*this);
  auto* form = new QFormLayout;
  form->addRow("Com Port:", m_port);
  form->addRow("", m_factory);
  form->addRow("Configuration:", m_config);
  form->addRow("Custom Settings File:", Row({m_file, m_browse}));
  Lay(form, {m_reset, m_cancel, nullptr, m_done});

  connect(m_config, &QComboBox::currentIndexChanged, this, [this] { EnableControls(m_idle); });
  connect(m_reset, &QPushButton::clicked, this, [this] {
    CWaitCursor wait;
    m_resetter->Start({m_port->currentText().toStdString(), m_factory->isChecked(),
                       m_config->currentText().toStdString(), m_file->text().toStdString()});
  });
  // The run ends by itself at the next register; only then is the window idle.
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    m_resetter->Cancel();
    m_cancel->setEnabled(false);
  });
  connect(m_done, &QPushButton::clicked, this, &COmegaSettingsResetDlg::accept);
  EnableControls(true);
}

COmegaSettingsResetDlg::~COmegaSettingsResetDlg() {
  m_resetter->Stop();
}

bool COmegaSettingsResetDlg::IsResetting() const {
  return m_resetter && m_resetter->IsRunning();
}

void COmegaSettingsResetDlg::EnableControls(bool idle) {
  m_idle = idle;
  const OMEGA_RESET_ENABLES e =
      ComputeOmegaResetEnables(idle, m_config->currentText().toStdString());
  m_reset->setEnabled(e.reset);
  m_done->setEnabled(e.done);
  m_port->setEnabled(e.port);
  m_factory->setEnabled(e.factory);
  m_config->setEnabled(e.configuration);
  m_file->setEnabled(e.customFile);
  m_browse->setEnabled(e.customFile);
  m_cancel->setEnabled(e.cancel);
}

void COmegaSettingsResetDlg::Browse() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), m_file->text());
  if (!path.isEmpty()) m_file->setText(path);
}
