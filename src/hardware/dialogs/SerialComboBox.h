#pragma once
// A drop-down list of the PC's COM ports ("COM1", "COM3", ...), filled from
// the port discovery when it is made, the first port selected.
#include <QComboBox>
#include <vector>

class CSerialComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit CSerialComboBox(QWidget* parent = nullptr);
  // Lists the given ports instead of the discovered ones.
  CSerialComboBox(const std::vector<int>& ports, QWidget* parent = nullptr);

  // Lists the ports anew (the discovery's when none are given); the first
  // entry is selected when there is one.
  void FillPorts();
  void FillPorts(const std::vector<int>& ports);

  // The selected port number; -1 with no selection.
  int GetSelectedPort() const;
  // Selects the entry of that port; without one the selection stays.
  void SelectPort(int port);
};
