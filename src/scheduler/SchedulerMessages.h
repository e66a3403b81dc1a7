#pragma once
// The scheduler's messages to its owner window. Every message of the
// scheduler and its mode threads goes through this one queue and is posted
// in the order it was written, so a status line can never be completed by
// a text written after it, and no worker ever blocks on the window: the
// window thread may be waiting for a worker to end while that worker
// reports. Texts are copied into the message (a std::string payload).
#include <mutex>
#include <string>

#include "platform/MessageTarget.h"

// wParam of WM_SYSTEM_STATE.
inline constexpr int kStateStopped = 1;
inline constexpr int kStateRunning = 2;
inline constexpr int kStateStandby = 3;

// lParam of WM_VIEW_OVERLAY_TEXT.
inline constexpr int kOverlayFadeOut = 0;
inline constexpr int kOverlayHideProgressAndFadeOut = 2;
inline constexpr int kOverlayShow = 3;

// lParam of WM_STATUS_TEXT: 0 opens a status line, 1 completes it.
inline constexpr int kStatusOpen = 0;
inline constexpr int kStatusClose = 1;

class CSchedulerMessages {
 public:
  void SetOwner(platform::MessageTarget* owner);
  platform::MessageTarget* GetOwner() const;

  // False when there is no owner or it refused the message.
  bool Post(unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0);
  bool PostText(unsigned id, const std::string& text, intptr_t lParam);
  bool StatusText(const std::string& text, int lParam) {
    return PostText(platform::WM_STATUS_TEXT, text, lParam);
  }
  bool SystemState(int state) { return Post(platform::WM_SYSTEM_STATE, state, 0); }
  bool OverlayText(const std::string& text, int command) {
    return PostText(platform::WM_VIEW_OVERLAY_TEXT, text, command);
  }
  // A message to another window (the close notification), in the same order.
  bool PostTo(platform::MessageTarget* target, unsigned id);

 private:
  mutable std::mutex m_lock;  // one writer at a time keeps the order
  platform::MessageTarget* m_owner = nullptr;
};
