#pragma once
// An edit that holds a folder, with a button beside it that lets the
// person pick one.
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>

class CFolderBrowseEdit : public QWidget {
  Q_OBJECT
 public:
  // Asks for a folder, starting at `current`; an empty answer changes
  // nothing.
  using Chooser = std::function<QString(QWidget* parent, const QString& current)>;

  explicit CFolderBrowseEdit(QWidget* parent = nullptr);
  QString text() const { return m_edit->text(); }
  void setText(const QString& text) { m_edit->setText(text); }
  QLineEdit* Edit() const { return m_edit; }
  QToolButton* Button() const { return m_button; }
  // The folder dialog unless replaced.
  void SetChooser(Chooser chooser) { m_chooser = std::move(chooser); }

 private:
  void Browse();

  QLineEdit* m_edit;
  QToolButton* m_button;
  Chooser m_chooser;
};
