#pragma once
// The start-up picture with its progress bar, status line and version. It
// lives on the user-interface thread (Qt widgets cannot live elsewhere), so
// start-up keeps it painting by waiting through CQtAppWindows::Sleep.
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "app/AppWindows.h"
#include "app/SplashAnimation.h"

class QProgressBar;

class CSplashScreen : public QWidget, public ISplashScreen {
  Q_OBJECT
 public:
  explicit CSplashScreen(QPixmap picture = QPixmap());
  ~CSplashScreen() override;

  // Shows the window without taking the focus; false without a picture.
  bool Start();
  void SetText(int position, const std::string& text) override;
  void Animate(int start, int end, int steps) override;
  void Close() override;

  QString StatusText() const { return m_status; }
  int BarPosition() const;
  // How often a new status text repainted the window.
  int RepaintCount() const { return m_repaints; }
  QProgressBar* Bar() const { return m_bar; }
  // The picture drawn when the program has none of its own.
  static QPixmap DefaultPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnTick();

  QPixmap m_picture;
  QString m_status;
  QProgressBar* m_bar = nullptr;
  QTimer m_timer;
  CSplashAnimation m_animation;
  int m_repaints = 0;
};
