#pragma once
// The application object on QApplication: start-up and shutdown of the
// core around Qt's event loop, with the real windows.
#include <QApplication>
#include <memory>

#include "app/CorvaneAppCore.h"

class CMainFrame;
class CQtAppWindows;
class CQtProjectFileDialogs;

class CCorvaneApp : public QApplication, public CCorvaneAppCore {
  Q_OBJECT
 public:
  CCorvaneApp(int& argc, char** argv);
  ~CCorvaneApp() override;

  // Start-up, the event loop and shutdown; the program's exit code.
  int Run();
  // Start-up alone; false when the program must end.
  bool InitInstance();
  CMainFrame* MainFrame() const;

 private:
  int m_argc;
  char** m_argv;
  std::unique_ptr<CQtProjectFileDialogs> m_dialogs;
  std::unique_ptr<CQtAppWindows> m_windows;
};
