#pragma once
// The root of the owner-drawn controls: a control builds its child widgets
// exactly once, whether it is created in code (Create) or placed by a
// dialog or layout and first shown. Qt composes children over their parent
// and double-buffers every paint, so no control keeps a back buffer of its
// own or copies its parent's background.
#include <QWidget>

class CCustomCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CCustomCtrl(QWidget* parent = nullptr);

  // Places the control in `parent` at `rect`, visible when asked, with `id`
  // as its control id, and initialises it once.
  bool Create(QWidget* parent, const QRect& rect, int id, bool visible = true);
  int ControlId() const { return m_id; }
  // Runs InitializeControl unless it ran before.
  void EnsureInitialized();
  bool IsInitialized() const { return !m_bInitialize; }

 protected:
  // Creates the control's child widgets.
  virtual void InitializeControl() = 0;
  bool event(QEvent* event) override;

 private:
  bool m_bInitialize = true;
  int m_id = 0;
};

// The rounded progress strip every display carries.
class CProgressBar : public CCustomCtrl {
  Q_OBJECT
 public:
  explicit CProgressBar(QWidget* parent = nullptr);
  // Stores the percent (not clamped: above 100 the bar runs past the strip
  // and is clipped by it) and repaints when it changed.
  void SetPos(int percent);
  int GetPos() const { return m_nPercent; }

 protected:
  void InitializeControl() override {}
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_nPercent = 0;
};
