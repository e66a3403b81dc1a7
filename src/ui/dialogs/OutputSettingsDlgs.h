#pragma once
// "Image Output Settings" (imager projects) and "Data Output Settings"
// (photometer projects): where the project's files go and in which form.
// Each dialog edits a copy of the project's DATA_OUTPUT_SETTINGS; while no
// instrument type is configured it shows a notice in place of its fields
// and OK stores the values back unchanged. The checks and what OK stores
// are in SettingsDialogRules. Object names are the control ids.
//
// The frame's "Data Output" command is RunDataOutputSettings below.
#include <QDialog>
#include <string>
#include <vector>

#include "app/project/CorvaneDoc.h"

class CFolderBrowseEdit;
class CLogFile;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QVBoxLayout;

// What both dialogs show: the group, the root folder and the notice.
class COutputSettingsDlgBase : public QDialog {
  Q_OBJECT
 public:
  CFolderBrowseEdit* RootFolderEdit() const { return m_root; }
  QLabel* Notice() const { return m_notice; }

 protected:
  // `instrumentModel`: the configured instrument's model, 0 when none.
  COutputSettingsDlgBase(const char* caption, const char* group, int instrumentModel,
                         QWidget* parent);
  // Adds a row under the folder; `field` rows go with the folder, the
  // others stay visible without an instrument.
  void AddRow(QWidget* row, bool field);
  // Called once the rows are added.
  void Finish();
  bool Refuses(const std::string& message);

  bool m_showFields;
  QGroupBox* m_group;         // 1244
  CFolderBrowseEdit* m_root;  // 1091
  QLabel* m_notice;           // 1247

 private:
  QVBoxLayout* m_rows;
  std::vector<QWidget*> m_fields;
};

class CImageOutputSettingsDlg : public COutputSettingsDlgBase {
  Q_OBJECT
 public:
  explicit CImageOutputSettingsDlg(int instrumentModel, QWidget* parent = nullptr);
  // Takes the root folder and the PNG, TIFF and FITS switches (FITS is
  // never shown, but kept).
  void SetSettings(const DATA_OUTPUT_SETTINGS& settings);
  DATA_OUTPUT_SETTINGS Settings() const;
  // OK: refuses when no format is set ("No image file format selected!...")
  // and stays open.
  void accept() override;

 private:
  DATA_OUTPUT_SETTINGS m_settings;
  QCheckBox* m_png;   // 1042
  QCheckBox* m_tiff;  // 1043
  QCheckBox* m_fits;  // 1044, always hidden
};

class CDataOutputSettingsDlg : public COutputSettingsDlgBase {
  Q_OBJECT
 public:
  explicit CDataOutputSettingsDlg(int instrumentModel, QWidget* parent = nullptr);
  // Takes the root folder and the save period ("Minute", "Hour", "Day";
  // anything else shows "Hour").
  void SetSettings(const DATA_OUTPUT_SETTINGS& settings);
  DATA_OUTPUT_SETTINGS Settings() const;
  // OK: refuses an empty root folder ("No data file path selected!") and
  // stays open.
  void accept() override;

 private:
  DATA_OUTPUT_SETTINGS m_settings;
  QComboBox* m_period;  // 1312
};

// The "Data Output" command for the view's display mode (DISPLAY_IMAGE or
// DISPLAY_DATA; any other opens nothing), with its log lines: runs the
// matching dialog on the project's output settings and after OK stores
// them, sets their valid flag and marks the project modified. True after
// OK. The dialog runs through RunDialogModal, so tests can answer it.
bool RunDataOutputSettings(QWidget* parent, CCorvaneDoc& doc, int displayMode, CLogFile* log);
