/*
 * Makes the displays' decisions from their arguments alone, so the widgets just carry out the
 * results. Timed progress, the border's priority, the caption and the message box are each worked
 * out afresh at every call.
 */
#include "ui/display/DisplayMath.h"

#include <algorithm>
#include <cstdio>

namespace display {

MessageRequest MessageRequestFor(int type) {
  MessageRequest r;
  switch (type) {
    case 0:
      r.startFade = true;
      break;
    case 1:
      r.hideStrip = true;
      break;
    case 2:
      r.hideStrip = r.startFade = true;
      break;
    case 3:
      r.showMessage = true;
      break;
    case 4:
      r.showStrip = true;
      break;
    case 5:
      r.showStrip = r.showMessage = true;
      break;
    default:
      break;
  }
  return r;
}

TimedProgressStep TimedProgressAt(const SYSTEMTIME& start, const SYSTEMTIME& end,
                                  const SYSTEMTIME& now) {
  // Tested first, so a run whose end has passed finishes whatever its start was.
  if (IsSystemTimeBefore(end, now, FALSE)) return {100, true};
  const int64_t total = DiffSystemTimeMs(end, start);
  if (total <= 0) return {100, false};
  // A clock set back before the start gives 0 rather than a negative percent.
  const int64_t elapsed = std::max<int64_t>(0, DiffSystemTimeMs(now, start));
  // 64 bits: an exposure of hours times 100 would pass 2^31 milliseconds.
  return {static_cast<int>(std::min<int64_t>(100, elapsed * 100 / total)), false};
}

Border BorderFor(bool selected, bool hovered, bool thumbnail) {
  if (selected) return Border::Selected;
  if (hovered && thumbnail) return Border::Hover;
  return Border::Frame;
}

std::string FilterCaption(int index, const std::string& label, bool twoLines) {
  char number[32];
  std::snprintf(number, sizeof number, "Filter #%d", index + 1);
  return std::string(number) + (twoLines ? "\n" : ": ") + label;
}

Box MessageBox(double bw, double bh, int W, int H) {
  // A text of 100 x 20 in a display of 300 x 200 gets a box of 130 x 50 at (85, 75).
  return {(W - bw - 30) / 2, (H - bh - 30) / 2, bw + 30, bh + 30};
}

}  // namespace display
