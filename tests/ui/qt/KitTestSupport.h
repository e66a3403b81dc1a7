#pragma once
// Shared pieces of the display-kit widget tests: rendering a widget to an
// image, saving screenshots under the build folder, bounded event waits.
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

#include "ui/QtTestMain.h"

namespace kit_test {

// The widget drawn over a transparent (or given) background.
inline QImage Render(QWidget& widget, QColor background = Qt::transparent) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(background);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Saves a picture for a person to look at: <build>/screenshots/<name>.png.
inline void SaveScreenshot(const QImage& image, const QString& name) {
  QDir dir(QCoreApplication::applicationDirPath() + "/../screenshots");
  dir.mkpath(".");
  image.save(dir.filePath(name + ".png"), "PNG");
}

using ::WaitUntil;

// Sends a mouse event of `type` at `at` in the widget's coordinates, with
// the buttons `held` after it.
inline void SendMouse(QWidget& w, QEvent::Type type, QPoint at,
                      Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons held = Qt::NoButton) {
  QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

inline bool Near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace kit_test
