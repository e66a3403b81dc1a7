#pragma once
// "Calibration Collection Configuration": the run files of the next
// calibration run in their order, the output root and the error-log folder.
// Every run file added is checked first; only those that pass join the list.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "photometry/calibration/CalibrationCollection.h"

class QLineEdit;
class QListWidget;
class QPushButton;

class CCalibrationCollectionDlg : public QDialog {
  Q_OBJECT
 public:
  // Asks the operator for run files; empty when none were chosen.
  using FileChooser = std::function<std::vector<std::string>()>;
  // Checks run files and answers those that passed, in their order.
  using RunFileCheck = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

  // The current calibration settings' three paths.
  CCalibrationCollectionDlg(const std::string& inputFilePath, const std::string& outputRootPath,
                            const std::string& errorLogPath, RunFileCheck check,
                            FileChooser chooser = {}, QWidget* parent = nullptr);

  // After OK: what goes into the calibration settings.
  const CalibrationCollectionChoice& Choice() const { return m_choice; }

  QListWidget* List() const { return m_list; }
  QLineEdit* OutputRoot() const { return m_outputRoot; }
  QLineEdit* ErrorLog() const { return m_errorLog; }
  QPushButton* AddButton() const { return m_add; }
  QPushButton* DeleteButton() const { return m_delete; }
  QPushButton* UpButton() const { return m_up; }
  QPushButton* DownButton() const { return m_down; }

 public slots:
  void accept() override;

 private:
  void OnAdd();
  void OnDelete();
  void OnMove(bool up);
  void OnOutputRootEdited();
  void OnErrorLogEdited();
  void Refill(int select);
  void UpdateFoldersFromFirstRunFile();

  CCalibrationCollection m_collection;
  CalibrationCollectionChoice m_choice;
  RunFileCheck m_check;
  FileChooser m_chooser;
  QListWidget* m_list;
  QLineEdit* m_outputRoot;
  QLineEdit* m_errorLog;
  QPushButton* m_add;
  QPushButton* m_delete;
  QPushButton* m_up;
  QPushButton* m_down;
};
