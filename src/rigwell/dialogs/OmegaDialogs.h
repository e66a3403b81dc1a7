#pragma once
// The Omega controller's utility windows: saving its registers to a file
// and writing a configuration into it. Both run their work on a worker and
// cannot be closed while it runs.
#include <QDialog>
#include <memory>

#include "rigwell/DialogWorker.h"
#include "rigwell/dialogs/RigwellWidgets.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class COmegaSettingsSaver;
class COmegaSettingsResetter;

// Progress bar, status and percent text of a worker window, and the view
// the worker talks to (its calls come back on the window's thread).
class CWorkerDialog : public QDialog, public IWorkerView {
  Q_OBJECT
 public:
  explicit CWorkerDialog(QWidget* parent);
  void SetProgress(double percent, const std::string& text) override;
  void SetIdle(bool idle) override;

  QProgressBar* Bar() const { return m_progress.bar; }
  QLabel* Status() const { return m_progress.status; }
  QLabel* Percent() const { return m_progress.percent; }
  void reject() override;

 protected:
  // The controls for the idle or running window (on the window's thread).
  virtual void EnableControls(bool idle) = 0;
  virtual bool WorkerRunning() const = 0;
  void closeEvent(QCloseEvent* event) override;
  // The port and file rows, the progress and the buttons.
  void Lay(QLayout* form, std::initializer_list<QWidget*> buttons);

  CProgressControls m_progress;
};

class COmegaSettingsSaveDlg : public CWorkerDialog {
  Q_OBJECT
 public:
  explicit COmegaSettingsSaveDlg(QWidget* parent = nullptr);
  ~COmegaSettingsSaveDlg() override;

  QComboBox* PortList() const { return m_port; }
  QLineEdit* OutputFile() const { return m_file; }
  QPushButton* SaveButton() const { return m_save; }
  QPushButton* CancelButton() const { return m_cancel; }
  QPushButton* DoneButton() const { return m_done; }
  bool IsSaving() const;

 protected:
  void EnableControls(bool idle) override;
  bool WorkerRunning() const override { return IsSaving(); }

 private:
  void Browse();
  QComboBox* m_port;
  QLineEdit* m_file;
  QPushButton* m_save;
  QPushButton* m_cancel;
  QPushButton* m_done;
  std::unique_ptr<COmegaSettingsSaver> m_saver;
};

class COmegaSettingsResetDlg : public CWorkerDialog {
  Q_OBJECT
 public:
  explicit COmegaSettingsResetDlg(QWidget* parent = nullptr);
  ~COmegaSettingsResetDlg() override;

  QComboBox* PortList() const { return m_port; }
  QCheckBox* FactoryBox() const { return m_factory; }
  QComboBox* ConfigurationList() const { return m_config; }
  QLineEdit* CustomFile() const { return m_file; }
  QPushButton* ResetButton() const { return m_reset; }
  QPushButton* CancelButton() const { return m_cancel; }
  QPushButton* DoneButton() const { return m_done; }
  bool IsResetting() const;

 protected:
  void EnableControls(bool idle) override;
  bool WorkerRunning() const override { return IsResetting(); }

 private:
  void Browse();
  QComboBox* m_port;
  QCheckBox* m_factory;
  QComboBox* m_config;
  QLineEdit* m_file;
  QPushButton* m_browse;
  QPushButton* m_reset;
  QPushButton* m_cancel;
  QPushButton* m_done;
  bool m_idle = true;
  std::unique_ptr<COmegaSettingsResetter> m_resetter;
};
