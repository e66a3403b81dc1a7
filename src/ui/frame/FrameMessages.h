#pragma once
// The worker messages the main window receives, and what it does with each:
// the few that concern the window or the application it handles itself,
// the others go to the view. Every payload is owned by its message: one
// handed on is moved to its receiver, every other is freed with the message,
// also when its type is not the one the message carries.
#include <memory>
#include <string>

#include "appbase/util/SystemTime.h"
#include "cameras/base/CameraTypes.h"
#include "photometry/counter/PhotometerData.h"
#include "platform/MessageTarget.h"

// The close's disconnect has ended (posted by its worker).
inline constexpr unsigned WM_CLOSE_DISCONNECTED = platform::WM_APP + 21;

class IFrameMessageHandler {
 public:
  virtual ~IFrameMessageHandler() = default;
  // The view's handlers.
  virtual void NewImage(std::unique_ptr<CAMERA_IMAGE> image) = 0;
  virtual void PhotometerDataCont(std::unique_ptr<PHOTOMETER_DATA> data) = 0;
  virtual void PhotometerData(std::unique_ptr<PHOTOMETER_DATA> data, bool final) = 0;
  virtual void ClearData(int index) = 0;
  virtual void ClearAllData() = 0;
  virtual void Progress(int index, int percent) = 0;
  virtual void ExposureStarted(int index, const SYSTEMTIME& end) = 0;
  // Saving and overlay messages go on to the view's own queue.
  virtual void PostToView(platform::Message message) = 0;
  // The application's state first, then the view's status panel.
  virtual void SystemState(int state) = 0;
  // Into the log as a status line, then into the view's status list.
  // `written`: when the sender wrote the text (UTC).
  virtual void StatusText(const std::string& text, bool newLine, const SYSTEMTIME& written) = 0;
  // Closing.
  virtual void SchedulerReleased() = 0;
  virtual void CloseDisconnected() = 0;
  // The filter wheel's motor reported a fatal error.
  virtual void MotorFatal() = 0;
  virtual void ShowErrorBar(bool show) = 0;
};

// Hands the message to the handler; every message's result is 0.
intptr_t DispatchFrameMessage(platform::Message& message, IFrameMessageHandler& handler);
