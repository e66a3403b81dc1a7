#include "app/crash/reporter/ScreenCapture.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

namespace crashreport {

void RunScreenCapture(const std::string& out) {
  // The X display, whatever platform the environment names (tests run Qt
  // offscreen); without a reachable display Qt ends this process, which is
  // why it runs apart from the reporter.
  static char name[] = "corvane-crashreport";
  static char platformOption[] = "-platform";
  static char platform[] = "xcb";
  static char* argv[] = {name, platformOption, platform, nullptr};
  int argc = 3;
  QGuiApplication app(argc, argv);
  bool ok = false;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QPixmap shot = screen->grabWindow(0);
    ok = !shot.isNull() && shot.save(QString::fromStdString(out), "PNG");
  }
  fflush(nullptr);
  // No teardown of the display libraries: only the file counts.
  _exit(ok ? 0 : 1);
}

}  // namespace crashreport
