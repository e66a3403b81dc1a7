#pragma once
// Messages from worker threads to a window. A payload is owned by the
// message, so a message that is dropped frees what it carries.
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

// Messages to the main frame and the view.
constexpr unsigned WM_NEW_IMAGE = WM_USER + 30;
constexpr unsigned WM_SCHEDULER_UNINITIALIZED = WM_USER + 34;
constexpr unsigned WM_PHOTOMETER_DATA_CONT = WM_USER + 35;
constexpr unsigned WM_PHOTOMETER_DATA = WM_USER + 36;
constexpr unsigned WM_CLEAR_DATA_DISPLAY = WM_USER + 37;
constexpr unsigned WM_RESET_DATA_DISPLAY = WM_USER + 38;
constexpr unsigned WM_PROGRESS = WM_USER + 42;
constexpr unsigned WM_SYSTEM_STATE = WM_USER + 44;
constexpr unsigned WM_STATUS_TEXT = WM_USER + 45;
constexpr unsigned WM_MOTOR_FATAL = WM_USER + 46;
constexpr unsigned WM_EXPOSURE_STARTED = WM_USER + 47;
constexpr unsigned WM_DISPLAY_CLICKED = WM_USER + 60;
constexpr unsigned WM_POWER_SUPPLY_READING = WM_USER + 63;
constexpr unsigned WM_AMMETER_READING = WM_USER + 64;
constexpr unsigned WM_ATTENUATOR_POSITION = WM_USER + 65;
constexpr unsigned WM_WHEEL_TEMPERATURE = WM_USER + 66;
constexpr unsigned WM_CAMERA_TEMPERATURE = WM_USER + 67;
constexpr unsigned WM_IMAGE_SAVING = WM_USER + 94;
constexpr unsigned WM_VIEW_OVERLAY_TEXT = WM_USER + 95;
// Serial traffic to a monitor window.
constexpr unsigned WM_SERIAL_SENT = WM_APP + 10;
constexpr unsigned WM_SERIAL_RECEIVED = WM_APP + 11;
// Follows a posted image; no window handles it. Its payload is freed once
// the window has handled the image before it (or dropped both), which tells
// a live display that it may post the next.
constexpr unsigned WM_IMAGE_SHOWN = WM_APP + 12;

class MessagePayload {
 public:
  virtual ~MessagePayload() = default;
};

template <typename T>
class Payload : public MessagePayload {
 public:
  template <typename... Args>
  explicit Payload(Args&&... args) : value(std::forward<Args>(args)...) {}
  T value;
};

template <typename T, typename... Args>
std::unique_ptr<MessagePayload> MakePayload(Args&&... args) {
  return std::make_unique<Payload<T>>(std::forward<Args>(args)...);
}

// The payload's value if it holds a T, else nullptr.
template <typename T>
T* PayloadAs(MessagePayload* p) {
  auto* typed = dynamic_cast<Payload<T>*>(p);
  return typed ? &typed->value : nullptr;
}

struct Message {
  unsigned id = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  std::unique_ptr<MessagePayload> payload;
};

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Queues the message; false (and the payload freed) when it cannot be.
  virtual bool Post(Message message) = 0;
  // Delivers the message and waits for its handler's result.
  virtual intptr_t Send(Message message) = 0;

  bool Post(unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0,
            std::unique_ptr<MessagePayload> payload = nullptr) {
    return Post(Message{id, wParam, lParam, std::move(payload)});
  }
  intptr_t Send(unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0,
                std::unique_ptr<MessagePayload> payload = nullptr) {
    return Send(Message{id, wParam, lParam, std::move(payload)});
  }
};

}  // namespace platform
