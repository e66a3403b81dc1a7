#pragma once
// "Advanced COM Settings": edits one port's settings in six lists and tests
// them on the device they belong to. The caller sets the settings and at
// most one test target, opens the dialog and reads the settings after OK.
#include <QDialog>
#include <vector>

#include "hardware/serial/ComSettings.h"
#include "hardware/serial/ComSettingsChoice.h"

class QComboBox;
class QPushButton;
class CSerialPort;

class CAdvancedCom : public QDialog {
  Q_OBJECT
 public:
  // The port list offers the ports the discovery finds.
  explicit CAdvancedCom(QWidget* parent = nullptr);
  // The port list offers the given ports.
  CAdvancedCom(const std::vector<int>& ports, QWidget* parent = nullptr);

  // Read after OK; set before opening (port 0, 9600 baud, 8, None, "1",
  // None until then).
  _COM_SETTINGS m_settings;

  // The instrument device to test on (stays the caller's).
  void SetSerialPort(CSerialPort* port);
  // Any other test target, for example a device that swaps its settings in
  // for the test and back afterwards.
  void SetTest(ComSettingsTest test);
  void HideTestButton();

  // The lists in order port, rate, data bits, parity, stop bits, flow.
  QComboBox* List(int index) const { return m_lists[index]; }
  QPushButton* TestButton() const { return m_test; }
  COM_SETTINGS_TEXT SelectedTexts() const;

  void OnTestSettings();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Build();
  // Puts the stored settings into the lists.
  void LoadSelection();

  std::vector<int> m_ports;
  ComSettingsTest m_testFn;
  bool m_hideTest = false;
  QComboBox* m_lists[6] = {};
  QPushButton* m_test = nullptr;
  bool m_loaded = false;
};
