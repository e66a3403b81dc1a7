#include "ui/dialogs/FolderBrowseEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>

CFolderBrowseEdit::CFolderBrowseEdit(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this)) {
  m_button->setText("...");
  m_button->setToolTip("Browse");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(m_edit, 1);
  layout->addWidget(m_button);
  setFocusProxy(m_edit);
  m_chooser = [](QWidget* parent, const QString& current) {
    return QFileDialog::getExistingDirectory(parent, "Select Folder", current);
  };
  connect(m_button, &QToolButton::clicked, this, &CFolderBrowseEdit::Browse);
}

void CFolderBrowseEdit::Browse() {
  const QString folder = m_chooser ? m_chooser(window(), m_edit->text()) : QString();
  if (!folder.isEmpty()) m_edit->setText(folder);
}
