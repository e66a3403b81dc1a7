#pragma once
// "Acquisition Setup" and its two add/edit dialogs: the camera one
// ("Add a New Acquisition" / "Edit an Existing Acquisition") and the
// photometer one. Every choice and check is in AcquisitionDialogRules;
// the dialogs show them. Object names are the control ids.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "scheduler/acquisitions/AcquisitionDialogRules.h"

class CLogFile;
class CNumberEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// A label edit that shows what is typed in capitals, at most 32 characters.
QLineEdit* MakeLabelEdit(QWidget* parent);

class CAddAcquisitionDlg : public QDialog {
  Q_OBJECT
 public:
  CAddAcquisitionDlg(const ACQUISITION_DIALOG_CONTEXT& context, QWidget* parent = nullptr);

  // Set before the dialog shows, read after OK.
  std::vector<std::string> m_otherLabels;
  IMAGER_ACQUISITION_TEXTS m_texts;
  std::string m_modeText = kNewAcquisitionMode;
  std::string m_zwoGain;

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void InitDialog();
  ACQUISITION_DIALOG_CONTEXT m_ctx;
  bool m_initialised = false;
  int m_zwoLow = 0, m_zwoHigh = 0;
  QLineEdit* m_label;
  QComboBox* m_filter;
  QLineEdit* m_exposure;
  QSpinBox* m_number;
  QCheckBox* m_dark;
  QComboBox* m_binning;
  QComboBox* m_ccdGain;
  QLabel* m_ccdGainLabel;
  CNumberEdit* m_zwoGainEdit;
  QLabel* m_emGainLabel;
  QSpinBox* m_emGain;
};

class CAddPellorVFAcquisitionDlg : public QDialog {
  Q_OBJECT
 public:
  CAddPellorVFAcquisitionDlg(const ACQUISITION_DIALOG_CONTEXT& context, CLogFile* log,
                             QWidget* parent = nullptr);

  std::vector<std::string> m_otherLabels;
  std::string m_modeText = kNewAcquisitionMode;
  // The values; the field of view is exact degrees, negative for none.
  PHOTOMETER_ACQUISITION_VALUES m_values;

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void InitDialog();
  void UpdateEnabling();
  PHOTOMETER_ACQUISITION_VALUES Read() const;
  ACQUISITION_DIALOG_CONTEXT m_ctx;
  CLogFile* m_log;
  bool m_initialised = false;
  QLineEdit* m_label;
  QComboBox* m_filter;
  QCheckBox* m_dark;
  QComboBox* m_gate;
  QLineEdit* m_gates;
  QSpinBox* m_gatesSpin;
  QComboBox* m_fov;
  QCheckBox* m_override;
};

class CAcquisitionSetupDlg : public QDialog {
  Q_OBJECT
 public:
  CAcquisitionSetupDlg(const ACQUISITION_DIALOG_CONTEXT& context, CLogFile* log,
                       QWidget* parent = nullptr);
  // The working list: a copy of the project's, edited here.
  void SetList(const CAcquisitionList& list);
  const CAcquisitionList& GetList() const { return m_list; }
  QTableWidget* ListView() const { return m_view; }

  void OnAdd();
  void OnEdit();
  void OnDelete();
  void OnMoveUp();
  void OnMoveDown();
  void UpdateListView(int select);

  // The add/edit dialogs run through this, so tests can drive them.
  std::function<int(QDialog&)> m_runDialog = [](QDialog& d) { return d.exec(); };

 private:
  int SelectionMark() const;
  ACQUISITION_DIALOG_CONTEXT m_ctx;
  CLogFile* m_log;
  CAcquisitionList m_list;
  std::vector<ACQUISITION_COLUMN> m_columns;
  QTableWidget* m_view;
};
