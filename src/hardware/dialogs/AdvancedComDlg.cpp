/*
 * Lets the user pick the settings of a serial port from six lists, try them out and accept them.
 * Build creates the widgets empty; LoadSelection fills them once, normally on first show, so
 * m_settings has to be set before that. Testing and accepting both work on the texts in the lists,
 * and m_settings changes only when a checked selection is accepted.
 */
#include "hardware/dialogs/AdvancedComDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "hardware/serial/ComPortDiscovery.h"
#include "hardware/serial/SerialPort.h"
#include "platform/Prompt.h"

namespace {

_COM_SETTINGS DialogDefaults() {
  _COM_SETTINGS s;
  // Port 0 stands for no port chosen yet.
  s.port = 0;
  return s;
}

}  // namespace

CAdvancedCom::CAdvancedCom(QWidget* parent) : QDialog(parent), m_settings(DialogDefaults()) {
  EnumerateComPorts(m_ports);
  Build();
}

CAdvancedCom::CAdvancedCom(const std::vector<int>& ports, QWidget* parent)
    : QDialog(parent), m_settings(DialogDefaults()), m_ports(ports) {
  Build();
}

void CAdvancedCom::Build() {
  setWindowTitle("Advanced COM Settings");
  const char* labels[6] = {
      "Port:", "Bits per second:", "Data bits:", "Parity:", "Stop bits:", "Flow control:"};
  const char* names[6] = {"port", "baud", "dataBits", "parity", "stopBits", "flowControl"};
  auto* group = new QGroupBox("Settings", this);
  auto* form = new QFormLayout(group);
  // The index fixes the meaning of a list: labels, names, MakeComSettingsLists and SelectedTexts
  // must keep the same order.
  for (int i = 0; i < 6; ++i) {
    m_lists[i] = new QComboBox(group);
    m_lists[i]->setObjectName(names[i]);
    form->addRow(labels[i], m_lists[i]);
  }
  m_test = new QPushButton("Test Settings ...", this);
  m_test->setObjectName("test");
  // Keeps the Enter key from starting a test when this button would otherwise act as the default.
  m_test->setAutoDefault(false);
  connect(m_test, &QPushButton::clicked, this, &CAdvancedCom::OnTestSettings);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAdvancedCom::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAdvancedCom::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(m_test);
  layout->addWidget(buttons);
}

// Keeps the bare pointer, so the port must outlive the dialog or be removed by passing null. It
// shares m_testFn with SetTest, and the later call wins.
void CAdvancedCom::SetSerialPort(CSerialPort* port) {
  if (!port) {
    m_testFn = nullptr;
    return;
  }
  m_testFn = [port](const _COM_SETTINGS& s) { return port->TestCOMSettings(s); };
}

void CAdvancedCom::SetTest(ComSettingsTest test) {
  m_testFn = std::move(test);
}

void CAdvancedCom::HideTestButton() {
  // Remembered as well, because LoadSelection sets the button's visibility again.
  m_hideTest = true;
  m_test->setVisible(false);
}

void CAdvancedCom::showEvent(QShowEvent* event) {
  // The lists are filled when the dialog opens, from the settings the
  // caller set after constructing it.
  if (!m_loaded) LoadSelection();
  QDialog::showEvent(event);
}

void CAdvancedCom::LoadSelection() {
  // Keeps a second show from replacing what the user has selected.
  m_loaded = true;
  const COM_SETTINGS_LISTS lists = MakeComSettingsLists(m_ports);
  const std::vector<int> selection = InitialComSelection(lists, m_settings);
  for (int i = 0; i < 6; ++i) {
    m_lists[i]->clear();
    for (const std::string& entry : lists[i]) m_lists[i]->addItem(QString::fromStdString(entry));
    m_lists[i]->setCurrentIndex(selection[i]);
  }
  m_test->setVisible(!m_hideTest);
}

COM_SETTINGS_TEXT CAdvancedCom::SelectedTexts() const {
  auto text = [&](int i) { return m_lists[i]->currentText().toStdString(); };
  return {text(0), text(1), text(2), text(3), text(4), text(5)};
}

void CAdvancedCom::OnTestSettings() {
  // Without this a call before the first show would read empty lists.
  if (!m_loaded) LoadSelection();
  // The test runs on this thread and blocks the dialog, hence the wait cursor. It is restored
  // before the message box appears.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string message = RunComSettingsTest(SelectedTexts(), m_testFn);
  QApplication::restoreOverrideCursor();
  platform::GetPrompt().Ask(message, kComDialogCaption,
                            platform::MB_OK | platform::MB_ICONINFORMATION);
}

// A refused selection shows the reason and leaves the dialog open with m_settings untouched.
void CAdvancedCom::accept() {
  if (!m_loaded) LoadSelection();
  const COM_SETTINGS_TEXT texts = SelectedTexts();
  const std::string refusal = CheckComSelection(texts);
  if (!refusal.empty()) {
    platform::GetPrompt().Ask(refusal, kComDialogCaption,
                              platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  // Stored before the dialog closes, so the caller finds the new settings as soon as it regains
  // control.
  m_settings = ParseCOMSettings(texts);
  QDialog::accept();
}
