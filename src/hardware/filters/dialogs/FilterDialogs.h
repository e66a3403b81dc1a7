#pragma once
// "Filter Setup" edits a copy of the project's filters; "Add a New Filter"
// and "Edit an Existing Filter" edit one filter. The decisions are those of
// CFilterSetup and CheckFilterEntry; these widgets show and forward.
#include <QDialog>
#include <string>
#include <vector>

#include "hardware/filters/FilterSetup.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class CNumberEdit;

class CAddFilterDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAddFilterDlg(QWidget* parent = nullptr);

  // Set before opening: kNewFilterMode or kExistingFilterMode, the labels
  // the filter must not repeat and the texts to start from.
  void SetMode(const std::string& mode);
  void SetTakenLabels(std::vector<std::string> labels) { m_taken = std::move(labels); }
  void SetEntry(const FILTER_ENTRY& entry);
  // After OK: the wavelength text, label and description.
  const FILTER_ENTRY& Entry() const { return m_entry; }

  CNumberEdit* WavelengthEdit() const { return m_wavelength; }
  QLineEdit* LabelEdit() const { return m_label; }
  QPlainTextEdit* DescriptionEdit() const { return m_description; }

  void accept() override;

 private:
  std::vector<std::string> m_taken;
  FILTER_ENTRY m_entry;
  CNumberEdit* m_wavelength = nullptr;
  QLineEdit* m_label = nullptr;
  QPlainTextEdit* m_description = nullptr;
};

class CFilterSetupDlg : public QDialog {
  Q_OBJECT
 public:
  // `positions`: the instrument's number of filter positions, kNoInstrument
  // when there is no instrument.
  CFilterSetupDlg(const CFilterList& filters, int positions, QWidget* parent = nullptr);

  // The edited list (take it after OK).
  const CFilterList& GetFilterList() const { return m_setup.Filters(); }
  QTreeWidget* List() const { return m_list; }
  QPushButton* Button(const QString& text) const;
  int Selected() const;

  void OnAddFilter();
  void OnEditFilter();
  void OnDeleteFilter();
  void OnMoveUp();
  void OnMoveDown();
  void accept() override;

 protected:
  // Opens the filter dialog; tests replace it to answer without a window.
  virtual bool RunFilterDialog(CAddFilterDlg& dialog);

 private:
  void Fill(int select);

  CFilterSetup m_setup;
  QTreeWidget* m_list = nullptr;
};
