#include "devicemanager/dialogs/TovrinDeviceDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "devicemanager/edit/DevicePageRules.h"
#include "hardware/dialogs/AdvancedComDlg.h"
#include "hardware/dialogs/SerialComboBox.h"
#include "hardware/serial/ComSettingsChoice.h"
#include "platform/Prompt.h"

namespace {

void ShowError(const std::string& message) {
  platform::GetPrompt().Ask(message, kComDialogCaption, platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

CTovrinDeviceDlg::CTovrinDeviceDlg(unsigned templateId, bool overrides, QWidget* parent)
    : CDeviceManagerSettingsDlg(templateId, parent), m_bOverrides(overrides) {}

BOOL CTovrinDeviceDlg::OnInitDialog() {
  auto* connection = new QGroupBox("Connection", this);
  m_ports = new CSerialComboBox(connection);
  m_ports->setObjectName("1166");
  m_advanced = new QPushButton("Advanced...", connection);
  m_advanced->setObjectName("1009");
  m_advanced->setAutoDefault(false);
  auto* grid = new QGridLayout(connection);
  grid->addWidget(new QLabel("Port:", connection), 0, 0);
  grid->addWidget(m_ports, 0, 1);
  grid->addWidget(m_advanced, 0, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(connection);
  if (m_bOverrides) {
    auto* group = new QGroupBox("Overrides", this);
    auto* column = new QVBoxLayout(group);
    const char* texts[3] = {"Manual Trigger Override", "External Trigger Override", "LED Override"};
    const char* ids[3] = {"1042", "1044", "1045"};
    for (int i = 0; i < 3; ++i) {
      m_override[i] = new QCheckBox(texts[i], group);
      m_override[i]->setObjectName(ids[i]);
      column->addWidget(m_override[i]);
    }
    layout->addWidget(group);
  }
  layout->addStretch(1);
  // Only the user's choice stores the port, not the list being filled.
  connect(m_ports, &QComboBox::activated, this, &CTovrinDeviceDlg::OnPortSelected);
  connect(m_advanced, &QPushButton::clicked, this, &CTovrinDeviceDlg::OnAdvanced);
  RefreshControls();
  return TRUE;
}

void CTovrinDeviceDlg::EnableControls(BOOL) {
  const bool enabled = GetDevice() && DevicePages::PageControlsEnabled(*GetDevice());
  if (m_ports) m_ports->setEnabled(enabled);
  if (m_advanced) m_advanced->setEnabled(enabled);
  for (auto* box : m_override)
    if (box) box->setEnabled(enabled);
}

void CTovrinDeviceDlg::RefreshControls() {
  if (!GetDevice() || !m_ports) return;
  const DevicePages::PAGE_VALUES values = DevicePages::ReadPageValues(*GetDevice(), m_bOverrides);
  if (!values.port) return;
  {
    QSignalBlocker block(m_ports);
    m_ports->SelectPort(*values.port);
    // A port that is not listed shows as no port, not as another one.
    if (m_ports->GetSelectedPort() != *values.port) m_ports->setCurrentIndex(-1);
  }
  for (size_t i = 0; i < values.overrides.size() && i < 3; ++i)
    m_override[i]->setChecked(values.overrides[i]);
}

void CTovrinDeviceDlg::OnPortSelected() {
  const int port = m_ports->GetSelectedPort();
  if (!GetDevice() || port < 0) return;
  std::string error;
  if (!DevicePages::StorePort(*GetDevice(), port, error) && !error.empty()) ShowError(error);
}

void CTovrinDeviceDlg::OnAdvanced() {
  Device::DevicePtr device = GetDevice();
  if (!device) return;
  const auto settings = DevicePages::ReadSerialSettings(*device);
  if (!settings) return;
  CAdvancedCom dlg(nullptr);
  dlg.m_settings = *settings;
  dlg.SetTest([device](const _COM_SETTINGS& tried) {
    std::string message;
    const bool ok = DevicePages::TestSerialSettings(*device, tried, message);
    if (!message.empty()) ShowError(message);
    return ok;
  });
  if (RunDialogModal(dlg) != QDialog::Accepted) return;
  std::string message;
  switch (DevicePages::StoreSerialSettings(*device, dlg.m_settings, message)) {
    case DevicePages::StoreResult::Stored:
      RefreshControls();
      break;
    case DevicePages::StoreResult::Refused:
      ShowError(message);
      break;
    case DevicePages::StoreResult::Missing:
      break;
  }
}

BOOL CTovrin2DeviceDlg::ValidateAndSaveSelections() {
  if (!GetDevice() || !m_override[0]) return TRUE;
  const bool ticked[3] = {m_override[0]->isChecked(), m_override[1]->isChecked(),
                          m_override[2]->isChecked()};
  DevicePages::StoreOverrides(*GetDevice(), ticked);
  return TRUE;
}
