#pragma once
// Shared pieces of the device manager's widget tests: the offscreen
// application, a runner that plays the user in the dialogs a dialog opens,
// screenshots under the build folder and widget lookups by control id.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDialog>
#include <QImage>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>

#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "ui/QtTestMain.h"

namespace dm_test {

// Pictures for a person to look at: the build folder's "screenshots".
inline void SaveScreenshot(QWidget& widget, const char* name) {
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::filesystem::path bin = n > 0 ? std::filesystem::path(exe).parent_path() : ".";
  auto folder = bin.parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  widget.grab().toImage().save(QString::fromStdString((folder / name).string() + ".png"), "PNG");
}

template <class W>
W* Find(QWidget& parent, const char* id) {
  W* w = parent.findChild<W*>(id);
  EXPECT_NE(w, nullptr) << "no control " << id;
  return w;
}

// Answers the dialogs that code opens modally, one script step per dialog,
// in order; a dialog nobody expected fails the test and is cancelled.
class ScriptedDialogs {
 public:
  using Step = std::function<int(QDialog&)>;
  ScriptedDialogs()
      : m_previous(SetModalDialogRunner([this](QDialog& dialog) { return Run(dialog); })) {}
  ~ScriptedDialogs() {
    SetModalDialogRunner(m_previous);
    EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " expected dialog(s) never opened";
  }
  void Then(Step step) { m_steps.push_back(std::move(step)); }
  int Opened() const { return m_opened; }

 private:
  int Run(QDialog& dialog) {
    ++m_opened;
    if (m_steps.empty()) {
      ADD_FAILURE() << "unexpected dialog \"" << dialog.windowTitle().toStdString() << "\"";
      return QDialog::Rejected;
    }
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    dialog.show();
    QApplication::processEvents();
    const int result = step(dialog);
    dialog.hide();
    return result;
  }

  std::deque<Step> m_steps;
  int m_opened = 0;
  ModalDialogRunner m_previous;
};

}  // namespace dm_test
