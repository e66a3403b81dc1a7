#pragma once
// A main window over a program object, a project and a log in a private
// environment, with the modal dialogs answered by the test.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/CameraDrivers.h"
#include "app/CorvaneAppCore.h"
#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "hardware/instrument/InstrumentBase.h"
#include "support/TestSupport.h"
#include "ui/MainFrame.h"

namespace main_frame_test {

class NoDialogs : public IProjectFileDialogs {
 public:
  std::optional<std::string> AskOpenPath(const std::string&) override { return std::nullopt; }
  std::optional<std::string> AskSavePath(const std::string&) override { return std::nullopt; }
};

// Answers every modal dialog with what `touch` returns, after it has looked
// at the dialog.
class DialogScript {
 public:
  using Touch = std::function<int(QDialog&)>;
  explicit DialogScript(Touch touch) : m_touch(std::move(touch)) {
    m_old = SetModalDialogRunner([this](QDialog& d) {
      ++m_count;
      return m_touch(d);
    });
  }
  ~DialogScript() { SetModalDialogRunner(m_old); }
  int Count() const { return m_count; }

 private:
  Touch m_touch;
  ModalDialogRunner m_old;
  int m_count = 0;
};

struct MainFrameHarness {
  // A window whose log writes lines up to `logLevel`, with the project or
  // without one.
  void Open(int logLevel, bool withDocument = true) {
    RegisterCameraDrivers();
    RegisterInstrumentKinds();
    log = std::make_shared<CLogFile>(env.root().string(), "Corvane", logLevel);
    app.SetLog(log);
    frame = std::make_unique<CMainFrame>(app, dialogs);
    if (withDocument) frame->SetDocument(&doc);
  }
  void Close() {
    frame.reset();
    theInstrument.Reset();
  }
  std::string LogText() {
    log->Flush();
    return testing_support::ReadFile(log->GetLogFilePath());
  }

  testing_support::ScopedEnvironment env;
  CCorvaneAppCore app;
  NoDialogs dialogs;
  CCorvaneDoc doc{app};
  std::shared_ptr<CLogFile> log;
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace main_frame_test
