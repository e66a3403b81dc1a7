#include "hardware/dialogs/SerialComboBox.h"

#include "hardware/serial/ComPortDiscovery.h"
#include "hardware/serial/ComSettingsChoice.h"

CSerialComboBox::CSerialComboBox(QWidget* parent) : QComboBox(parent) {
  FillPorts();
}

CSerialComboBox::CSerialComboBox(const std::vector<int>& ports, QWidget* parent)
    : QComboBox(parent) {
  FillPorts(ports);
}

void CSerialComboBox::FillPorts() {
  std::vector<int> ports;
  EnumerateComPorts(ports);
  FillPorts(ports);
}

void CSerialComboBox::FillPorts(const std::vector<int>& ports) {
  clear();
  for (const std::string& entry : ComPortEntries(ports)) addItem(QString::fromStdString(entry));
  setCurrentIndex(count() > 0 ? 0 : -1);
}

int CSerialComboBox::GetSelectedPort() const {
  if (currentIndex() < 0) return -1;
  return ComPortOfEntry(currentText().toStdString());
}

void CSerialComboBox::SelectPort(int port) {
  std::vector<std::string> entries;
  for (int i = 0; i < count(); ++i) entries.push_back(itemText(i).toStdString());
  const int index = FindComPortEntry(entries, port);
  if (index >= 0) setCurrentIndex(index);
}
