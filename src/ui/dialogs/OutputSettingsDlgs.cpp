#include "ui/dialogs/OutputSettingsDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppWindows.h"
#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "hardware/instrument/InstrumentBase.h"
#include "ui/dialogs/DialogCommon.h"
#include "ui/dialogs/FolderBrowseEdit.h"
#include "ui/dialogs/SettingsDialogRules.h"

namespace sd = settings_dialogs;

COutputSettingsDlgBase::COutputSettingsDlgBase(const char* caption, const char* group,
                                               int instrumentModel, QWidget* parent)
    : QDialog(parent), m_showFields(sd::ShowsOutputFields(instrumentModel)) {
  setWindowTitle(caption);
  m_group = new QGroupBox(group, this);
  m_group->setObjectName("1244");
  auto* rootLabel = new QLabel("Root Directory:", m_group);
  rootLabel->setObjectName("1245");
  m_root = new CFolderBrowseEdit(m_group);
  m_root->setObjectName("1091");
  m_notice = new QLabel(sd::kConfigureInstrumentFirst, m_group);
  m_notice->setObjectName("1247");
  m_notice->setAlignment(Qt::AlignCenter);
  QFont font("SegoeUI Bold");
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPointSize(16);
  m_notice->setFont(font);
  auto* rootRow = new QWidget(m_group);
  auto* rootLayout = new QHBoxLayout(rootRow);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->addWidget(rootLabel);
  rootLayout->addWidget(m_root, 1);
  m_rows = new QVBoxLayout(m_group);
  m_rows->addWidget(m_notice);
  AddRow(rootRow, true);
}

void COutputSettingsDlgBase::AddRow(QWidget* row, bool field) {
  m_rows->addWidget(row);
  if (field) m_fields.push_back(row);
}

void COutputSettingsDlgBase::Finish() {
  for (QWidget* w : m_fields) w->setVisible(m_showFields);
  m_notice->setVisible(!m_showFields);
  auto* buttons = sd::OkCancelButtons(*this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_group);
  layout->addWidget(buttons);
  resize(480, sizeHint().height());
}

bool COutputSettingsDlgBase::Refuses(const std::string& message) {
  if (message.empty()) return false;
  sd::ShowRefusal(message);
  return true;
}

CImageOutputSettingsDlg::CImageOutputSettingsDlg(int instrumentModel, QWidget* parent)
    : COutputSettingsDlgBase("Image Output Settings", "Image Saving Options", instrumentModel,
                             parent) {
  auto* formats = new QWidget(m_group);
  auto* label = new QLabel("File Type(s) to save:", formats);
  label->setObjectName("1246");
  m_png = new QCheckBox("PNG", formats);
  m_png->setObjectName("1042");
  m_tiff = new QCheckBox("TIFF", formats);
  m_tiff->setObjectName("1043");
  m_fits = new QCheckBox("FITS (not yet implemented)", formats);
  m_fits->setObjectName("1044");
  m_fits->hide();
  auto* row = new QHBoxLayout(formats);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label);
  row->addWidget(m_png);
  row->addWidget(m_tiff);
  row->addWidget(m_fits);
  row->addStretch(1);
  AddRow(formats, true);
  Finish();
}

void CImageOutputSettingsDlg::SetSettings(const DATA_OUTPUT_SETTINGS& s) {
  m_settings = s;
  m_root->setText(QString::fromStdString(s.ImageRootPath));
  m_png->setChecked(s.EnablePNG != 0);
  m_tiff->setChecked(s.EnableTIFF != 0);
  m_fits->setChecked(s.EnableFITS != 0);
}

DATA_OUTPUT_SETTINGS CImageOutputSettingsDlg::Settings() const {
  DATA_OUTPUT_SETTINGS s = m_settings;
  s.ImageRootPath = m_root->text().toStdString();
  s.EnablePNG = m_png->isChecked() ? 1 : 0;
  s.EnableTIFF = m_tiff->isChecked() ? 1 : 0;
  s.EnableFITS = m_fits->isChecked() ? 1 : 0;
  return s;
}

void CImageOutputSettingsDlg::accept() {
  if (Refuses(sd::CheckImageOutput(Settings()))) return;
  QDialog::accept();
}

CDataOutputSettingsDlg::CDataOutputSettingsDlg(int instrumentModel, QWidget* parent)
    : COutputSettingsDlgBase("Data Output Settings", "Data Saving Options", instrumentModel,
                             parent) {
  auto* periodRow = new QWidget(m_group);
  auto* label = new QLabel("Create new data files every", periodRow);
  label->setObjectName("1313");
  m_period = new QComboBox(periodRow);
  m_period->setObjectName("1312");
  for (const auto& e : sd::SavePeriodEntries()) m_period->addItem(QString::fromStdString(e));
  auto* row = new QHBoxLayout(periodRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label);
  row->addWidget(m_period);
  row->addStretch(1);
  AddRow(periodRow, false);
  Finish();
  SetSettings(m_settings);
}

void CDataOutputSettingsDlg::SetSettings(const DATA_OUTPUT_SETTINGS& s) {
  m_settings = s;
  m_root->setText(QString::fromStdString(s.ImageRootPath));
  m_period->setCurrentText(QString::fromStdString(
      sd::ShownEntry(sd::SavePeriodEntries(), s.DataSavePeriod, sd::kDefaultSavePeriod)));
}

DATA_OUTPUT_SETTINGS CDataOutputSettingsDlg::Settings() const {
  DATA_OUTPUT_SETTINGS s = m_settings;
  s.ImageRootPath = m_root->text().toStdString();
  s.DataSavePeriod = m_period->currentText().toStdString();
  return s;
}

void CDataOutputSettingsDlg::accept() {
  if (Refuses(sd::CheckDataOutput(Settings()))) return;
  QDialog::accept();
}

namespace {

int ConfiguredModel() {
  auto instrument = theInstrument.Get();
  return instrument ? instrument->GetInstrumentSettings().Model : 0;
}

template <class Dialog>
bool RunOutputDialog(QWidget* parent, CCorvaneDoc& doc, CLogFile* log,
                     void (*apply)(DATA_OUTPUT_SETTINGS&, const DATA_OUTPUT_SETTINGS&)) {
  Dialog dlg(ConfiguredModel(), parent);
  dlg.SetSettings(doc.m_dataOutputSettings);
  if (RunDialogModal(dlg) != QDialog::Accepted) {
    if (log)
      log->LogDebug(
          "CMainFrame::OnSettingsDataOutput() User pressed cancel from data output settings");
    return false;
  }
  if (log)
    log->LogDebug("CMainFrame::OnSettingsDataOutput() User pressed okay from data output settings");
  apply(doc.m_dataOutputSettings, dlg.Settings());
  doc.SetModifiedFlag(true);
  return true;
}

}  // namespace

bool RunDataOutputSettings(QWidget* parent, CCorvaneDoc& doc, int displayMode, CLogFile* log) {
  if (log) log->LogDebug("CMainFrame::OnSettingsDataOutput() User editing project settings");
  bool accepted = false;
  if (displayMode == DISPLAY_IMAGE)
    accepted = RunOutputDialog<CImageOutputSettingsDlg>(parent, doc, log, sd::ApplyImageOutputEdit);
  else if (displayMode == DISPLAY_DATA)
    accepted = RunOutputDialog<CDataOutputSettingsDlg>(parent, doc, log, sd::ApplyDataOutputEdit);
  if (log)
    log->LogDebug("CMainFrame::OnSettingsDataOutput() Finished editing data output settings");
  return accepted;
}
