#pragma once
// "Advanced COM Settings": one port's settings from six lists, with a test
// on a device the caller supplies.
#include <QDialog>

#include "hardware/serial/ComSettings.h"
#include "rigwell/AdvComModel.h"

class QComboBox;
class CSerialPort;

class CAdvComDlg : public QDialog {
  Q_OBJECT
 public:
  // The ports listed are those that open; `device` stays the caller's.
  CAdvComDlg(const _COM_SETTINGS& settings, CSerialPort* device, QWidget* parent = nullptr);
  // Lists from the given ports (tests).
  CAdvComDlg(const _COM_SETTINGS& settings, CSerialPort* device, const std::vector<int>& ports,
             QWidget* parent = nullptr);
  const _COM_SETTINGS& Settings() const { return m_settings; }

  QComboBox* List(int index) const {
    return m_lists[index];
  }  // port, baud, bits, parity, stop, flow
  COM_SETTINGS_TEXT Texts() const;
  void TestSettings();
  void accept() override;

 private:
  _COM_SETTINGS m_settings;
  CSerialPort* m_device;
  QComboBox* m_lists[6] = {};
};
