#include "ui/AboutDlg.h"

#include <FreeImage.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "appbase/util/GlobalFunctions.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Corvane");
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  m_version = new QLabel(
      QString("Corvane Version %1").arg(QString::fromStdString(CGlobalFunctions::GetFileVersion())),
      this);
  m_version->setObjectName("version");
  // The version comes from FreeImage itself at run time, so the text follows the library the
  // program really runs with.
  m_library = new QLabel(
      QString("This software uses the FreeImage open source image library (version %1). "
              "See http://freeimage.sourceforge.net for details. FreeImage is used under the "
              "FreeImage Public License, version 1.0.")
          .arg(FreeImage_GetVersion()),
      this);
  m_library->setObjectName("library");
  m_library->setWordWrap(true);
  auto* copyright = new QLabel("Copyright (C) Velmar Verizireda Ltd.", this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(m_version);
  text->addWidget(copyright);
  text->addWidget(m_library);
  auto* top = new QHBoxLayout;
  // Stretch 0 keeps the icon at its own width and 1 gives the texts the rest; AlignTop holds it at
  // the first line while the library text wraps.
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

QString CAboutDlg::VersionText() const {
  return m_version->text();
}
QString CAboutDlg::LibraryText() const {
  return m_library->text();
}
