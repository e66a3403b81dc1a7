#include "ui/frame/FrameMessages.h"

#include "app/CorvaneAppCore.h"
#include "appbase/util/StatusText.h"

namespace {

// The display index of wParam: -1 (the main display) travels as all ones.
int Index(const platform::Message& m) {
  return static_cast<int>(static_cast<intptr_t>(m.wParam));
}

template <typename T>
std::unique_ptr<T> Take(platform::Message& m) {
  T* value = platform::PayloadAs<T>(m.payload.get());
  return value ? std::make_unique<T>(std::move(*value)) : nullptr;
}

}  // namespace

intptr_t DispatchFrameMessage(platform::Message& message, IFrameMessageHandler& handler) {
  switch (message.id) {
    case platform::WM_NEW_IMAGE:
      if (auto image = Take<CAMERA_IMAGE>(message)) handler.NewImage(std::move(image));
      break;
    case platform::WM_SCHEDULER_UNINITIALIZED:
      handler.SchedulerReleased();
      break;
    case platform::WM_PHOTOMETER_DATA_CONT:
      if (auto data = Take<PHOTOMETER_DATA>(message)) handler.PhotometerDataCont(std::move(data));
      break;
    case platform::WM_PHOTOMETER_DATA:
      if (auto data = Take<PHOTOMETER_DATA>(message))
        handler.PhotometerData(std::move(data), message.lParam != 0);
      break;
    case platform::WM_CLEAR_DATA_DISPLAY:
      handler.ClearData(Index(message));
      break;
    case platform::WM_RESET_DATA_DISPLAY:
      handler.ClearAllData();
      break;
    case platform::WM_PROGRESS:
      handler.Progress(Index(message), static_cast<int>(message.lParam));
      break;
    case platform::WM_SYSTEM_STATE:
      handler.SystemState(static_cast<int>(message.wParam));
      break;
    case platform::WM_STATUS_TEXT:
      if (auto* text = platform::PayloadAs<std::string>(message.payload.get()))
        handler.StatusText(*text, message.lParam == 0,
                           StatusTextTime(message.payload.get(), GetUtcSystemTime()));
      break;
    case platform::WM_MOTOR_FATAL:
      handler.MotorFatal();
      break;
    case platform::WM_EXPOSURE_STARTED:
      // The record is copied for the view and freed here with the message.
      if (auto* end = platform::PayloadAs<SYSTEMTIME>(message.payload.get())) {
        const SYSTEMTIME copy = *end;
        handler.ExposureStarted(Index(message), copy);
      }
      break;
    case platform::WM_IMAGE_SAVING:
    case platform::WM_VIEW_OVERLAY_TEXT:
      handler.PostToView(std::move(message));
      break;
    case WM_SHOW_ERROR_BAR:
      handler.ShowErrorBar(message.wParam != 0);
      break;
    case WM_CLOSE_DISCONNECTED:
      handler.CloseDisconnected();
      break;
    default:
      break;
  }
  return 0;
}
