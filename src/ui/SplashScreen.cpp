/*
 * Shows a frameless start-up window with a picture, a status line, the version and a progress bar.
 * SetText puts the bar at a position at once, while Animate lets a one-second timer move it until
 * m_animation reports its end. Close only stops the timer and hides the window, so Start can show
 * it again.
 */
#include "ui/SplashScreen.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "appbase/util/GlobalFunctions.h"

CSplashScreen::CSplashScreen(QPixmap picture)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(picture.isNull() ? DefaultPicture() : picture) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle("Corvane");
  // Must precede the bar's geometry, which is computed once from this size: a 480x300 picture puts
  // the bar at (4, 280), 472 wide.
  setFixedSize(m_picture.size());
  m_bar = new QProgressBar(this);
  m_bar->setRange(0, 100);
  m_bar->setTextVisible(false);
  m_bar->setGeometry(4, height() - 20, width() - 8, 16);
  m_timer.setInterval(1000);
  connect(&m_timer, &QTimer::timeout, this, &CSplashScreen::OnTick);
}

CSplashScreen::~CSplashScreen() = default;

QPixmap CSplashScreen::DefaultPicture() {
  QPixmap picture(480, 300);
  QPainter p(&picture);
  QLinearGradient sky(0, 0, 0, picture.height());
  sky.setColorAt(0, QColor(8, 12, 40));
  sky.setColorAt(1, QColor(20, 60, 90));
  p.fillRect(picture.rect(), sky);
  p.setPen(QColor(230, 230, 240));
  QFont title("sans-serif", 36, QFont::Bold);
  p.setFont(title);
  // Cutting 60 pixels off the bottom centres the title at y = 120 instead of 150.
  p.drawText(picture.rect().adjusted(0, 0, 0, -60), Qt::AlignCenter, "Corvane");
  return picture;
}

bool CSplashScreen::Start() {
  if (m_picture.isNull()) return false;
  if (isVisible()) {
    raise();
    return true;
  }
  // Centred on the screen under the mouse pointer.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    QRect area = screen->availableGeometry();
    // On a 1920x1040 area at (0, 0), a 480x300 window goes to (720, 370).
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
  show();
  return true;
}

void CSplashScreen::SetText(int position, const std::string& text) {
  m_timer.stop();
  m_animation.SetPosition(position);
  m_bar->setValue(m_animation.Position());
  QString status = QString::fromStdString(text);
  // An empty or unchanged text moves the bar but leaves the status as it is.
  if (!status.isEmpty() && status != m_status) {
    m_status = status;
    ++m_repaints;
    // Paints at once; update() would wait for the event loop, which may be held up by the caller's
    // work.
    repaint();
  }
}

void CSplashScreen::Animate(int start, int end, int steps) {
  // Has to come before the timer starts, since SetText stops it.
  SetText(start, std::string());
  m_animation.Start(start, end, steps);
  if (m_animation.IsRunning()) m_timer.start();
}

void CSplashScreen::OnTick() {
  // The last tick stops the timer, yet its position is still copied to the bar below.
  if (!m_animation.Tick()) m_timer.stop();
  m_bar->setValue(m_animation.Position());
}

int CSplashScreen::BarPosition() const {
  return m_bar->value();
}

void CSplashScreen::Close() {
  m_timer.stop();
  hide();
}

void CSplashScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.drawPixmap(0, 0, m_picture);
  QFont font("sans-serif", 8);
  font.setItalic(true);
  p.setFont(font);
  p.setPen(QColor(0xD3, 0xD3, 0xD3));
  if (!m_status.isEmpty())
    p.drawText(QRect(2, height() - 34, width() - 4, 16), Qt::AlignLeft | Qt::AlignTop, m_status);
  QString version = "v" + QString::fromStdString(CGlobalFunctions::GetFileVersion());
  p.drawText(QRect(0, 2, width() - 3, height() - 3), Qt::AlignRight | Qt::AlignTop, version);
}
