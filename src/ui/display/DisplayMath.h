#pragma once
// The decisions of the display bases as plain functions: message requests,
// the fade, the timed progress, the border colour and the caption.
#include <cstdint>
#include <string>

#include "appbase/util/SystemTime.h"

namespace display {

// What ShowMessage does for a request type; every field false for a type
// it does not know.
struct MessageRequest {
  bool hideStrip = false;
  bool showStrip = false;
  bool startFade = false;
  bool showMessage = false;
};
MessageRequest MessageRequestFor(int type);

constexpr int kMessageAlpha = 225;
constexpr int kFadeStep = 20;
constexpr int kFadeIntervalMs = 20;
constexpr int kTimedProgressIntervalMs = 20;

// The alpha after one fade tick; the message disappears at 0.
inline int NextFadeAlpha(int alpha) {
  return alpha - kFadeStep > 0 ? alpha - kFadeStep : 0;
}

struct TimedProgressStep {
  int percent = 0;
  bool finished = false;  // the end is reached (or unset): stop at 100
};
// The percent of the way from start to end at `now`, in whole milliseconds.
TimedProgressStep TimedProgressAt(const SYSTEMTIME& start, const SYSTEMTIME& end,
                                  const SYSTEMTIME& now);

enum class Border { Frame, Hover, Selected };
Border BorderFor(bool selected, bool hovered, bool thumbnail);

constexpr uint32_t kFrameColour = 0xff141414;
constexpr uint32_t kHoverColour = 0xffeb8909;
constexpr uint32_t kSelectedColour = 0xff008bed;

// "Filter #%d: %s", or "Filter #%d\n%s" when the one-line form measures
// wider than 0.9 of the display.
std::string FilterCaption(int index, const std::string& label, bool twoLines);
inline bool NeedsTwoLineCaption(double oneLineWidth, int displayWidth) {
  return oneLineWidth > 0.9 * displayWidth;
}

// The box of the message overlay for a text of size bw x bh in a display of
// W x H: 15 pixels of room on each side, centred.
struct Box {
  double x, y, w, h;
};
Box MessageBox(double bw, double bh, int W, int H);

// The overlay colours at `alpha`.
inline uint32_t MessageFill(int alpha) {
  return (uint32_t(alpha) << 24) + 0x343434;
}
inline uint32_t MessageInk(int alpha) {
  return (uint32_t(alpha) << 24) + 0xffffff;
}

}  // namespace display
