#pragma once
// Small pieces Rigwell's windows share: a pair of spin arrows without a
// number of their own, a picture that reports clicks, the wait cursor,
// calls onto a window's thread, and the About box.
#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}
QPushButton* NamedButton(const QString& text, const char* name, QWidget* parent);
// The widgets side by side; a null entry is a stretch.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets);

// The progress bar, status text and percent text of a utility window.
class CProgressControls {
 public:
  explicit CProgressControls(QWidget* parent);
  // The bar at the percent (rounded, or its whole part), the text and
  // "%.0f%%".
  void Show(double percent, const std::string& text, bool rounded);
  void SetVisible(bool visible);
  // The bar and the percent text beside it.
  QHBoxLayout* BarRow();
  QProgressBar* bar;
  QLabel* status;
  QLabel* percent;
};

// Up and down arrows over a position in a range; a step reports the
// position it leads to, and the position moves.
class CSpinArrows : public QWidget {
  Q_OBJECT
 public:
  CSpinArrows(int minimum, int maximum, int position, QWidget* parent = nullptr);
  int Position() const { return m_position; }
  void SetPosition(int position);
  void SetRange(int minimum, int maximum);
  QToolButton* Up() const { return m_up; }
  QToolButton* Down() const { return m_down; }

 signals:
  void stepped(int position);

 private:
  void Step(int delta);
  int m_min, m_max, m_position;
  QToolButton* m_up;
  QToolButton* m_down;
};

// A picture that says when it is clicked; the hand cursor over it.
class CClickablePicture : public QLabel {
  Q_OBJECT
 public:
  CClickablePicture(const QString& caption, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The wait cursor for the life of the object.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Runs `f` on the thread of `context`: at once when called there, queued
// otherwise (dropped when the window has gone by then).
void RunOnWindowThread(QObject* context, std::function<void()> f);

// Fills a list with the entries and selects the first.
void FillList(QComboBox* list, const std::vector<std::string>& entries);

// Enter in a box of `window` presses no button, save `defaultButton` when
// one is given (Qt makes every push button of a dialog a default one).
void SetDefaultButton(QWidget* window, QPushButton* defaultButton);

// A message box of Rigwell's (through the program's prompt).
void RigwellBox(const std::string& text, const std::string& caption, unsigned flags);

// "About Corvane", as Rigwell shows it.
class CRigwellAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CRigwellAboutDlg(QWidget* parent = nullptr);
  QString VersionText() const;

 private:
  QLabel* m_version = nullptr;
};
