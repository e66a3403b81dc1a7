#pragma once
// "SmartMotor Firmware Updater": backs up a SmartMotor's program and
// downloads a compiled program file through the SmartMotor interface
// library, showing the progress the library reports.
#include <QDialog>

#include "rigwell/SmartMotorUpdater.h"
#include "rigwell/dialogs/RigwellWidgets.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CSmartMotorUtilitiesDlg : public QDialog, public ISmartMotorUpdaterView {
  Q_OBJECT
 public:
  explicit CSmartMotorUtilitiesDlg(QWidget* parent = nullptr);
  // The port list from the given ports (tests).
  CSmartMotorUtilitiesDlg(const std::vector<int>& ports, QWidget* parent = nullptr);

  void DownloadFirmware();
  void Message(const std::string& text, bool libraryError) override;
  void OnMotorNotify(int code, long value) override;

  QComboBox* PortList() const { return m_port; }
  QLineEdit* ProgramFile() const { return m_file; }
  QPushButton* DownloadButton() const { return m_download; }
  QPushButton* RestoreButton() const { return m_restore; }
  QLabel* Status() const { return m_progress.status; }
  QLabel* Percent() const { return m_progress.percent; }
  QProgressBar* Bar() const { return m_progress.bar; }

 private:
  void Browse();
  void Apply(const MOTOR_PROGRESS_VIEW& view);
  QComboBox* m_port;
  QLineEdit* m_file;
  QPushButton* m_download;
  QPushButton* m_restore;
  CProgressControls m_progress;
  MOTOR_PROGRESS_VIEW m_view;
};
