#pragma once
// The main window with its view: the ribbon and its commands, the document
// hooks, the error caption bar, the file commands and the messages worker
// threads send.
#include <QFrame>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>

#include "app/AppWindows.h"
#include "platform/MessageTarget.h"
#include "ui/QueuedMessageTarget.h"
#include "ui/frame/CloseSequence.h"
#include "ui/view/CorvaneView.h"
#include "ui/view/ViewCommands.h"

class CCorvaneAppCore;
class CFrameCloseSteps;
class CFrameCommands;
class CFrameScheduler;
class CRibbonBar;
class IFrameMessageHandler;
class QAction;
class QLabel;
class QPushButton;
class QToolButton;

inline constexpr const char kCaptionBarText[] = "Errors encountered! See log file for details.";

// The bar above the view that says errors were logged, with a button that
// opens the log folder.
class CCaptionBar : public QFrame {
  Q_OBJECT
 public:
  explicit CCaptionBar(QWidget* parent = nullptr);
  QLabel* Text() const { return m_text; }
  QPushButton* Button() const { return m_button; }
  // Hides the bar until the next error.
  QToolButton* CloseButton() const { return m_close; }
 signals:
  void openLogFolder();

 private:
  QLabel* m_icon;
  QLabel* m_text;
  QPushButton* m_button;
  QToolButton* m_close;
};

class CMainFrame;

class CMainFrame : public QMainWindow, public IMainFrame {
  Q_OBJECT
 public:
  explicit CMainFrame(CCorvaneAppCore& app, IProjectFileDialogs& dialogs);
  ~CMainFrame() override;

  void SetDocument(CCorvaneDoc* doc) override;
  void UpdateRibbonCategories() override;
  void ShowCaptionBar(bool show) override;
  void ShowMaximized() override;
  platform::MessageTarget& MessageTarget() override { return m_target; }
  void SetDisplayMode(int mode) override { m_view->SetDisplayMode(mode); }
  void SetFilterCount(int count) override { m_view->SetFilterCount(count); }
  void CreateDisplayControls() override { m_view->CreateDisplayControls(); }
  void OnHomeConnect() override;
  int GetConnectionState() override;
  unsigned GetFailedConnectCount() override;
  bool StartSchedule(int mode, bool calibration, bool disconnectAll) override;

  // The window's handling of a message (on its own thread).
  intptr_t HandleMessage(platform::Message& message);

  // The action of a ribbon command, its enabled and checked state brought
  // up to date first (trigger() on a disabled one does nothing); null for an
  // id the ribbon does not have.
  QAction* CommandAction(int id);
  // Asks the enable rules for every command (a timer does it as well).
  void UpdateCommandStates();
  view::StateSnapshot CommandSnapshot() const;
  CRibbonBar* Ribbon() const { return m_ribbon; }
  CFrameCommands& Commands() { return *m_commands; }

  CCaptionBar* CaptionBar() const { return m_captionBar; }
  CCorvaneView* View() const { return m_view; }
  // Destroys the view, waiting for its polling threads; the first step of
  // the window's teardown (the destructor takes it when nobody did).
  void DestroyView();
  CFrameScheduler* Scheduler() const { return m_scheduler.get(); }
  CCorvaneDoc* Document() const { return m_doc; }
  // The categories shown now, in their order.
  QStringList RibbonCategories() const;
  QString LogFolder() const;
  CCloseSequence::State CloseState() const { return m_close->GetState(); }
  // Closes as the person's close does, asking nothing, and calls `closed`
  // once the window may go (to end the event loop). False when such a
  // close runs already: a second stop changes nothing.
  bool CloseUnattended(std::function<void()> closed);

 public slots:
  void OnFileNew();
  void OnFileOpen();
  void OnFileSave();
  void OnFileSaveAs();
  void OnAppAbout();
  void OnSettingsDeviceManager();
  void OpenLogFolder();
  void OnHomeDisconnect();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildRibbon();
  // Connects a command's action to its handler; a command without one stays
  // disabled.
  void Bind(int id, std::function<void()> handler);
  void RefreshRecentFiles();
  void UpdateTitle();
  // Asks to close again from the event loop, as a posted close request.
  void PostClose();

  CCorvaneAppCore& m_app;
  IProjectFileDialogs& m_dialogs;
  // What the view reads of the program and the project.
  std::unique_ptr<IViewContext> m_viewContext;
  std::unique_ptr<IViewDevices> m_viewDevices;
  CQueuedMessageTarget m_target{*this, [this](platform::Message& m) { return HandleMessage(m); }};
  // After the target: it goes first, ending its run while the window lives.
  std::unique_ptr<CFrameScheduler> m_scheduler;
  // After the scheduler: they use it.
  std::unique_ptr<CFrameCloseSteps> m_closeSteps;
  std::unique_ptr<CCloseSequence> m_close;
  std::function<void()> m_unattendedClosed;
  class CMessageHandler;
  std::unique_ptr<IFrameMessageHandler> m_messageHandler;
  CCorvaneDoc* m_doc = nullptr;
  CCaptionBar* m_captionBar;
  CCorvaneView* m_view;
  CRibbonBar* m_ribbon = nullptr;
  std::unique_ptr<CFrameCommands> m_commands;
  std::set<int> m_handled;
  // The rules are asked again and again, as the framework does when idle.
  QTimer m_commandTimer;
};
