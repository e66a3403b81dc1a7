#pragma once
// What the application object and the project document ask of the window
// layer. The Qt windows implement these; tests use fakes.
#include <memory>
#include <optional>
#include <string>

namespace platform {
class MessageTarget;
}
class CCorvaneDoc;

// The view's display modes.
enum DisplayMode { DISPLAY_IMAGE = 0, DISPLAY_DATA = 1 };

// The main window with its view.
class IMainFrame {
 public:
  virtual ~IMainFrame() = default;
  virtual void SetDocument(CCorvaneDoc* doc) = 0;
  virtual void UpdateRibbonCategories() = 0;
  // Called on the user-interface thread only; other threads post through
  // MessageTarget().
  virtual void ShowCaptionBar(bool show) = 0;
  virtual void ShowMaximized() = 0;
  // Messages from any thread to the window.
  virtual platform::MessageTarget& MessageTarget() = 0;

  // The view.
  virtual void SetDisplayMode(int mode) = 0;
  virtual void SetFilterCount(int count) = 0;
  virtual void CreateDisplayControls() = 0;

  // The connect command and the scheduler's side of the auto-run; until the
  // scheduler exists the frame answers "disconnected" (0) and starts nothing.
  virtual void OnHomeConnect() = 0;
  virtual int GetConnectionState() = 0;
  // How many connects have ended without a connection so far.
  virtual unsigned GetFailedConnectCount() = 0;
  virtual bool StartSchedule(int mode, bool calibration, bool disconnectAll) = 0;
};

// The splash screen, driven between the start-up steps.
class ISplashScreen {
 public:
  virtual ~ISplashScreen() = default;
  // Stops an animation, sets the bar and, when given, the status line.
  virtual void SetText(int position, const std::string& text) = 0;
  // One bar step of (end - start) / steps every second, steps times.
  virtual void Animate(int start, int end, int steps) = 0;
  virtual void Close() = 0;
};

// The file dialogs of the project commands; nothing when cancelled.
class IProjectFileDialogs {
 public:
  virtual ~IProjectFileDialogs() = default;
  // `folder`: where the dialog starts.
  virtual std::optional<std::string> AskOpenPath(const std::string& folder) = 0;
  virtual std::optional<std::string> AskSavePath(const std::string& suggested) = 0;
};

// What start-up asks of the window layer.
class IAppWindows {
 public:
  virtual ~IAppWindows() = default;
  virtual std::unique_ptr<ISplashScreen> StartSplash() = 0;
  // Creates the main window and its view for the document (hidden); null
  // when it cannot be created.
  virtual IMainFrame* CreateMainFrame(CCorvaneDoc& doc) = 0;
  // Waits while the windows keep painting.
  virtual void Sleep(int milliseconds) = 0;
};
