#include "photometry/dialogs/PellorVFTabDlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "appbase/log/LogFile.h"
#include "hardware/devices/ZoomLensController.h"
#include "hardware/dialogs/AdvancedComDlg.h"
#include "hardware/serial/ComPortDiscovery.h"
#include "hardware/serial/ComSettingsChoice.h"
#include "photometry/pages/PellorVfPage.h"
#include "platform/Prompt.h"

CPellorVFTabDlg::CPellorVFTabDlg(QWidget* parent, CounterSource counter, std::vector<int> ports,
                                 bool discoverPorts)
    : CCameraTabDlg(parent), m_counter(std::move(counter)), m_ports(std::move(ports)) {
  if (discoverPorts) EnumerateComPorts(m_ports);
  auto* zoom = new QGroupBox("Zoom Lens Controller", this);
  auto* zg = new QGridLayout(zoom);
  m_com = new QComboBox(zoom);
  m_com->setObjectName("1131");
  m_advanced = new QPushButton("Advanced ...", zoom);
  m_advanced->setObjectName("1132");
  m_advanced->setAutoDefault(false);
  m_file = new QLineEdit(zoom);
  m_file->setObjectName("1118");
  m_browse = new QPushButton("...", zoom);
  m_browse->setAutoDefault(false);
  m_fov = new QComboBox(zoom);
  m_fov->setObjectName("1081");
  m_warning = new QLabel("WARNING: Invalid Characterization File!", zoom);
  m_warning->setObjectName("1243");
  m_warning->setStyleSheet("color: red;");
  zg->addWidget(new QLabel("COM Port:"), 0, 0);
  zg->addWidget(m_com, 0, 1);
  zg->addWidget(m_advanced, 0, 2);
  zg->addWidget(new QLabel("FoV Characterization File Path:"), 1, 0, 1, 3);
  zg->addWidget(m_file, 2, 0, 1, 2);
  zg->addWidget(m_browse, 2, 2);
  zg->addWidget(new QLabel("Default FoV:"), 3, 0);
  zg->addWidget(m_fov, 3, 1);
  zg->addWidget(m_warning, 4, 0, 1, 3);
  auto* counterBox = new QGroupBox("Hamamatsu C8855 Counter", this);
  auto* cg = new QGridLayout(counterBox);
  m_identity = new QLineEdit(kIdentityUnavailable, counterBox);
  m_identity->setObjectName("1231");
  m_identity->setReadOnly(true);
  cg->addWidget(new QLabel("ID Number: "), 0, 0);
  cg->addWidget(m_identity, 0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(zoom);
  layout->addWidget(counterBox);
  layout->addStretch();

  m_com->addItem(kSelectOneEntry);
  for (const std::string& entry : ComPortEntries(m_ports))
    m_com->addItem(QString::fromStdString(entry));
  m_com->setCurrentIndex(0);
  connect(m_advanced, &QPushButton::clicked, this, &CPellorVFTabDlg::OnAdvanced);
  connect(m_file, &QLineEdit::textChanged, this, &CPellorVFTabDlg::UpdateFovList);
  connect(m_browse, &QPushButton::clicked, this, [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), m_file->text(), "Calibration Files (*.cal)");
    if (!path.isEmpty()) m_file->setText(path);
  });
  UpdateFovList();
}

void CPellorVFTabDlg::SetLocked(BOOL locked) {
  m_locked = locked;
  UpdateFovList();
}

void CPellorVFTabDlg::SelectCom(int port) {
  const int at = m_com->findText(QString::fromStdString("COM" + std::to_string(port)));
  m_com->setCurrentIndex(at >= 0 ? at : 0);
}

void CPellorVFTabDlg::UpdateFovList() {
  // The field of view chosen on the page stays chosen when the list is
  // made anew (a new file path); without a choice the stored default is.
  const double wanted = m_fov->currentIndex() >= 0 ? m_fov->currentData().toDouble()
                                                   : m_settings.ZLCSettings.DefaultFoV;
  const PELLOR_FOV_LIST list = MakePellorFovList(m_file->text().toStdString(), wanted, m_locked);
  for (QWidget* w : {static_cast<QWidget*>(m_com), static_cast<QWidget*>(m_file),
                     static_cast<QWidget*>(m_advanced), static_cast<QWidget*>(m_browse)})
    w->setEnabled(!m_locked);
  m_fov->clear();
  for (size_t i = 0; i < list.entries.size(); ++i)
    m_fov->addItem(QString::fromStdString(list.entries[i]), list.values[i]);
  m_fov->setCurrentIndex(list.selected);
  m_fov->setEnabled(list.enabled);
  m_warning->setVisible(list.warning);
}

void CPellorVFTabDlg::RefreshControls() {
  m_identity->setText(
      QString::fromStdString(ReadCounterIdentity(m_counter ? m_counter() : nullptr)));
}

void CPellorVFTabDlg::GetInstrumentSettings(_INSTRUMENT_SETTINGS* settings) {
  if (settings) *settings = m_settings;
}

void CPellorVFTabDlg::SetInstrumentSettings(_INSTRUMENT_SETTINGS settings) {
  m_settings = std::move(settings);
  SelectCom(m_settings.ZLCSettings.COMSettings.port);
  {
    const QSignalBlocker block(m_file);
    m_file->setText(QString::fromStdString(m_settings.ZLCSettings.ZLCFile));
  }
  m_fov->clear();  // new settings: their stored default is the choice
  UpdateFovList();
}

BOOL CPellorVFTabDlg::ValidateAndSaveSelections() {
  if (m_locked) return TRUE;
  _ZLC_SETTINGS block;
  const PELLOR_REFUSAL refusal = ValidatePellorPage(
      m_com->currentIndex() < 0 ? std::string() : m_com->currentText().toStdString(),
      m_file->text().toStdString(),
      m_fov->currentIndex() < 0 ? std::string() : m_fov->currentText().toStdString(),
      m_settings.ZLCSettings, block,
      m_fov->currentData().isValid() ? std::optional<double>(m_fov->currentData().toDouble())
                                     : std::nullopt);
  if (refusal) {
    if (!refusal.logError.empty())
      if (auto log = CLogFile::GetMainLog()) log->LogError("%s", refusal.logError.c_str());
    platform::GetPrompt().Ask(refusal.message, "Corvane", platform::MB_OK | platform::MB_ICONERROR);
    return FALSE;
  }
  m_settings.ZLCSettings = block;
  return TRUE;
}

void CPellorVFTabDlg::OnAdvanced() {
  CZoomLensController zoom(CLogFile::GetMainLog());
  CAdvancedCom dlg(m_ports, this);
  dlg.m_settings = m_settings.ZLCSettings.COMSettings;
  dlg.SetSerialPort(&zoom);
  if (dlg.exec() != QDialog::Accepted) return;
  m_settings.ZLCSettings.COMSettings = dlg.m_settings;
  SelectCom(dlg.m_settings.port);
}
