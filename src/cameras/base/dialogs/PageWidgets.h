#pragma once
// Small pieces the camera settings pages build their widgets with.
#include <QApplication>
#include <QObject>

// The widget, named: the pages' controls carry their dialog ids as names.
template <class W>
W* Named(W* widget, const char* id) {
  widget->setObjectName(id);
  return widget;
}

// The wait cursor while a handler that talks to the camera runs.
class CWaitCursor {
 public:
  CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
