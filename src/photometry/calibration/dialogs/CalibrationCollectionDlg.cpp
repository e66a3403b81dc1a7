#include "photometry/calibration/dialogs/CalibrationCollectionDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Prompt.h"

namespace {

void Tell(const std::string& text) {
  platform::GetPrompt().Ask(text, "Corvane", platform::MB_OK);
}

std::vector<std::string> ChooseRunFiles(QWidget* parent) {
  std::vector<std::string> paths;
  for (const QString& p : QFileDialog::getOpenFileNames(
           parent, "Open", QString(), "Calibration Config Files (*.calcfg);;All Files (*.*)"))
    paths.push_back(p.toStdString());
  return paths;
}

// A folder edit with its browse button.
QLineEdit* FolderRow(QWidget* parent, QGridLayout* grid, int row, const QString& label) {
  auto* edit = new QLineEdit(parent);
  auto* browse = new QPushButton("...", parent);
  grid->addWidget(new QLabel(label, parent), row, 0, 1, 2);
  grid->addWidget(edit, row + 1, 0);
  grid->addWidget(browse, row + 1, 1);
  QObject::connect(browse, &QPushButton::clicked, parent, [parent, edit] {
    QString folder = QFileDialog::getExistingDirectory(parent, QString(), edit->text());
    if (!folder.isEmpty()) {
      edit->setText(folder);
      emit edit->editingFinished();
    }
  });
  return edit;
}

}  // namespace

CCalibrationCollectionDlg::CCalibrationCollectionDlg(const std::string& inputFilePath,
                                                     const std::string& outputRootPath,
                                                     const std::string& errorLogPath,
                                                     RunFileCheck check, FileChooser chooser,
                                                     QWidget* parent)
    : QDialog(parent),
      m_collection(inputFilePath),
      m_check(std::move(check)),
      m_chooser(std::move(chooser)) {
  setWindowTitle("Calibration Collection Configuration");
  if (!m_chooser) m_chooser = [this] { return ChooseRunFiles(this); };
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Input Files:", this), 0, 0, 1, 2);
  m_list = new QListWidget(this);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid->addWidget(m_list, 1, 0);
  auto* side = new QVBoxLayout;
  m_add = new QPushButton("Add", this);
  m_delete = new QPushButton("Delete", this);
  m_up = new QPushButton("Up", this);
  m_down = new QPushButton("Down", this);
  for (auto* b : {m_add, m_delete, m_up, m_down}) side->addWidget(b);
  side->addStretch();
  grid->addLayout(side, 1, 1);
  auto* folders = new QGridLayout;
  m_outputRoot = FolderRow(this, folders, 0, "Output Root Directory:");
  m_errorLog = FolderRow(this, folders, 2, "Error Log Directory:");
  grid->addLayout(folders, 2, 0, 1, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(buttons, 3, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_add, &QPushButton::clicked, this, &CCalibrationCollectionDlg::OnAdd);
  connect(m_delete, &QPushButton::clicked, this, &CCalibrationCollectionDlg::OnDelete);
  connect(m_up, &QPushButton::clicked, this, [this] { OnMove(true); });
  connect(m_down, &QPushButton::clicked, this, [this] { OnMove(false); });
  connect(m_outputRoot, &QLineEdit::editingFinished, this,
          &CCalibrationCollectionDlg::OnOutputRootEdited);
  connect(m_errorLog, &QLineEdit::editingFinished, this,
          &CCalibrationCollectionDlg::OnErrorLogEdited);
  resize(640, 380);

  Refill(-1);
  m_outputRoot->setText(QString::fromStdString(outputRootPath));
  m_errorLog->setText(QString::fromStdString(
      errorLogPath.empty() ? ErrorLogFolderFor(outputRootPath) : errorLogPath));
}

void CCalibrationCollectionDlg::Refill(int select) {
  m_list->clear();
  for (const auto& e : m_collection.Entries()) m_list->addItem(QString::fromStdString(e));
  if (select >= 0) m_list->setCurrentRow(select);
}

void CCalibrationCollectionDlg::OnAdd() {
  const std::vector<std::string> chosen = m_chooser();
  if (chosen.empty()) return;
  std::vector<std::string> messages;
  const std::vector<std::string> fresh = m_collection.NewPaths(chosen, messages);
  for (const auto& m : messages) Tell(m);
  // The check runs even with nothing new, as its report says so.
  m_collection.Append(m_check(fresh));
  Refill(m_list->currentRow());
  UpdateFoldersFromFirstRunFile();
}

void CCalibrationCollectionDlg::OnDelete() {
  int select = m_collection.Delete(m_list->currentRow());
  if (select == -1 && m_list->currentRow() < 0) return;
  Refill(select);
  UpdateFoldersFromFirstRunFile();
}

void CCalibrationCollectionDlg::OnMove(bool up) {
  const int row = m_list->currentRow();
  if (row < 0) return;
  Refill(up ? m_collection.MoveUp(row) : m_collection.MoveDown(row));
  UpdateFoldersFromFirstRunFile();
}

void CCalibrationCollectionDlg::UpdateFoldersFromFirstRunFile() {
  if (m_collection.Entries().empty()) return;
  std::string message;
  auto folders = FoldersFromRunFile(m_collection.Entries().front(), message);
  if (!message.empty()) Tell(message);
  if (!folders) return;
  m_outputRoot->setText(QString::fromStdString(folders->OutputRoot));
  m_errorLog->setText(QString::fromStdString(folders->ErrorLog));
}

void CCalibrationCollectionDlg::OnOutputRootEdited() {
  const std::string root = NormalizeFolderField(m_outputRoot->text().toStdString());
  if (root.empty()) return;
  m_outputRoot->setText(QString::fromStdString(root));
  m_errorLog->setText(QString::fromStdString(ErrorLogFolderFor(root)));
}

void CCalibrationCollectionDlg::OnErrorLogEdited() {
  const std::string folder = NormalizeFolderField(m_errorLog->text().toStdString());
  if (!folder.empty()) m_errorLog->setText(QString::fromStdString(folder));
}

void CCalibrationCollectionDlg::accept() {
  CalibrationCollectionChoice choice;
  const std::string message = ValidateCollection(m_collection, m_outputRoot->text().toStdString(),
                                                 m_errorLog->text().toStdString(), choice);
  if (!message.empty()) {
    Tell(message);
    return;
  }
  m_choice = choice;
  QDialog::accept();
}
