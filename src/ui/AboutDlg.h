#pragma once
#include <QDialog>

class QLabel;

// "About Corvane": the program's version and the libraries it is built on.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  QString VersionText() const;
  QString LibraryText() const;

 private:
  QLabel* m_version = nullptr;
  QLabel* m_library = nullptr;
};
