#include "rigwell/dialogs/AdvComDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"
#include "rigwell/RigwellMessages.h"
#include "rigwell/dialogs/RigwellWidgets.h"

CAdvComDlg::CAdvComDlg(const _COM_SETTINGS& settings, CSerialPort* device, QWidget* parent)
    : CAdvComDlg(settings, device, ProbeOpenablePorts(), parent) {}

CAdvComDlg::CAdvComDlg(const _COM_SETTINGS& settings, CSerialPort* device,
                       const std::vector<int>& ports, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_device(device) {
  setWindowTitle("Advanced COM Settings");
  const ADV_COM_LISTS lists = MakeAdvComLists(ports);
  const COM_SETTINGS_TEXT texts = AdvComTexts(settings);
  const std::vector<std::string>* entries[6] = {&lists.port,   &lists.baud,     &lists.dataBits,
                                                &lists.parity, &lists.stopBits, &lists.flowControl};
  const std::string* start[6] = {&texts.port,   &texts.baud,     &texts.dataBits,
                                 &texts.parity, &texts.stopBits, &texts.flowControl};
  const char* labels[6] = {
      "Port:", "Bits per second:", "Data bits:", "Parity:", "Stop bits:", "Flow control:"};
  const char* names[6] = {"port", "baud", "dataBits", "parity", "stopBits", "flowControl"};
  auto* form = new QFormLayout;
  for (int i = 0; i < 6; ++i) {
    m_lists[i] = new QComboBox(this);
    m_lists[i]->setObjectName(names[i]);
    FillList(m_lists[i], *entries[i]);
    m_lists[i]->setCurrentIndex(SelectEntryByPrefix(*entries[i], *start[i]));
    form->addRow(labels[i], m_lists[i]);
  }
  auto* test = new QPushButton("Test Settings ...", this);
  test->setObjectName("test");
  connect(test, &QPushButton::clicked, this, &CAdvComDlg::TestSettings);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAdvComDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAdvComDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(test);
  layout->addWidget(buttons);
}

COM_SETTINGS_TEXT CAdvComDlg::Texts() const {
  auto text = [&](int i) { return m_lists[i]->currentText().toStdString(); };
  return {text(0), text(1), text(2), text(3), text(4), text(5)};
}

void CAdvComDlg::TestSettings() {
  CWaitCursor wait;
  RigwellBox(TestAdvComSettings(Texts(), m_device, m_settings), kRigwellTitle,
             platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CAdvComDlg::accept() {
  const COM_SETTINGS_TEXT texts = Texts();
  const std::string refusal = CheckAdvComSelection(texts);
  if (!refusal.empty()) {
    RigwellBox(refusal, kRigwellTitle, platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  m_settings = ParseCOMSettings(texts);
  QDialog::accept();
}
